/*
 * Limits a two-coloured bar to the area being painted and hands the visible part to the skin's
 * divider drawing, with the kind and colours it was built with.
 */
#include "toolkit/GrobDivider.h"

#include <algorithm>

#include "shell/skin/GuiMgr.h"

namespace velmor {

CGrobDivider::CGrobDivider(CGrob* parent, int32_t kind, DrawColour first, DrawColour second)
    : CGrob(parent, false), m_kind(kind), m_first(first), m_second(second)
{
}

void CGrobDivider::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& rect = GetRect();
    const CRectV part(std::max(rect.left, clip.left), std::max(rect.top, clip.top), std::min(rect.right, clip.right),
                      std::min(rect.bottom, clip.bottom));
    // A bar that only touches the clip, as with right 40 against left 40, has no pixels to draw.
    if (part.left >= part.right || part.top >= part.bottom) return;
    DividerRequest request;
    request.target = &dc;
    request.kind = m_kind;
    request.full = rect;
    request.paint = part;
    request.colours[0] = m_first;
    request.colours[1] = m_second;
    GuiMgr_DrawDivider(request);
}

}  // namespace velmor
