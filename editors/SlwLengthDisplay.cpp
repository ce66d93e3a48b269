/*
 * Shows a slide show's length as text beside an icon button; SetLength reformats the caption only
 * when the value has moved noticeably.
 */
#include "editors/SlwLengthDisplay.h"

#include <algorithm>
#include <cmath>

#include "foundation/TimeValues.h"
#include "shell/skin/SkinGraphics.h"

namespace velmor {
namespace {

constexpr int32_t kFontLabel = 24;
constexpr int32_t kColourLabel = 46;

}  // namespace

CSlwLengthDisplay::CSlwLengthDisplay(CGrob* parent, CGrobButtonListener* listener)
    : CGrob(parent, false), m_button(this, listener), m_caption(this)
{
    m_button.SetIcon(CPointV(24, 24), kIcon);
    m_caption.RemoveFrame();
    m_caption.SetTransparent(true);
    m_caption.SetFontIndex(kFontLabel);
    m_caption.SetTextColour(GIDX_GetColour(kColourLabel));
}

void CSlwLengthDisplay::SetLength(double seconds)
{
    // The comparison is with the last length shown, so small steps add up: after 10.0, 10.00006 is
    // ignored but 10.00012 is taken.
    if (std::fabs(seconds - m_length) <= 0.0001) return;
    m_length = seconds;
    m_caption.SetText(Time_FormatMinSecMs(seconds));
    m_caption.InvalidateAll();
}

void CSlwLengthDisplay::SetPrompt()
{
    // The display, button and caption each take their own prompt id, so all three get the same
    // one.
    SetPromptId(kPrompt);
    m_button.SetPromptId(kPrompt);
    m_caption.SetPromptId(kPrompt);
}

void CSlwLengthDisplay::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    m_button.SetPlacement(CRectV(rect.left, rect.top, rect.left + kButtonWidth, rect.bottom));
    const int32_t top = rect.top + std::max(0, (rect.Height() - kCaptionHeight) / 2);
    m_caption.SetPlacement(CRectV(rect.left + kButtonWidth, top, rect.right, top + kCaptionHeight));
}

}  // namespace velmor
