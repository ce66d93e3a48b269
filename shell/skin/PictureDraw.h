// The smooth drawing primitives of the skin: pictures at full or half opacity, anti-
// aliased text and polylines, and fills blended by an alpha. Colours are COLORREF
// values (0x00BBGGRR), opaque unless an alpha is given. Each returns 1.
#pragma once

#include <cstdint>

#include "shell/picture/PictureBitmap.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {

class CFontHolder;

// Draws the source part of the picture (pixels) stretched into the destination,
// unchanged when opaque, at half its opacity otherwise.
int GIDX_DrawImageAlpha(const CPictureBitmap& picture, CDrawDC& dc, const CRectV& source, const CRectV& dest,
                        bool opaque);
// The whole text with its top-left corner at (x, y), anti-aliased, not fitted to the
// pixel grid.
int GIDX_DrawString(CDrawDC& dc, const char16_t* text, const CFontHolder* font, DrawColour colour, int32_t x,
                    int32_t y);
// Fills the rectangle with the colour at alpha 0..255.
int GIDX_FillRect(CDrawDC& dc, DrawColour colour, uint8_t alpha, const CRectV& rect);
// The anti-aliased connected line through the points; nothing for a count of 0 or less.
int GIDX_DrawPolyline(const CPointV* points, int32_t count, CDrawDC& dc, int32_t width, DrawColour colour);

}  // namespace velmor
