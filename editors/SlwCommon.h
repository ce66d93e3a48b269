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

// Anchors a child of the panel at its item of the dialog template: top and bottom fixed,
// the left and right edges taking those percentages of the panel's growth, at most
// maxWidth pixels wide (0: no limit). Nothing when the template is missing.
void SlideShow_PlaceChild(CGrob& panel, int32_t templateId, CGrob* child, int32_t item, int32_t leftPercent,
                          int32_t rightPercent, int32_t maxWidth);

// Fills the panel's rectangle, within clip, with the vertical gradient between the skin's
// two panel background colours.
void SlideShow_PaintPanelBackground(const CGrob& panel, CDrawDC& dc, const CRectV& clip);

}  // namespace velmor
