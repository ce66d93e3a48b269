/*
 * Keeps one time in seconds in step between a slider and a numeric edit. m_value is the true
 * value; the slider holds it as a fraction 0..1 of the range, and the edit as text with three
 * decimals. SetValue clamps a time and passes it on to both, while changes made in the controls
 * arrive in OnCtrlChanged, which updates the value and then tells the owner.
 */
#include "timeline/GrobTimeSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"

namespace velmor {

namespace {

constexpr int32_t kButtonWidth = 20;
constexpr int32_t kEditWidth = 48;
constexpr int32_t kEditHeight = 20;
constexpr int32_t kSliderLeft = 24;
constexpr int32_t kSliderRight = 52;

// Milliseconds rounded down to a multiple of unit after adding half of it, as the
// menu's rounding does (integer division, so negative values round towards zero).
double RoundMs(double seconds, int64_t unit)
{
    const int64_t ms = int64_t(std::llround(seconds * 1000.0));
    // 1.25 s with a unit of 100 gives (1250 + 50) / 100 = 13, so 1.3 s.
    return double((ms + unit / 2) / unit * unit) / 1000.0;
}

}  // namespace

CGrobTimeSlider::CGrobTimeSlider(CGrob* parent, int32_t iconId, CGrobTimeSliderListener* owner, int32_t ownerValue1,
                                 int32_t ownerValue2)
    : CGrob(parent, true),
      m_owner(owner),
      m_ownerValues{ownerValue1, ownerValue2},
      m_button(this, this),
      m_slider(this, true, false, this),
      m_edit(this, this)
{
    m_button.SetIcon(CPointV(16, 16), iconId);
    m_slider.SetRange(0.0f, 1.0f);
    m_slider.SetStep(0.001f);
    m_edit.SetFilter(CStr(u"1234567890.-"));
    m_edit.SetMaxLength(6);
    UpdateText();
}

void CGrobTimeSlider::SetRange(double maximum, double minimum)
{
    m_maximum = maximum;
    m_minimum = minimum;
    const double span = (maximum - minimum) * 1000.0;
    // A range of 0..10 s gives 1 / 10000, one millisecond of the slider's 0..1. An empty or
    // reversed range keeps the old step, which avoids a division by zero.
    if (span > 0.0) m_slider.SetStep(float(1.0 / span));
    UpdateText();
}

void CGrobTimeSlider::SetValue(double seconds)
{
    if (std::isnan(seconds)) seconds = m_minimum;
    // In a reversed range the minimum wins; std::clamp would be undefined there.
    m_value = std::max(m_minimum, std::min(seconds, m_maximum));
    const double span = m_maximum - m_minimum;
    const double fraction = span > 0.0 ? (m_value - m_minimum) / span : 0.0;
    // The slider stores single precision, so tiny differences are rounding and cause no redraw.
    // Over 0..10 s the threshold is 1 ms; m_value keeps the exact time either way.
    if (std::fabs(fraction - double(m_slider.GetValue())) > 0.0001) {
        m_slider.SetValue(float(std::clamp(fraction, 0.0, 1.0)));
        m_slider.InvalidateAll();
    }
    UpdateText();
}

void CGrobTimeSlider::UpdateText()
{
    CStr text;
    text.Format(u"%2.3f", m_value);
    m_edit.SetText(text);
}

double CGrobTimeSlider::ParseEdit() const
{
    // strtod stops at the first character it can't use, so "1-2" reads as 1, and a text without a
    // number reads as 0.
    const std::string text = m_edit.GetText().ToUtf8();
    // Through single precision, as the typed value is read.
    return double(float(std::strtod(text.c_str(), nullptr)));
}

void CGrobTimeSlider::OnEditChanged()
{
    // Without a pending change the text is just m_value rounded to three decimals, and reading it
    // back would lose precision.
    if (!m_edit.TakePendingChange()) return;
    SetValue(ParseEdit());
}

void CGrobTimeSlider::Enable(bool enable)
{
    CGrob::Enable(enable);
    m_slider.Enable(enable);
    m_edit.Enable(enable);
    m_button.Enable(enable);
}

void CGrobTimeSlider::SetHelpPrompt(int32_t promptId)
{
    SetPromptId(promptId);
    m_button.SetPromptId(promptId);
    m_slider.SetPromptId(promptId);
    m_edit.SetPromptId(promptId);
}

void CGrobTimeSlider::BuildSliderMenu(CPopupMenu& menu) const
{
    menu.AppendItem(kCmdCenter, u"Center");
    menu.AppendSeparator();
    menu.AppendItem(kCmdNearestSecond, u"Nearest second");
    menu.AppendItem(kCmdNearest100Ms, u"Nearest 100 milliseconds");
    menu.AppendItem(kCmdNearest10Ms, u"Nearest 10 milliseconds");
}

void CGrobTimeSlider::RunMenuCommand(int32_t command)
{
    switch (command) {
    case kCmdCenter: SetValue(m_minimum + (m_maximum - m_minimum) * 0.5); break;
    case kCmdNearestSecond: SetValue(RoundMs(m_value, 1000)); break;
    case kCmdNearest100Ms: SetValue(RoundMs(m_value, 100)); break;
    case kCmdNearest10Ms: SetValue(RoundMs(m_value, 10)); break;
    default: break;
    }
}

void CGrobTimeSlider::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    m_button.SetPlacement(CRectV(rect.left, rect.top, rect.left + kButtonWidth, rect.bottom));
    // The edit is at most 20 pixels high and centred: in a row of 30 it starts 5 below the top.
    const int32_t height = std::min(kEditHeight, std::max(rect.bottom - rect.top, 0));
    const int32_t top = rect.top + (rect.bottom - rect.top - height) / 2;
    m_edit.SetPlacement(CRectV(rect.right - kEditWidth, top, rect.right, top + height));
    // In a row narrower than 76 pixels (24 + 52) the slider shrinks to zero width instead of
    // turning inside out.
    m_slider.SetPlacement(CRectV(rect.left + kSliderLeft, rect.top, std::max(rect.left + kSliderLeft, rect.right - kSliderRight),
                                 rect.bottom));
}

void CGrobTimeSlider::OnCtrlChanged(CGrob* control)
{
    if (control == &m_slider) {
        // The reverse of the fraction in SetValue: 0.25 in a range of 2..6 is 3. Going round
        // SetValue leaves the slider where the user put it.
        m_value = (m_maximum - m_minimum) * double(m_slider.GetValue()) + m_minimum;
        UpdateText();
    } else if (control == &m_edit) {
        // Taken here so that a later OnEditChanged doesn't apply the same text again. SetValue
        // then rewrites the edit, so a typed time outside the range shows as clamped.
        m_edit.TakePendingChange();
        SetValue(ParseEdit());
    } else {
        return;
    }
    if (m_owner) m_owner->OnTimeSliderChanged(this);
}

int32_t CGrobTimeSlider::OnCtrlTooltip(CGrob* control, CStr& tooltip)
{
    if (control == &m_slider) tooltip.Format(u"%2.3f", m_value);
    return 0;
}

void CGrobTimeSlider::OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event)
{
    CGrobHostWindow* window = GetWindow();
    if (control != &m_slider || !window) return;
    CPopupMenu menu;
    BuildSliderMenu(menu);
    if (const int32_t command = menu.TrackFor(this, event.screenPoint)) RunMenuCommand(command);
}

}  // namespace velmor
