/*
 * Lets a one-thumb slider be pushed off its middle and springs it back. The slider reports to
 * OnCtrlChanged, which hands the owner the change since the last report; CTrack calls Recentre
 * after a release or a handled key, and OnTick does so while nothing holds the capture.
 */
#include "toolkit/GrobShuttleSlider.h"

#include <algorithm>
#include <cmath>

#include "toolkit/GrobButton.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

constexpr float kCentreTolerance = 0.0001f;
constexpr DrawColour kOutline = 0x999999;
constexpr DrawColour kFaceTop = 0xFFFFFF;
constexpr DrawColour kFaceBottom = 0xAFAFAF;
constexpr int32_t kCornerPercent = 30;

}  // namespace

// The slider with the spring: after the button is let go, or a key moved the thumb, it
// goes back to the middle.
class CGrobShuttleSlider::CTrack : public CGrobRangeSlider {
public:
    CTrack(CGrobShuttleSlider* shuttle) : CGrobRangeSlider(shuttle, true, false, shuttle), m_shuttle(shuttle) {}

    void OnLButtonUp(CGrobMouseEvent& event) override
    {
        CGrobRangeSlider::OnLButtonUp(event);
        m_shuttle->Recentre();
    }
    bool OnKeyDown(CGrobKeyEvent& event) override
    {
        // A key that the base did not handle has not moved the thumb, so it is passed on without
        // recentring.
        if (!CGrobRangeSlider::OnKeyDown(event)) return false;
        m_shuttle->Recentre();
        return true;
    }

private:
    CGrobShuttleSlider* m_shuttle;
};

CGrobShuttleSlider::CGrobShuttleSlider(CGrob* parent, CGrobShuttleListener* owner) : CGrob(parent, true), m_owner(owner)
{
    m_button = std::make_unique<CGrobButton>(this, static_cast<CGrobButtonListener*>(this));
    m_button->SetIcon(CPointV(16, 16), kLabelIcon);
    m_button->Enable(false);
    m_button->SetPromptFromParent(true);
    m_slider = std::make_unique<CTrack>(this);
    m_slider->SetRange(-1.0f, 1.0f);
    m_slider->SetValue(0.0f);
    m_slider->SetPromptFromParent(true);
}

// Defined here, where CTrack and CGrobButton are complete types, as the unique_ptr members need
// for deleting them.
CGrobShuttleSlider::~CGrobShuttleSlider() = default;

CGrobRangeSlider& CGrobShuttleSlider::GetSlider() { return *m_slider; }

void CGrobShuttleSlider::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    if (m_button->IsVisible()) {
        // In a rect narrower than the button, the button takes what there is and the slider gets
        // an empty width, not a negative one.
        const int32_t split = std::min(rect.left + kButtonWidth, rect.right);
        m_button->SetPlacement(CRectV(rect.left, rect.top, split, rect.bottom));
        m_slider->SetPlacement(CRectV(split, rect.top, std::max(split, rect.right - kRightGap), rect.bottom));
    } else {
        const int32_t left = rect.left + kBareGap;
        m_slider->SetPlacement(CRectV(left, rect.top, std::max(left, rect.right - kBareGap), rect.bottom));
    }
}

void CGrobShuttleSlider::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& r = GetRect();
    if (r.IsEmpty()) return;
    CRectV inside(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
    if (!inside.IsEmpty()) Draw_GradientRect(inside, dc, clip, kFaceTop, kFaceBottom, kGradientVertical);
    Gdip_DrawRoundRect(dc, r, 1.0f, kOutline, kCornerPercent);
}

void CGrobShuttleSlider::OnTick(const CGrobTickInfo& /*tick*/)
{
    if (!IsAnyCapture()) Recentre();
}

void CGrobShuttleSlider::Recentre()
{
    // Already in the middle: without this test each idle tick would repaint the slider.
    if (std::fabs(m_slider->GetValue()) < kCentreTolerance) return;
    m_slider->SetValue(std::clamp(0.0f, m_slider->GetMinimum(), m_slider->GetMaximum()));
    m_slider->InvalidateAll();
    // The next push is measured from the middle. After a push to 0.4 and the return, a push to 0.3
    // reports +0.3 and not -0.1.
    m_lastReported = 0.0f;
}

void CGrobShuttleSlider::OnCtrlChanged(CGrob* /*control*/)
{
    const float value = m_slider->GetValue();
    // Moving from 0 to 0.2 and on to 0.5 reports 0.2 and then 0.3.
    const float delta = value - m_lastReported;
    m_lastReported = value;
    if (m_owner) m_owner->OnShuttleChanged(this, delta);
}

int32_t CGrobShuttleSlider::OnCtrlTooltip(CGrob* /*control*/, CStr& tooltip)
{
    tooltip = GetText().IsEmpty() ? GetTooltipText() : GetText();
    return 1;
}

}  // namespace velmor
