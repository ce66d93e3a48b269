/*
 * Splits its rectangle between two transparent child labels, so only their text and icons are
 * drawn.
 */
#include "toolkit/GrobLabelPair.h"

#include <algorithm>

namespace velmor {

CGrobLabelPair::CGrobLabelPair(CGrob* parent, const CStr& caption)
    : CGrob(parent, false), m_caption(this), m_value(this)
{
    m_caption.SetTransparent(true);
    m_value.SetTransparent(true);
    m_caption.SetText(caption);
}

void CGrobLabelPair::SetCaptionWidth(int32_t width)
{
    m_captionWidth = width;
    SetPlacement(GetRect());
}

void CGrobLabelPair::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // The sum is 64-bit so a huge width cannot overflow, and it is capped at the right edge: left
    // 10, width 100, right 80 gives split 80, leaving the value no width.
    int32_t split = int32_t(std::min<int64_t>(int64_t(rect.left) + m_captionWidth, rect.right));
    m_caption.SetPlacement(CRectV(rect.left, rect.top, split, rect.bottom));
    m_value.SetPlacement(CRectV(split, rect.top, rect.right, rect.bottom));
}

}  // namespace velmor
