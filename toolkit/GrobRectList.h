// Lists of rectangles that merge as they grow: the dirty areas of a graphic object and
// the areas painted in one pass, so each pixel is painted and copied once.
#pragma once

#include "foundation/PoolList.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

using CGrobRectList = CPoolList<CRectV>;

// Blocks of a fixed few nodes: the lists empty and fill again on every paint pass, and a
// growing step would make each refill allocate a larger block.
inline constexpr uint32_t kRectListStep = 8;

// Whether two rectangles overlap or lie at most one pixel apart.
bool RectList_Touch(const CRectV& a, const CRectV& b);

// Adds rect: an entry it touches grows to the union and the list is then merged until
// no two entries touch (the earlier of a pair takes the union, the later goes); a rect
// that touches nothing is appended. Empty rects are ignored.
void RectList_Add(CGrobRectList& list, const CRectV& rect);
// Empties the list and keeps its nodes for the next pass.
void RectList_Clear(CGrobRectList& list);

}  // namespace velmor
