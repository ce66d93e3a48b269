// Anti-aliased shapes the skinned controls share: a rounded box filled with a two-colour
// gradient and optionally framed, a rounded outline, and the hand of a dial.
#pragma once

#include <cstdint>

#include "toolkit/draw/DrawDC.h"

namespace velmor {

// Corners are square boxes of cornerPercent (1..100) of the rectangle's smaller side
// holding quarter ellipses; with squareBottom only the top corners are rounded. The fill
// runs from first to second colour across (down with vertical); a frame of frameWidth
// is drawn when it is at least 1. True when the drawing succeeded.
bool Gdip_FillRoundRect(int32_t cornerPercent, CDrawDC& dc, const CRectV& rect, int32_t frameWidth, bool squareBottom,
                        DrawColour frame, DrawColour first, DrawColour second, bool vertical);
// A rounded outline; always true.
bool Gdip_DrawRoundRect(CDrawDC& dc, const CRectV& rect, float penWidth, DrawColour colour, int32_t cornerPercent);
// A two-pixel hand from the centre of the largest square in the rectangle to its edge:
// 0 % points down, 25 % left, 50 % up, 75 % right. Always true.
bool Gdip_DrawDialHand(CDrawDC& dc, const CRectV& rect, float percentage, DrawColour colour);

}  // namespace velmor
