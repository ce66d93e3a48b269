// The plain drawing calls on a CDrawDC: fills, lines, text and its measure, rows of
// pixels, copies and blends between contexts, brush frames and 3-D edges.
#pragma once

#include <cstdint>

#include "platform/draw/DrawText.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {

class CBrushHolder;

// Fills with the colour by way of the background colour, which stays changed; 1.
int Draw_FillRect(DrawColour colour, CDrawDC& dc, const CRectV& rect);
// From the first point up to, not including, the second; 1.
int Draw_Line(const CPointV& from, const CPointV& to, CDrawDC& dc);
// Text in the rectangle with a text format (the kDt flags). Multi-line formats wrap like
// an edit control; expanding tabs adds tab stops every tabLength average characters.
// Returns the text height.
int32_t Draw_Text(uint32_t format, const char16_t* text, int32_t tabLength, CDrawDC& dc, const CRectV& rect,
                  bool expandTabs);
// The size Draw_Text would cover from (0, 0); (0, 0) when nothing was measured.
CPointV Draw_MeasureText(uint32_t format, int32_t tabLength, CDrawDC& dc, const char16_t* text, bool expandTabs);
// Rows of a picture of imageSize (24 or 32 bits per pixel, rows padded to 4 bytes, in
// the given order) into the destination from the source point; true when every row of
// the destination was set.
bool Draw_DIB(const CPointV& imageSize, const CRectV& dest, CDrawDC& dc, const CPointV& source, const void* pixels,
              int32_t bitsPerPixel, bool topDown);
// Per-pixel alpha blend, stretching the source rectangle onto the destination one.
bool Draw_AlphaBlendPixels(const CRectV& source, const CRectV& dest, CDrawDC& destDC, const CDrawDC& sourceDC);
// Constant-alpha blend of equal-sized areas; alpha is clamped to 0..1.
bool Draw_AlphaBlend(int32_t height, int32_t width, CDrawDC& destDC, int32_t x, int32_t y, const CDrawDC& sourceDC,
                     int32_t sourceX, int32_t sourceY, float alpha);
bool Draw_BitBlt(CDrawDC& destDC, int32_t x, int32_t y, int32_t width, int32_t height, const CDrawDC& sourceDC,
                 int32_t sourceX, int32_t sourceY);
bool Draw_FrameRectBrush(CDrawDC& dc, const CRectV& rect, const CBrushHolder& brush);
// kEdge and kBorder values; with kBorderAdjust the rectangle shrinks to the inside.
bool Draw_Edge(CDrawDC& dc, CRectV& rect, uint32_t edge, uint32_t flags);

}  // namespace velmor
