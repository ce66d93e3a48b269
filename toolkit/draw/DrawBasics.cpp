/*
 * Thin drawing helpers that convert the toolkit's rectangles and points and pass them to the
 * device behind a CDrawDC. Drawing and measuring text share one step that adjusts the format
 * flags, so a measured size matches what is later drawn with the same arguments. No state is held
 * here, but some calls leave changes on the context, such as the background colour after a fill.
 */
#include "toolkit/draw/DrawBasics.h"

#include <cmath>
#include <string_view>

#include "toolkit/draw/GdiHolders.h"

namespace velmor {
namespace {

std::u16string_view TextOf(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

uint32_t TextFormat(uint32_t format, bool expandTabs)
{
    // The text arrives as a read-only view, so the flag that lets the call rewrite it is removed.
    format &= ~kDtModifyString;
    if (expandTabs) format |= kDtExpandTabs | kDtTabStop;
    if (!(format & kDtSingleLine)) format |= kDtEditControl;
    return format;
}

}  // namespace

int Draw_FillRect(DrawColour colour, CDrawDC& dc, const CRectV& rect)
{
    DrawDev_SetBkColour(dc.GetDC(), colour);
    DrawDev_FillOpaque(dc.GetDC(), ToDrawRect(rect));
    return 1;
}

int Draw_Line(const CPointV& from, const CPointV& to, CDrawDC& dc)
{
    dc.MoveTo(from);
    dc.LineTo(to);
    return 1;
}

int32_t Draw_Text(uint32_t format, const char16_t* text, int32_t tabLength, CDrawDC& dc, const CRectV& rect,
                  bool expandTabs)
{
    DrawRect r = ToDrawRect(rect);
    return DrawDev_DrawText(dc.GetDC(), TextOf(text), r, TextFormat(format, expandTabs), tabLength);
}

CPointV Draw_MeasureText(uint32_t format, int32_t tabLength, CDrawDC& dc, const char16_t* text, bool expandTabs)
{
    DrawRect r;
    // With kDtCalcRect the call writes the extent into r and draws nothing.
    if (DrawDev_DrawText(dc.GetDC(), TextOf(text), r, TextFormat(format, expandTabs) | kDtCalcRect, tabLength) <= 0)
        return CPointV();
    return CPointV(r.right - r.left, r.bottom - r.top);
}

bool Draw_DIB(const CPointV& imageSize, const CRectV& dest, CDrawDC& dc, const CPointV& source, const void* pixels,
              int32_t bitsPerPixel, bool topDown)
{
    int32_t rows = dest.Height();
    if (rows <= 0) return false;
    // The device returns how many rows it set, so a partial copy counts as failure.
    return DrawDev_SetPixelRows(dc.GetDC(), dest.left, dest.top, dest.Width(), rows, source.x, source.y, imageSize.x,
                                imageSize.y, pixels, bitsPerPixel, topDown) == rows;
}

bool Draw_AlphaBlendPixels(const CRectV& source, const CRectV& dest, CDrawDC& destDC, const CDrawDC& sourceDC)
{
    // Constant alpha stays at its full 255, leaving the blend to the pixels' own alpha.
    return DrawDev_AlphaBlend(destDC.GetDC(), ToDrawRect(dest), sourceDC.GetDC(), ToDrawRect(source), 255, true);
}

bool Draw_AlphaBlend(int32_t height, int32_t width, CDrawDC& destDC, int32_t x, int32_t y, const CDrawDC& sourceDC,
                     int32_t sourceX, int32_t sourceY, float alpha)
{
    // Comparisons with NaN are false, so the negated test catches it where alpha < 0 would not.
    if (!(alpha >= 0.0f)) alpha = 0.0f;  // NaN too
    if (alpha > 1.0f) alpha = 1.0f;
    CRectV dest = CRectV::FromXYWH(x, y, width, height);
    CRectV source = CRectV::FromXYWH(sourceX, sourceY, width, height);
    return DrawDev_AlphaBlend(destDC.GetDC(), ToDrawRect(dest), sourceDC.GetDC(), ToDrawRect(source),
                              uint8_t(std::lround(alpha * 255.0f)), false);
}

bool Draw_BitBlt(CDrawDC& destDC, int32_t x, int32_t y, int32_t width, int32_t height, const CDrawDC& sourceDC,
                 int32_t sourceX, int32_t sourceY)
{
    return DrawDev_BitBlt(destDC.GetDC(), x, y, width, height, sourceDC.GetDC(), sourceX, sourceY);
}

bool Draw_FrameRectBrush(CDrawDC& dc, const CRectV& rect, const CBrushHolder& brush)
{
    return DrawDev_FrameRect(dc.GetDC(), ToDrawRect(rect), brush.GetBrush());
}

bool Draw_Edge(CDrawDC& dc, CRectV& rect, uint32_t edge, uint32_t flags)
{
    DrawRect r = ToDrawRect(rect);
    bool done = DrawDev_DrawEdge(dc.GetDC(), r, edge, flags);
    // The call may shrink r to the inside of the edge, so it is copied back to the caller.
    rect = FromDrawRect(r);
    return done;
}

}  // namespace velmor
