// A skin picture drawn centred at its own size in a rectangle, with its alpha: the
// thumbs, markers and dials of the meters and pickers.
#pragma once

#include <cstdint>

#include "toolkit/draw/RectV.h"

namespace velmor {

class CDrawDC;

// 0 when the picture is not available.
int SkinPicture_DrawCentred(CDrawDC& dc, const CRectV& rect, int32_t image);

}  // namespace velmor
