/*
 * Builds rounded boxes as closed paths of arcs and lines, and dial hands as single smooth lines,
 * then hands them to the device with opaque colours. Coordinates run from the first to the last
 * pixel of the rectangle, hence the 1 taken off right and bottom. Nothing is kept between calls:
 * each path belongs to a holder that deletes it on return.
 */
#include "toolkit/draw/GdipShapes.h"

#include <algorithm>
#include <memory>
#include <numbers>

#include "foundation/TrigTables.h"
#include "platform/draw/DrawSmooth.h"
#include "toolkit/draw/ValueHelpers.h"

namespace velmor {
namespace {

// Opaque 0xAARRGGBB from 0x00BBGGRR.
uint32_t ToArgb(DrawColour c)
{
    // Red and blue change places while green stays: 0x00112233 becomes 0xFF332211.
    return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

struct PathDeleter {
    void operator()(DrawPath* path) const { DrawPath_Delete(path); }
};
using PathHolder = std::unique_ptr<DrawPath, PathDeleter>;

// The side of the square corner boxes.
float CornerSize(const CRectV& rect, int32_t percent)
{
    // The 64-bit type keeps percent times side from overflowing. For 100 by 40 at 25 percent the
    // sides give 25 and 10, so the box is 10.
    int64_t p = std::clamp(percent, 1, 100);
    return float(std::min(p * rect.Width() / 100, p * rect.Height() / 100));
}

}  // namespace

bool Gdip_FillRoundRect(int32_t cornerPercent, CDrawDC& dc, const CRectV& rect, int32_t frameWidth, bool squareBottom,
                        DrawColour frame, DrawColour first, DrawColour second, bool vertical)
{
    if (rect.IsEmpty()) return false;
    float c = CornerSize(rect, cornerPercent);
    // Pixel centres: the shape spans the rectangle's first to last pixel.
    float l = float(rect.left), t = float(rect.top), r = float(rect.right - 1), b = float(rect.bottom - 1);
    PathHolder path(DrawPath_Create());
    // The box side c is the arc's full width, so the radius is c / 2. The arcs go round clockwise
    // from the left edge, each starting on the side where the previous one ended.
    DrawPath_AddArc(path.get(), l, t, c, c, 180, 90);
    DrawPath_AddArc(path.get(), r - c, t, c, c, 270, 90);
    if (squareBottom) {
        // The right arc ends at half its box height, t + c / 2, so the lines go from there round
        // both bottom corners and back to where the first arc began.
        DrawPath_AddLine(path.get(), r, t + c / 2, r, b);
        DrawPath_AddLine(path.get(), r, b, l, b);
        DrawPath_AddLine(path.get(), l, b, l, t + c / 2);
    } else {
        DrawPath_AddArc(path.get(), r - c, b - c, c, c, 0, 90);
        DrawPath_AddArc(path.get(), l, b - c, c, c, 90, 90);
    }
    DrawPath_CloseFigure(path.get());
    bool done = DrawDev_FillPathGradient(dc.GetDC(), path.get(), float(rect.left), float(rect.top),
                                         float(rect.Width()), float(rect.Height()), ToArgb(first), ToArgb(second),
                                         vertical);
    // The frame comes after the fill, which would otherwise cover the frame's inner part.
    if (frameWidth >= 1) done = DrawDev_StrokePath(dc.GetDC(), path.get(), ToArgb(frame), float(frameWidth));
    return done;
}

bool Gdip_DrawRoundRect(CDrawDC& dc, const CRectV& rect, float penWidth, DrawColour colour, int32_t cornerPercent)
{
    if (rect.IsEmpty()) return true;
    float c = CornerSize(rect, cornerPercent);
    float l = float(rect.left), t = float(rect.top), r = float(rect.right - 1), b = float(rect.bottom - 1);
    PathHolder path(DrawPath_Create());
    DrawPath_AddArc(path.get(), l, t, c, c, 180, 90);
    DrawPath_AddArc(path.get(), r - c, t, c, c, 270, 90);
    DrawPath_AddArc(path.get(), r - c, b - c, c, c, 0, 90);
    DrawPath_AddArc(path.get(), l, b - c, c, c, 90, 90);
    DrawPath_CloseFigure(path.get());
    DrawDev_StrokePath(dc.GetDC(), path.get(), ToArgb(colour), penWidth);
    return true;
}

bool Gdip_DrawDialHand(CDrawDC& dc, const CRectV& rect, float percentage, DrawColour colour)
{
    int32_t width = rect.Width(), height = rect.Height();
    int32_t side = std::min(width, height);
    if (side <= 0) return true;
    // Centres the square: in a 100 by 40 rectangle the side is 40 and the square starts 30 from
    // the left.
    float left = float(rect.left + (width - side) / 2), top = float(rect.top + (height - side) / 2);
    if (!(percentage >= 0.0f)) percentage = 0.0f;  // NaN too
    if (percentage > 100.0f) percentage = 100.0f;
    // The limits above keep this within 90 to 450, so one subtraction is enough. As y grows
    // downwards, 90 degrees points down: 25 percent gives 180, left, and 100 percent gives 450,
    // then 90, the same as 0 percent.
    float degrees = percentage * 0.01f * 360.0f + 90.0f;
    if (degrees > 360.0f) degrees -= 360.0f;
    int32_t index = Angle_ToTableIndex(degrees * std::numbers::pi / 180.0);
    // The half pixel puts the centre between the first and last pixel: a side of 20 gives 9.5,
    // reaching from 0 to 19.
    float radius = float(side) * 0.5f - 0.5f;
    float cx = left + radius, cy = top + radius;
    DrawDev_DrawLineSmooth(dc.GetDC(), cx, cy, cx + TrigTables_GetCos()[index] * radius,
                           cy + TrigTables_GetSin()[index] * radius, ToArgb(colour), 2.0f);
    return true;
}

}  // namespace velmor
