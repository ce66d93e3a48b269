/*
 * Shows one number, the slider's own value, as a percent text and forwards user moves to an owner.
 * The value lives in the slider alone; the label is rewritten from it after each change. A user
 * move arrives through OnCtrlChanged, which refreshes the text and then calls the owner, while
 * values set by code or by the menu go through SetValue and stop there.
 */
#include "timeline/GrobPercentSlider.h"

#include <algorithm>
#include <cmath>

#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

constexpr int32_t kCaptionFont = 12;

}  // namespace

CGrobPercentSlider::CGrobPercentSlider(CGrob* parent, const CStr& caption, CGrobPercentSliderListener* owner)
    : CGrob(parent, true), m_owner(owner), m_caption(this), m_slider(this, true, false, this), m_valueLabel(this)
{
    SetTransparent(true);
    m_caption.SetTransparent(true);
    m_slider.SetTransparent(true);
    m_valueLabel.SetTransparent(true);
    m_caption.SetText(caption);
    m_caption.SetFontIndex(kCaptionFont);
    m_slider.SetRange(0.0f, 100.0f);
    m_slider.SetStep(0.1f);
    UpdateText();
}

// The comparison comes before the clamp, so 150 on a slider already at 100 passes it and simply
// stores 100 again. NaN is dropped, since a clamp would let it through. The label is rewritten in
// every case.
void CGrobPercentSlider::SetValue(float value)
{
    if (!std::isnan(value) && std::fabs(value - m_slider.GetValue()) >= 0.0001f) {
        m_slider.SetValue(std::clamp(value, m_slider.GetMinimum(), m_slider.GetMaximum()));
        m_slider.InvalidateAll();
    }
    UpdateText();
}

void CGrobPercentSlider::UpdateText()
{
    CStr text;
    text.Format(u"%3.1f%%", double(m_slider.GetValue()));
    m_valueLabel.SetText(text);
}

void CGrobPercentSlider::BuildSliderMenu(CPopupMenu& menu) const
{
    menu.AppendItem(kCmdCenter, u"Center");
}

void CGrobPercentSlider::RunMenuCommand(int32_t command)
{
    if (command != kCmdCenter || std::fabs(m_slider.GetValue() - 50.0f) < 0.0001f) return;
    SetValue(50.0f);
}

void CGrobPercentSlider::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // With a rectangle of 200 by 40 at the origin, the split is at 18: the caption gets 38..200
    // above it, the value text 0..38 and the slider 44..200 below. The min calls keep a small
    // rectangle from producing children that stick out or turn inside out.
    const int32_t split = std::min(rect.top + kCaptionHeight, rect.bottom);
    m_caption.SetPlacement(CRectV(std::min(rect.left + kValueWidth, rect.right), rect.top, rect.right, split));
    m_valueLabel.SetPlacement(CRectV(rect.left, split, std::min(rect.left + kValueWidth, rect.right), rect.bottom));
    m_slider.SetPlacement(CRectV(std::min(rect.left + kSliderLeft, rect.right), split, rect.right, rect.bottom));
}

void CGrobPercentSlider::OnCtrlChanged(CGrob* control)
{
    if (control != &m_slider) return;
    UpdateText();
    if (m_owner) m_owner->OnPercentChanged(this);
}

void CGrobPercentSlider::OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event)
{
    CGrobHostWindow* window = GetWindow();
    if (control != &m_slider || !window) return;
    CPopupMenu menu;
    BuildSliderMenu(menu);
    // A result of 0 means that no command was chosen.
    if (const int32_t command = menu.TrackFor(this, event.screenPoint)) RunMenuCommand(command);
}

}  // namespace velmor
