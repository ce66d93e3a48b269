/*
 * Splits a button into a content area and an arrow strip of fixed width, and draws the arrow over
 * the normal button face. Paint relies on the rects that SetPlacement computes.
 */
#include "toolkit/GrobMenuButton.h"

#include <algorithm>

#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/ClipRegion.h"

namespace velmor {

void CGrobMenuButton::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& placed = GetRect();
    // A button narrower than the strip keeps an empty content rect, never an inverted one.
    int32_t split = std::max(placed.left, placed.right - kArrowWidth);
    // A button from 0 to 100 gets content from 0 to 86 and the arrow from 86 to 100.
    m_content.Set(placed.left, placed.top, split, placed.bottom);
    m_arrow.Set(placed.right - kArrowWidth, placed.top, placed.right, placed.bottom);
}

void CGrobMenuButton::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    PaintButton(dc, meet);
    CRectV strip;
    if (!strip.IntersectionOf(m_arrow, clip)) return;
    CClipRegion region(&dc, meet);
    CRectV arrow = m_arrow;
    // The arrow shifts by a pixel while the button is down.
    if (IsDown()) arrow.Offset(1, 1);
    GIDX_DrawImage(arrow, kArrowImage, dc, 0, IsEnabled(), false);
}

}  // namespace velmor
