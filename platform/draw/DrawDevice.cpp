/*
 * Draws lines, frames, gradients and pixel blocks into a QImage through a device that carries the
 * selected objects, colours, origin, clip and pen position. A drawing call finds its target, the
 * selected bitmap before the external image, and then either writes 32-bit pixels directly or
 * opens a painter for that one call. The clip is kept in target pixels, while coordinates from
 * callers have the origin subtracted, and both ways must follow this to land on the same pixels.
 * Selected objects are held by counted references; saving the state takes a second set, and
 * restoring or deleting gives them back.
 */
#include "platform/draw/DrawDevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/draw/DrawInternal.h"
#include "platform/draw/DrawQt.h"

namespace velmor {

// Takes one more reference on each selected object, for a copy of this state about to be stored.
// The pointers themselves stay as they are, hence const.
void DrawState::Acquire() const
{
    DrawObj_AddRef(bitmap);
    DrawObj_AddRef(pen);
    DrawObj_AddRef(brush);
    DrawObj_AddRef(font);
}

// Gives back this state's references and empties the slots, so that no pointer is left behind
// without a reference. Origin, clip and colours are untouched.
void DrawState::Release()
{
    DrawObj_Unref(bitmap);
    DrawObj_Unref(pen);
    DrawObj_Unref(brush);
    DrawObj_Unref(font);
    bitmap = nullptr;
    pen = nullptr;
    brush = nullptr;
    font = nullptr;
}

// A selected bitmap hides the external image. The result is null for a null device or one with
// neither, and callers treat that as nothing to draw on.
QImage* DrawDev_Target(DrawDevice* device)
{
    if (!device) return nullptr;
    if (device->state.bitmap) return &device->state.bitmap->image;
    return device->external;
}

const QImage* DrawDev_Target(const DrawDevice* device)
{
    return DrawDev_Target(const_cast<DrawDevice*>(device));
}

// Leaves the painter inactive when there is no target, the image is null or the painter cannot
// begin; callers test IsActive before drawing.
DevicePainter::DevicePainter(DrawDevice* device)
{
    QImage* target = DrawDev_Target(device);
    if (!target || target->isNull() || !m_painter.begin(target)) return;
    // The clip goes in before the translation because it is in target pixels. Set afterwards, it
    // would be shifted by the origin as well.
    if (device->state.hasClip) m_painter.setClipRegion(device->state.clip);
    m_painter.translate(-device->state.origin);
}

bool DrawDev_Paint(DrawDevice* device, const std::function<void(QPainter&)>& paint)
{
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    paint(*painter);
    return true;
}

// The selected font, or a default one 13 pixels high when none is selected. The size is in pixels,
// so it does not depend on the image's resolution.
QFont DrawDev_TextFont(const DrawDevice* device)
{
    if (device && device->state.font) return device->state.font->font;
    QFont stock;
    stock.setPixelSize(13);
    return stock;
}

namespace {

// A 32-bit target whose pixels a one-pixel pen may set directly: a QPainter per stroke
// costs far more than the pixels of a short line. Null for other formats (the painter's
// way then).
QImage* PixelTarget(DrawDevice* device)
{
    QImage* target = DrawDev_Target(device);
    if (!target || target->isNull()) return nullptr;
    const QImage::Format format = target->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    return target;
}

// A DrawColour has red in its low byte, a QRgb has blue there, so the channels swap places and the
// alpha becomes 255: 0x0000FF turns into 0xFFFF0000, opaque red.
QRgb PixelValue(DrawColour colour)
{
    return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

// One-pixel pens: the pixels of each segment from its start up to, not including, its
// end; the dash pattern runs on across the segments of one call.
class PixelLine {
public:
    explicit PixelLine(DrawPenStyle style) : m_style(style) {}

    // Bresenham's line, with dy held negative so that one error term serves both axes. From (0,0)
    // to (4,2) it takes (0,0), (1,1), (2,1) and (3,2) and stops before (4,2), where the next
    // segment begins; joints are thus not painted twice. A segment of no length adds nothing.
    void Add(QPoint a, QPoint b)
    {
        int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
        int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
        int err = dx + dy;
        QPoint p = a;
        while (p != b) {
            if (IsOn()) m_points.push_back(p);
            // Counts gaps as well as painted pixels, otherwise a dash pattern would never leave
            // its first gap.
            ++m_step;
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                p.rx() += sx;
            }
            if (e2 <= dx) {
                err += dx;
                p.ry() += sy;
            }
        }
    }

    // Sets the pixels straight into a 32-bit target, inside the clip; false when the
    // target is of another format.
    bool Set(DrawDevice* device, DrawColour colour) const
    {
        // The format is checked before the empty list, so false means only that the painter's way
        // is needed, and true with no points is a finished stroke.
        QImage* target = PixelTarget(device);
        if (!target) return false;
        if (m_points.empty()) return true;
        const QRgb value = PixelValue(colour);
        const QPoint origin = device->state.origin;
        const QRect bounds = target->rect();
        uchar* bits = target->bits();  // detaches a shared image, as a painter would
        if (!bits) return false;
        const qsizetype stride = target->bytesPerLine();
        // The points are stored as the caller gave them, so the origin comes off here, while the
        // areas are already in target pixels. Cutting each area to the image keeps the pointer
        // arithmetic inside the pixel buffer.
        auto setIn = [&](const QRect& area) {
            const QRect box = area.intersected(bounds);
            if (box.isEmpty()) return;
            for (const QPoint& point : m_points) {
                const QPoint p = point - origin;
                if (box.contains(p)) reinterpret_cast<QRgb*>(bits + p.y() * stride)[p.x()] = value;
            }
        };
        if (!device->state.hasClip) setIn(bounds);
        else
            for (const QRect& area : device->state.clip) setIn(area);
        return true;
    }

    // The painter's way for targets that Set refuses. The painter already carries origin and clip,
    // so the points go in unshifted.
    void Draw(QPainter& painter, const QColor& colour) const
    {
        if (m_points.empty()) return;
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(colour, 1));
        // Runs of neighbouring pixels in one row or column go as one aliased line, which
        // covers the same pixels at a fraction of the cost of single points (a waveform
        // is mostly such runs).
        std::vector<QLine> runs;
        std::vector<QPoint> singles;
        const size_t n = m_points.size();
        // Each turn takes the longest straight run from i on. Points (3,5), (3,6), (3,7), (4,8)
        // give the line (3,5) to (3,7) and the single point (4,8). The step must stay the same
        // within a run, so a dash gap or a turn back ends it.
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            const QPoint a = m_points[i];
            if (j < n && m_points[j].x() == a.x() && std::abs(m_points[j].y() - a.y()) == 1) {
                const int step = m_points[j].y() - a.y();
                while (j < n && m_points[j].x() == a.x() && m_points[j].y() - m_points[j - 1].y() == step) ++j;
            } else if (j < n && m_points[j].y() == a.y() && std::abs(m_points[j].x() - a.x()) == 1) {
                const int step = m_points[j].x() - a.x();
                while (j < n && m_points[j].y() == a.y() && m_points[j].x() - m_points[j - 1].x() == step) ++j;
            }
            if (j - i >= 2) runs.emplace_back(a, m_points[j - 1]);
            else singles.push_back(a);
            i = j;
        }
        if (!runs.empty()) painter.drawLines(runs.data(), int(runs.size()));
        if (!singles.empty()) painter.drawPoints(singles.data(), int(singles.size()));
    }

private:
    // Tells whether the pixel at the current step is painted. For dashes, steps 0 to 17 are on and
    // 18 to 23 off, then step 24 starts over.
    bool IsOn() const
    {
        switch (m_style) {
        case DrawPenStyle::Dash: return m_step % 24 < 18;  // the system's dash: 18 on, 6 off
        case DrawPenStyle::Alternate: return m_step % 2 == 0;
        default: return true;
        }
    }

    DrawPenStyle m_style;
    // Runs on across Add calls, so a dash does not start afresh at each corner of a polyline.
    int64_t m_step = 0;
    std::vector<QPoint> m_points;
};

// A solid one-pixel polyline set straight into a 32-bit target clipped to one rectangle
// (the usual case): the pixels PixelLine picks, without gathering them first.
bool SetSolidPolyline(DrawDevice* device, const QPoint* points, int count, DrawColour colour)
{
    QImage* target = PixelTarget(device);
    if (!target) return false;
    QRect box = target->rect();
    if (device->state.hasClip) {
        // With several clip rectangles the bounding box would cover pixels outside the clip, so
        // those go to PixelLine, which tests each rectangle.
        if (device->state.clip.rectCount() > 1) return false;
        box &= device->state.clip.boundingRect();
    }
    // An empty clip or one beside the image leaves nothing to set, which counts as drawn.
    if (box.isEmpty()) return true;
    uchar* bits = target->bits();  // detaches a shared image, as a painter would
    if (!bits) return false;
    const qsizetype stride = target->bytesPerLine();
    const QRgb value = PixelValue(colour);
    const QPoint origin = device->state.origin;
    // QRect's right and bottom are the last pixels inside, so the comparisons below include them.
    const int left = box.left(), right = box.right(), top = box.top(), bottom = box.bottom();
    for (int i = 1; i < count; ++i) {
        const QPoint a = points[i - 1] - origin, b = points[i] - origin;
        // A segment wholly beside the box sets nothing.
        if (std::max(a.x(), b.x()) < left || std::min(a.x(), b.x()) > right || std::max(a.y(), b.y()) < top ||
            std::min(a.y(), b.y()) > bottom)
            continue;
        const int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
        const int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
        // The same stepping as PixelLine::Add. The two must stay alike, or a line would change
        // shape with the clip or the target's format.
        int err = dx + dy, x = a.x(), y = a.y();
        while (x != b.x() || y != b.y()) {
            if (x >= left && x <= right && y >= top && y <= bottom)
                reinterpret_cast<QRgb*>(bits + qsizetype(y) * stride)[x] = value;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
    return true;
}

// Strokes with the selected pen, or a black solid one-pixel pen when none is selected. It tries
// the cheapest way first: direct solid pixels, then gathered pixels, then a painter. The points
// are in the caller's coordinates.
bool StrokePolyline(DrawDevice* device, const QPoint* points, int count)
{
    // A single point has no segment and succeeds without painting; no points at all is a failure.
    if (count < 2) return count == 1;
    const DrawPen* pen = device->state.pen;
    DrawPenStyle style = pen ? pen->style : DrawPenStyle::Solid;
    int width = pen ? pen->width : 1;
    QColor colour = ToQColor(pen ? pen->colour : 0);

    // Width 0 counts as one pixel here. Geometric pens go on to the path stroke even at width 1,
    // because their square caps lengthen the line.
    if (style != DrawPenStyle::Geometric && width <= 1) {
        if (style == DrawPenStyle::Solid && SetSolidPolyline(device, points, count, pen ? pen->colour : 0)) return true;
        PixelLine line(style);
        for (int i = 1; i < count; ++i) line.Add(points[i - 1], points[i]);
        // If this refuses the format, the points already gathered in line are reused by the
        // painter below.
        if (line.Set(device, pen ? pen->colour : 0)) return true;
        DevicePainter painter(device);
        if (!painter.IsActive()) return false;
        line.Draw(*painter, colour);
        return true;
    }
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    // A wide line covers width pixels across, starting width / 2 before the path: odd
    // widths are centred on the middle of the path's pixel.
    QPainterPath path(points[0]);
    for (int i = 1; i < count; ++i) path.lineTo(points[i]);
    // The pen is solid whatever the style says, so dash and alternate patterns show only at one
    // pixel.
    QPen qpen(colour, width);
    if (style == DrawPenStyle::Geometric) {
        qpen.setCapStyle(Qt::SquareCap);
        qpen.setJoinStyle(Qt::MiterJoin);
    } else {
        qpen.setCapStyle(Qt::RoundCap);
        qpen.setJoinStyle(Qt::RoundJoin);
    }
    // Width 3 at x = 10 is centred on 10.5 and covers pixels 9 to 11; width 4 is centred on 10 and
    // covers 8 to 11.
    double offset = width % 2 ? 0.5 : 0.0;
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->translate(offset, offset);
    painter->strokePath(path, qpen);
    return true;
}

// Interpolates one channel with 8 extra fraction bits, rounding down at the end. From 0 to 255 in
// 4 steps gives 0, 63, 127 and 191: step runs only to steps - 1, so the end value itself is not
// reached. steps must not be 0.
uint32_t Lerp16(uint32_t from, uint32_t to, int64_t step, int64_t steps)
{
    int64_t a = int64_t(from) << 8, b = int64_t(to) << 8;
    return uint32_t((a + (b - a) * step / steps) >> 8);
}

QRgb GradientColour(DrawColour from, DrawColour to, int64_t step, int64_t steps)
{
    return qRgb(int(Lerp16(from & 0xFF, to & 0xFF, step, steps)),
                int(Lerp16((from >> 8) & 0xFF, (to >> 8) & 0xFF, step, steps)),
                int(Lerp16((from >> 16) & 0xFF, (to >> 16) & 0xFF, step, steps)));
}

// Right and bottom are exclusive, so equal edges are empty, and so are reversed ones.
bool IsEmpty(const DrawRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The system's 3-D colours.
constexpr DrawColour kHighlight3d = 0xFFFFFF;
constexpr DrawColour kLight3d = 0xE3E3E3;
constexpr DrawColour kShadow3d = 0xA0A0A0;
constexpr DrawColour kDarkShadow3d = 0x696969;
constexpr DrawColour kFace3d = 0xF0F0F0;
constexpr DrawColour kFrameMono = 0x000000;

// One border ring, one pixel wide, on the sides the flags name.
void DrawRing(QPainter& painter, QRect r, uint32_t flags, const QColor& topLeft, const QColor& bottomRight)
{
    // Top and left are filled first, so where all sides are drawn the top right and bottom left
    // corners end up in the bottomRight colour. Swapping the order would change the look of the
    // corners.
    if (r.width() <= 0 || r.height() <= 0) return;
    if (flags & kBorderTop) painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    if (flags & kBorderLeft) painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    if (flags & kBorderBottom) painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    if (flags & kBorderRight) painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

// Moves in only the sides that got a line: with left and top alone, 10 by 10 at (0,0) becomes 9 by
// 9 at (1,1).
QRect Shrunk(QRect r, uint32_t flags)
{
    return r.adjusted(flags & kBorderLeft ? 1 : 0, flags & kBorderTop ? 1 : 0, flags & kBorderRight ? -1 : 0,
                      flags & kBorderBottom ? -1 : 0);
}

}  // namespace

// No image is given here; a bitmap selected later becomes the target.
DrawDevice* DrawDev_CreateMemory() { return new DrawDevice; }

// The device keeps the caller's pointer and does not copy the image, so the image has to outlive
// its use through the device.
DrawDevice* DrawDev_CreateForImage(QImage* image)
{
    if (!image) return nullptr;
    // Qt turns point sizes into pixels by the image's resolution. A fixed value gives text the
    // same size on each such image; note that it changes the caller's image.
    image->setDotsPerMeterX(kDrawDotsPerMeter);
    image->setDotsPerMeterY(kDrawDotsPerMeter);
    auto* device = new DrawDevice;
    device->external = image;
    return device;
}

// Saved levels that were not restored still hold references, so they are released along with the
// current state.
void DrawDev_Delete(DrawDevice* device)
{
    if (!device) return;
    device->state.Release();
    for (DrawState& saved : device->saved) saved.Release();
    delete device;
}

namespace {

// Selects an object into one slot of the device's state; returns the one it held.
template <class T>
T* SelectInto(DrawDevice* device, T* DrawState::*slot, T* object)
{
    // A null object is refused and the slot keeps what it has, so a slot cannot be emptied this
    // way. Null is also the answer when the slot was empty before.
    if (!device || !object) return nullptr;
    T* old = device->state.*slot;
    DrawObj_Assign(device->state.*slot, object);
    return old;
}

}  // namespace

DrawBitmap* DrawDev_SelectBitmap(DrawDevice* device, DrawBitmap* bitmap)
{
    return SelectInto(device, &DrawState::bitmap, bitmap);
}

DrawPen* DrawDev_SelectPen(DrawDevice* device, DrawPen* pen) { return SelectInto(device, &DrawState::pen, pen); }

DrawBrush* DrawDev_SelectBrush(DrawDevice* device, DrawBrush* brush)
{
    return SelectInto(device, &DrawState::brush, brush);
}

DrawFont* DrawDev_SelectFont(DrawDevice* device, DrawFont* font) { return SelectInto(device, &DrawState::font, font); }

DrawBitmap* DrawDev_GetBitmap(const DrawDevice* device) { return device ? device->state.bitmap : nullptr; }
DrawFont* DrawDev_GetFont(const DrawDevice* device) { return device ? device->state.font : nullptr; }

// Keeps only the three colour bytes; whatever is in the top byte is dropped.
void DrawDev_SetTextColour(DrawDevice* device, DrawColour colour)
{
    if (device) device->state.textColour = colour & 0xFFFFFF;
}

DrawColour DrawDev_GetTextColour(const DrawDevice* device) { return device ? device->state.textColour : 0; }

void DrawDev_SetBkColour(DrawDevice* device, DrawColour colour)
{
    if (device) device->state.bkColour = colour & 0xFFFFFF;
}

DrawColour DrawDev_GetBkColour(const DrawDevice* device) { return device ? device->state.bkColour : 0; }

// Any mode other than the two known ones leaves the current mode in place.
void DrawDev_SetBkMode(DrawDevice* device, int32_t mode)
{
    if (device && (mode == kBkTransparent || mode == kBkOpaque)) device->state.bkMode = mode;
}

// The origin is the caller's point that falls on pixel (0,0): with origin (10,20), point (15,25)
// lands on (5,5). A clip already set is in target pixels and does not move along.
void DrawDev_SetOrigin(DrawDevice* device, int32_t x, int32_t y)
{
    if (device) device->state.origin = QPoint(x, y);
}

// Returns the number of saved states, counted from 1, which is the level to hand to
// DrawDev_RestoreState. 0 means there is no device.
int32_t DrawDev_SaveState(DrawDevice* device)
{
    if (!device) return 0;
    // The references are taken before the copy is stored, because the copy and the current state
    // each release their own later.
    device->state.Acquire();
    device->saved.push_back(device->state);
    return int32_t(device->saved.size());
}

// A positive level names a saved state, a negative one counts back from the latest. With 3 saved,
// -1 means level 3 and 1 means level 1. Restoring level 1 drops levels 2 and 3 too, and leaves
// none saved.
bool DrawDev_RestoreState(DrawDevice* device, int32_t level)
{
    if (!device) return false;
    int64_t count = int64_t(device->saved.size());
    int64_t target = level > 0 ? level : count + level + 1;
    if (level == 0 || target < 1 || target > count) return false;
    device->state.Release();
    device->state = device->saved[size_t(target - 1)];  // takes over the saved references
    // Starts one past the restored entry. That entry's references now belong to the current state,
    // and releasing them here would give them back twice.
    for (size_t i = size_t(target); i < device->saved.size(); ++i) device->saved[i].Release();
    device->saved.resize(size_t(target - 1));
    return true;
}

// The region is copied, in target pixels. Null lifts the clip, while an empty region shuts out all
// drawing, which is why hasClip is kept apart from the region.
void DrawDev_SelectClip(DrawDevice* device, const DrawRegion* region)
{
    if (!device) return;
    device->state.hasClip = region != nullptr;
    device->state.clip = region ? region->region : QRegion();
}

void DrawDev_ExcludeClipRect(DrawDevice* device, const DrawRect& rect)
{
    if (!device || IsEmpty(rect)) return;
    // Without a clip there is nothing to subtract from, so the whole current target becomes the
    // clip first. It keeps that size if another bitmap is selected later.
    if (!device->state.hasClip) {
        const QImage* target = DrawDev_Target(device);
        device->state.clip = target ? QRegion(target->rect()) : QRegion();
        device->state.hasClip = true;
    }
    // The rect comes in the caller's coordinates and the clip is in target pixels, hence the shift
    // by the origin.
    device->state.clip -= QRegion(ToQRect(rect).translated(-device->state.origin));
}

// The box is in target pixels, without the origin added back, and its right and bottom are
// exclusive. Without a clip the answer is false and box stays unchanged.
bool DrawDev_GetClipBox(const DrawDevice* device, DrawRect& box)
{
    if (!device || !device->state.hasClip) return false;
    QRect r = device->state.clip.boundingRect();
    box = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return true;
}

void DrawDev_MoveTo(DrawDevice* device, int32_t x, int32_t y)
{
    if (device) device->state.position = QPoint(x, y);
}

bool DrawDev_LineTo(DrawDevice* device, int32_t x, int32_t y)
{
    if (!device) return false;
    QPoint points[2] = {device->state.position, QPoint(x, y)};
    // The position moves even if the stroke fails. The end pixel is left for the next line that
    // starts there; a dash pattern, however, begins anew with each call, unlike in a polyline.
    device->state.position = points[1];
    return StrokePolyline(device, points, 2);
}

// Neither uses nor moves the current position. The points are copied because the stroke code takes
// QPoints.
bool DrawDev_Polyline(DrawDevice* device, const DrawPoint* points, int32_t count)
{
    if (!device || !points || count < 0) return false;
    std::vector<QPoint> qpoints(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) qpoints[size_t(i)] = QPoint(points[i].x, points[i].y);
    return StrokePolyline(device, qpoints.data(), count);
}

bool DrawDev_FillOpaque(DrawDevice* device, const DrawRect& rect)
{
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    // Uses the background colour whatever the background mode is. An empty rect paints nothing and
    // still succeeds, provided the device has a target.
    if (!IsEmpty(rect)) painter->fillRect(ToQRect(rect), ToQColor(device->state.bkColour));
    return true;
}

// Takes its colour from the brush passed in, not from the selected one, and draws the frame inside
// the rect, one pixel wide.
bool DrawDev_FrameRect(DrawDevice* device, const DrawRect& rect, const DrawBrush* brush)
{
    if (!brush) return false;
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    if (!IsEmpty(rect)) DrawRing(*painter, ToQRect(rect), kBorderRect, ToQColor(brush->colour), ToQColor(brush->colour));
    return true;
}

bool DrawDev_GradientFill(DrawDevice* device, const DrawRect& rect, DrawColour from, DrawColour to, bool vertical)
{
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    // This early return also keeps steps above 0, which the division in Lerp16 relies on.
    if (IsEmpty(rect)) return true;
    int steps = vertical ? rect.bottom - rect.top : rect.right - rect.left;
    // One line of colours, stretched across without smoothing.
    QImage strip(vertical ? 1 : steps, vertical ? steps : 1, QImage::Format_ARGB32_Premultiplied);
    if (strip.isNull()) return false;
    // One colour for each pixel along the gradient, so drawing the strip stretches it in the other
    // direction only. The last line is one step short of the colour to.
    for (int i = 0; i < steps; ++i) strip.setPixel(vertical ? 0 : i, vertical ? i : 0, GradientColour(from, to, i, steps));
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(ToQRect(rect), strip);
    return true;
}

// Draws up to two nested rings and shrinks the working rect after each. With the four side flags,
// both rings and kBorderAdjust, a rect from 0 to 20 comes back as 2 to 18. The caller's rect
// changes only with kBorderAdjust.
bool DrawDev_DrawEdge(DrawDevice* device, DrawRect& rect, uint32_t edge, uint32_t flags)
{
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    QRect r = ToQRect(rect);
    uint32_t outer = edge & (kEdgeRaisedOuter | kEdgeSunkenOuter);
    uint32_t inner = edge & (kEdgeRaisedInner | kEdgeSunkenInner);
    if (flags & kBorderMono) {
        // Mono and flat borders have a single ring, even when both outer and inner edges are asked
        // for, so the rect shrinks once.
        if (outer | inner) {
            DrawRing(*painter, r, flags, ToQColor(kFrameMono), ToQColor(kFrameMono));
            r = Shrunk(r, flags);
        }
    } else if (flags & kBorderFlat) {
        if (outer | inner) {
            DrawRing(*painter, r, flags, ToQColor(kShadow3d), ToQColor(kShadow3d));
            r = Shrunk(r, flags);
        }
    } else {
        // Soft swaps the two light shades between the raised rings, and the two dark shades
        // between the sunken ones, on the top and left sides only.
        bool soft = (flags & kBorderSoft) != 0;
        if (outer == kEdgeRaisedOuter) DrawRing(*painter, r, flags, ToQColor(soft ? kHighlight3d : kLight3d), ToQColor(kDarkShadow3d));
        else if (outer == kEdgeSunkenOuter) DrawRing(*painter, r, flags, ToQColor(soft ? kDarkShadow3d : kShadow3d), ToQColor(kHighlight3d));
        if (outer) r = Shrunk(r, flags);
        if (inner == kEdgeRaisedInner) DrawRing(*painter, r, flags, ToQColor(soft ? kLight3d : kHighlight3d), ToQColor(kShadow3d));
        else if (inner == kEdgeSunkenInner) DrawRing(*painter, r, flags, ToQColor(soft ? kShadow3d : kDarkShadow3d), ToQColor(kLight3d));
        if (inner) r = Shrunk(r, flags);
    }
    // Fills what the rings have left, so it must come after the shrinking.
    if ((flags & kBorderMiddle) && r.width() > 0 && r.height() > 0) painter->fillRect(r, ToQColor(kFace3d));
    // Two rings around a rect 1 pixel wide leave a negative width; it is raised to 0 so that right
    // does not fall below left.
    if (flags & kBorderAdjust) rect = {r.left(), r.top(), r.left() + std::max(r.width(), 0), r.top() + std::max(r.height(), 0)};
    return true;
}

namespace {

// The common blit between two images of one format: rows copied as they stand, without
// a painter or a copy of the source. False leaves it to the painter: the same image,
// source pixels outside the source, or a clip that cuts into the rect.
bool CopyRows(DrawDevice* dst, int32_t x, int32_t y, int32_t width, int32_t height, const DrawDevice* src,
              int32_t srcX, int32_t srcY)
{
    QImage* target = DrawDev_Target(dst);
    const QImage* source = DrawDev_Target(src);
    if (!target || !source || target == source || target->isNull() || source->isNull()) return false;
    // Equal formats mean the bytes need no conversion, and the arithmetic below counts 4 bytes to
    // a pixel.
    if (target->format() != source->format() || target->depth() != 32) return false;
    QRect from(srcX - src->state.origin.x(), srcY - src->state.origin.y(), width, height);
    if (!source->rect().contains(from)) return false;
    QRect to(x - dst->state.origin.x(), y - dst->state.origin.y(), width, height);
    QRect shown = to & target->rect();
    // Whatever remains of the visible part after taking away the clip would be painted wrongly by
    // whole rows, so any remainder leaves the job to the painter.
    if (dst->state.hasClip && !(QRegion(shown) - dst->state.clip).isEmpty()) return false;
    if (shown.isEmpty()) return true;
    // What is cut off at the left or top must be skipped in the source too. With x = -5 and no
    // origin, dx is 5 and source column srcX + 5 lands in column 0.
    int32_t dx = shown.left() - to.left(), dy = shown.top() - to.top();
    size_t bytes = size_t(shown.width()) * 4;
    for (int32_t row = 0; row < shown.height(); ++row) {
        const uchar* in = source->constScanLine(from.top() + dy + row) + size_t(from.left() + dx) * 4;
        std::memcpy(target->scanLine(shown.top() + row) + size_t(shown.left()) * 4, in, bytes);
    }
    return true;
}

}  // namespace

// Tries plain row copies and falls back to a painter. Each device's own origin applies to its own
// coordinates. Source pixels outside the image reach the copied part as zero pixels and overwrite
// the destination like the rest.
bool DrawDev_BitBlt(DrawDevice* dst, int32_t x, int32_t y, int32_t width, int32_t height, const DrawDevice* src,
                    int32_t srcX, int32_t srcY)
{
    const QImage* source = DrawDev_Target(src);
    if (!source || width < 0 || height < 0) return false;
    if (CopyRows(dst, x, y, width, height, src, srcX, srcY)) return true;
    // Copied first: the source may be the target itself.
    QImage part = source->copy(srcX - src->state.origin.x(), srcY - src->state.origin.y(), width, height);
    DevicePainter painter(dst);
    if (!painter.IsActive()) return false;
    // Replaces the destination, alpha included. The default mode would blend, and transparent
    // source pixels would then leave the old picture showing.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(QPoint(x, y), part);
    return true;
}

namespace {

// x * a / 255 on each byte of a pixel, rounded as the raster engine rounds.
inline uint32_t ByteMul(uint32_t x, uint32_t a)
{
    // Two bytes, 16 bits apart, share one multiplication. The largest sum for a byte is 65025 +
    // 254 + 128 = 65407, which fits 16 bits, so nothing carries into its neighbour. For byte 200
    // and a = 128: 25600 + 100 + 128 = 25828, and the shift by 8 gives 100.
    uint32_t t = (x & 0xFF00FFu) * a;
    t = ((t + ((t >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
    x = ((x >> 8) & 0xFF00FFu) * a;
    // The other two bytes come out already in their final places, so they are masked and not
    // shifted down.
    x = (x + ((x >> 8) & 0xFF00FFu) + 0x800080u) & 0xFF00FF00u;
    return x | t;
}

constexpr int64_t kInPlaceLimit = 16384;  // pixels

// Source-over of a premultiplied picture onto a 32-bit target of the same scale, within
// the device's clip, without a painter: overlays blended many times a frame (the
// timeline's) cost their pixels, not a painter's set-up each. False when the formats
// ask for the painter.
bool BlendInPlace(DrawDevice* dst, QImage& target, const QRect& to, const QImage& source, const QRect& from,
                  uint8_t constAlpha)
{
    if (source.format() != QImage::Format_ARGB32_Premultiplied || to.size() != from.size()) return false;
    // Large areas go to the painter's vector blends, which outrun this loop once set up.
    if (int64_t(to.width()) * to.height() > kInPlaceLimit) return false;
    if (target.format() != QImage::Format_ARGB32_Premultiplied && target.format() != QImage::Format_RGB32) return false;
    // The destination in target pixels. It stays uncut, because the source position of each pixel
    // is reckoned from its corner, while region holds what is visible.
    const QRect device = to.translated(-dst->state.origin);
    QRegion region = QRegion(device) & target.rect();
    if (dst->state.hasClip) region &= dst->state.clip;
    for (const QRect& r : region) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* d = reinterpret_cast<uint32_t*>(target.scanLine(y)) + r.left();
            const auto* s = reinterpret_cast<const uint32_t*>(source.constScanLine(from.top() + y - device.top())) +
                            from.left() + (r.left() - device.left());
            for (int x = 0; x < r.width(); ++x) {
                uint32_t p = s[x];
                // In a premultiplied picture a zero pixel adds nothing and hides nothing, so the
                // destination stays.
                if (p == 0) continue;
                // All four bytes are scaled, alpha too, which keeps the pixel premultiplied.
                if (constAlpha != 255) p = ByteMul(p, constAlpha);
                const uint32_t a = p >> 24;
                // Half red 0x80800000 over white: the white times 127 / 255 is 0x7F7F7F7F, and the
                // sum is 0xFFFF7F7F. The sum stays within each byte because premultiplied colours
                // do not exceed their alpha.
                d[x] = a == 255 ? p : p + ByteMul(d[x], 255 - a);
            }
        }
    }
    return true;
}

}  // namespace

// Blends with a constant alpha, and with the source's own alpha when perPixel is set, stretching
// if the rects differ in size. Unlike the fills, an empty rect is a failure here, and so is a
// source rect that reaches outside the source image.
bool DrawDev_AlphaBlend(DrawDevice* dst, const DrawRect& dstRect, const DrawDevice* src, const DrawRect& srcRect,
                        uint8_t constAlpha, bool perPixel)
{
    const QImage* source = DrawDev_Target(src);
    if (!source || IsEmpty(dstRect) || IsEmpty(srcRect)) return false;
    QRect from = ToQRect(srcRect).translated(-src->state.origin);
    if (!source->rect().contains(from)) return false;
    QImage* target = DrawDev_Target(dst);
    if (perPixel && target && source != target) {
        if (BlendInPlace(dst, *target, ToQRect(dstRect), *source, from, constAlpha)) return true;
        // The source's own alpha: drawn from where it lies, without a copy.
        DevicePainter painter(dst);
        if (!painter.IsActive()) return false;
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->setOpacity(constAlpha / 255.0);
        painter->drawImage(ToQRect(dstRect), *source, from);
        return true;
    }
    // Reached without per-pixel alpha, where the copy is about to be changed, or when source and
    // target are one image and drawing would read pixels it has just written. A missing target
    // also comes here and fails at the painter.
    QImage part = source->copy(from);
    if (!perPixel) {
        // Without per-pixel alpha the stored colour values count as opaque.
        for (int row = 0; row < part.height(); ++row) {
            auto* line = reinterpret_cast<uint32_t*>(part.scanLine(row));
            for (int col = 0; col < part.width(); ++col) line[col] |= 0xFF000000u;
        }
    }
    DevicePainter painter(dst);
    if (!painter.IsActive()) return false;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setOpacity(constAlpha / 255.0);
    painter->drawImage(ToQRect(dstRect), part);
    return true;
}

// Draws part of a raw 24 or 32-bit picture and returns the rows drawn, 0 on failure. srcY counts
// from the top of the picture whichever way its rows are stored, and a part reaching past the
// right or bottom edge is cut short.
int32_t DrawDev_SetPixelRows(DrawDevice* dst, int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcX,
                             int32_t srcY, int32_t imageWidth, int32_t imageHeight, const void* pixels,
                             int32_t bitsPerPixel, bool topDown)
{
    if (!pixels || (bitsPerPixel != 24 && bitsPerPixel != 32) || width <= 0 || height <= 0 || imageWidth <= 0 ||
        imageHeight <= 0 || srcX < 0 || srcY < 0 || srcX >= imageWidth || srcY >= imageHeight)
        return 0;
    int32_t cols = std::min(width, imageWidth - srcX);
    int32_t rows = std::min(height, imageHeight - srcY);
    // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 30 bytes and take 32. The
    // 64-bit arithmetic keeps wide pictures from overflowing.
    int64_t stride = (int64_t(imageWidth) * bitsPerPixel + 31) / 32 * 4;
    int bytes = bitsPerPixel / 8;
    const auto* base = static_cast<const uint8_t*>(pixels);
    // Only the 24-bit case below uses this address, hence 3 bytes to a pixel. On an aligned buffer
    // srcX = 4 stays aligned, while srcX = 1 does not and takes the converting way.
    const uint8_t* first = base + srcY * stride + int64_t(srcX) * 3;
    if (bitsPerPixel == 24 && topDown && reinterpret_cast<uintptr_t>(first) % 4 == 0) {
        // Top-down 24-bit rows (4-byte aligned, as an image over them must be) are drawn
        // where they lie, with no copy.
        const QImage rowsImage(first, cols, rows, qsizetype(stride), QImage::Format_BGR888);
        DevicePainter painter(dst);
        if (!painter.IsActive()) return 0;
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->drawImage(QPoint(x, y), rowsImage);
        return rows;
    }
    QImage part(cols, rows, QImage::Format_ARGB32_Premultiplied);
    if (part.isNull()) return 0;
    for (int32_t r = 0; r < rows; ++r) {
        // Bottom-up pictures store their last row first: with 10 rows, picture row 0 is stored at
        // index 9.
        int64_t pictureRow = srcY + r;
        const uint8_t* in = base + (topDown ? pictureRow : imageHeight - 1 - pictureRow) * stride + int64_t(srcX) * bytes;
        auto* out = reinterpret_cast<uint32_t*>(part.scanLine(r));
        // The bytes lie as blue, green, red. A fourth byte is skipped and the pixel becomes
        // opaque.
        for (int32_t c = 0; c < cols; ++c, in += bytes) out[c] = qRgb(in[2], in[1], in[0]);
    }
    DevicePainter painter(dst);
    if (!painter.IsActive()) return 0;
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(QPoint(x, y), part);
    return rows;
}

}  // namespace velmor
