// What the panels of a slide-show window share: the document lock they edit under and
// the background they paint.
#pragma once

#include <cstdint>

namespace velmor {

class CDrawDC;
class CGrob;
struct CRectV;

// The slide show's document lock: the video section of its root (one video lane). The
// frame's worker takes the same one.
inline constexpr int32_t kSlwDocLock = 1;

// Fills the panel's rectangle, within clip, with the vertical gradient between the skin's
// two panel background colours.
void SlideShow_PaintPanelBackground(const CGrob& panel, CDrawDC& dc, const CRectV& clip);

}  // namespace velmor
