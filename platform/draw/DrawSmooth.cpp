/*
 * Builds paths and paints antialiased shapes, scaled pictures and text with alpha. Path building
 * only collects geometry; each drawing call makes its own DevicePainter, which brings the device's
 * clip and origin, and returns false if there is no target. Outlines, lines and gradient fills
 * also go through Prepare for the half-pixel shift, while pictures, plain rectangles and text are
 * placed without it.
 */
#include "platform/draw/DrawSmooth.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPolygonF>

#include <algorithm>

#include "platform/draw/DrawInternal.h"

namespace velmor {
namespace {

// Here red is in bits 16 to 23 and the top byte is alpha, unlike DrawColour, which has red lowest:
// 0x80FF0000 is red at about half strength.
QColor FromArgb(uint32_t argb) { return QColor::fromRgba(argb); }

// Pixel centres sit on integer coordinates in the callers' space, at +0.5 in Qt's.
void Prepare(QPainter& painter)
{
    // The shift adds to the origin already set, so this runs once per painter, before drawing.
    // With it, a line of width 1 along y = 4 covers 4 to 5, exactly one pixel row; without it, the
    // line would spread faintly over two.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0.5, 0.5);
}

}  // namespace

DrawPath* DrawPath_Create() { return new DrawPath; }

void DrawPath_Delete(DrawPath* path) { delete path; }

void DrawPath_AddArc(DrawPath* path, float x, float y, float width, float height, float startAngle, float sweepAngle)
{
    if (!path) return;
    QRectF box(x, y, width, height);
    if (width <= 0 || height <= 0) {
        // A box of no size is a point of the figure, so tiny rounded corners come out square.
        if (path->path.elementCount() == 0) path->path.moveTo(box.center());
        else path->path.lineTo(box.center());
        return;
    }
    // Qt counts angles counter-clockwise on the screen.
    if (path->path.elementCount() == 0) path->path.arcMoveTo(box, -startAngle);
    // Callers' angles run clockwise, hence the minus signs: start 180 with sweep 90 goes from the
    // left of the box to its top. If the path already has a current point, arcTo first draws a
    // line from there to the arc's start, which gives a rounded rectangle its straight sides.
    path->path.arcTo(box, -startAngle, -sweepAngle);
}

void DrawPath_AddLine(DrawPath* path, float x1, float y1, float x2, float y2)
{
    if (!path) return;
    // Later lines connect to what is there: a gap between the current point and (x1, y1) is
    // bridged by a line.
    if (path->path.elementCount() == 0) path->path.moveTo(x1, y1);
    else path->path.lineTo(x1, y1);
    path->path.lineTo(x2, y2);
}

void DrawPath_CloseFigure(DrawPath* path)
{
    if (path) path->path.closeSubpath();
}

bool DrawDev_FillPathGradient(DrawDevice* device, const DrawPath* path, float x, float y, float width, float height,
                              uint32_t argbFrom, uint32_t argbTo, bool vertical)
{
    if (!path) return false;
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    Prepare(*painter);
    // Only the chosen axis counts. Horizontally with x = 10 and width = 100, the colour is
    // argbFrom at 10, halfway at 60, and starts over at 110 because of the repeat spread.
    QLinearGradient gradient(QPointF(x, y), vertical ? QPointF(x, y + height) : QPointF(x + width, y));
    gradient.setColorAt(0, FromArgb(argbFrom));
    gradient.setColorAt(1, FromArgb(argbTo));
    gradient.setSpread(QGradient::RepeatSpread);
    painter->fillPath(path->path, QBrush(gradient));
    return true;
}

bool DrawDev_StrokePath(DrawDevice* device, const DrawPath* path, uint32_t argb, float width)
{
    if (!path) return false;
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    Prepare(*painter);
    painter->strokePath(path->path, QPen(FromArgb(argb), width));
    return true;
}

bool DrawDev_DrawLineSmooth(DrawDevice* device, float x1, float y1, float x2, float y2, uint32_t argb, float width)
{
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    Prepare(*painter);
    painter->setPen(QPen(FromArgb(argb), width));
    painter->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    return true;
}

bool DrawDev_DrawPicture(DrawDevice* device, const DrawBitmap* picture, const DrawRect& src, const DrawRect& dst,
                         float opacity)
{
    // Empty and inverted rectangles are refused, so a picture cannot be mirrored by swapping
    // sides.
    if (!picture || src.right <= src.left || src.bottom <= src.top || dst.right <= dst.left || dst.bottom <= dst.top)
        return false;
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setOpacity(std::clamp(opacity, 0.0f, 1.0f));
    painter->drawImage(ToQRect(dst), picture->image, ToQRect(src));
    return true;
}

bool DrawDev_DrawTextSmooth(DrawDevice* device, std::u16string_view text, const DrawFont* font, uint32_t argb, float x,
                            float y)
{
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    QFont qfont = font ? font->font : DrawDev_TextFont(device);
    // Unhinted outlines keep their true shape, and turning subpixel smoothing off gives grey edges
    // without colour fringes. Both are set on a local copy, so the selected font is unchanged.
    qfont.setHintingPreference(QFont::PreferNoHinting);
    qfont.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setFont(qfont);
    painter->setPen(FromArgb(argb));
    QString string = QString::fromUtf16(text.data(), qsizetype(text.size()));
    // Qt places text by its baseline while y is the top of the line: with y = 10 and an ascent of
    // 12.5 the baseline is at 22.5. The ascent is measured after the font settings above, so it
    // matches what is drawn.
    painter->drawText(QPointF(x, y + QFontMetricsF(qfont).ascent()), string);
    return true;
}

bool DrawDev_FillRectBlend(DrawDevice* device, const DrawRect& rect, uint32_t argb)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top) return false;
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    // The painter's default mode lays the colour over what is there according to its alpha; an
    // alpha of 0 changes nothing.
    painter->fillRect(ToQRect(rect), FromArgb(argb));
    return true;
}

bool DrawDev_DrawPolylineSmooth(DrawDevice* device, const DrawPoint* points, int32_t count, uint32_t argb, float width)
{
    if (!points || count < 2) return false;
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    Prepare(*painter);
    QPolygonF line;
    line.reserve(count);
    for (int32_t i = 0; i < count; ++i) line << QPointF(points[i].x, points[i].y);
    painter->setPen(QPen(FromArgb(argb), width));
    // Drawn as one stroke, so the corners are joined and a translucent colour is not laid twice
    // where segments meet.
    painter->drawPolyline(line);
    return true;
}

}  // namespace velmor
