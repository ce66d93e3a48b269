/*
 * Lays out a slide-show editor row, giving the button a fixed width and the caption what remains.
 */
#include "editors/SlideShowRowPanel.h"

#include <algorithm>

namespace velmor {

CSlideShowRowPanel::CSlideShowRowPanel(CGrob* parent, CGrobButtonListener* listener)
    : CGrob(parent, false), m_button(this, listener), m_caption(this)
{
}

void CSlideShowRowPanel::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    m_button.SetPlacement(CRectV(rect.left, rect.top, rect.left + kButtonWidth, rect.bottom));
    // A row 30 high puts the caption 5 below its top; one 12 high gives 0, not -4.
    const int32_t top = rect.top + std::max(0, (rect.Height() - kCaptionHeight) / 2);
    m_caption.SetPlacement(CRectV(rect.left + kButtonWidth, top, rect.right, top + kCaptionHeight));
}

}  // namespace velmor
