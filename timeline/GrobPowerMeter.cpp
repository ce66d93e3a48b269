/*
 * A range slider that also paints two level bars over itself. Levels come from the mix's meter
 * through SetLevelsFromAudio, are clamped and stored by SetLevels, and are read back by Paint. The
 * fader's value and top are kept by the base class; changes to either end in UpdateThumb, which
 * lays the thumb out again and repaints.
 */
#include "timeline/GrobPowerMeter.h"

#include <algorithm>
#include <cmath>

#include "analysis/LevelMeter.h"
#include "engine/Timeline.h"
#include "foundation/RefObject.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

constexpr int32_t kBarColour = 226;
constexpr int32_t kBarHeight = 2;

}  // namespace

CGrobPowerMeter::CGrobPowerMeter(CGrob* parent, CGrobCtrlListener* listener)
    : CGrobRangeSlider(parent, true, false, listener)
{
    CGrobRangeSlider::SetRange(0.0f, 200.0f);
}

void CGrobPowerMeter::SetMax(float maximum)
{
    // The clamp comes before the comparison, so asking for 50 while the top is 100 counts as no
    // change.
    maximum = std::clamp(maximum, kMaxLow, kMaxHigh);
    if (std::fabs(maximum - GetMaximum()) <= 0.01f) return;
    SetRange(0.0f, maximum);
    // A lower top pulls the value down with it: with the value at 150 and the top going from 200
    // to 100, the value becomes 100.
    if (GetValue() > maximum) CGrobRangeSlider::SetValue(maximum);
    UpdateThumb();
}

void CGrobPowerMeter::SetValue(float value)
{
    value = std::clamp(value, 0.0f, GetMaximum());
    if (std::fabs(value - GetValue()) <= 0.01f) return;
    CGrobRangeSlider::SetValue(value);
    UpdateThumb();
}

void CGrobPowerMeter::UpdateThumb()
{
    // Placing the slider on its own rectangle again makes the base class work out the thumb anew.
    // Before the first placement there is no rectangle to reuse.
    if (IsPlaced()) CGrobRangeSlider::SetPlacement(GetRect());
    InvalidateAll();
}

void CGrobPowerMeter::SetLevels(float left, float right)
{
    left = std::clamp(left, 0.0f, 1.0f);
    right = std::clamp(right, 0.0f, 1.0f);
    if (left == m_levels[0] && right == m_levels[1]) return;
    m_levels[0] = left;
    m_levels[1] = right;
    InvalidateAll();
}

void CGrobPowerMeter::SetLevelsFromAudio(CTimeline& mix)
{
    CLevelMeter* meter = mix.GetLevelMeter();
    if (!meter) {
        SetLevels(0.0f, 0.0f);
        return;
    }
    float levels[2] = {0.0f, 0.0f};
    // The buffer holds two values, so no more than two channels are read; a mono meter then has
    // its one level copied to the second bar.
    meter->ReadOldest(levels, std::min(2, meter->GetChannels()));
    if (meter->GetChannels() == 1) levels[1] = levels[0];
    // GetLevelMeter hands over a reference that has to be given back here.
    RefPtr_Release(meter);
    SetLevels(levels[0], levels[1]);
}

void CGrobPowerMeter::Paint(CDrawDC& dc, const CRectV& clip)
{
    CGrobRangeSlider::Paint(dc, clip);
    const CRectV& r = GetRect();
    const DrawColour colour = GIDX_GetColour(kBarColour);
    for (int32_t channel = 0; channel < 2; ++channel) {
        const int32_t top = channel == 0 ? r.top : r.bottom - kBarHeight;
        // The width is cut to whole pixels: level 0.5 on a 151 pixel slider gives 75. A bar of no
        // width is skipped.
        const int32_t width = int32_t(float(r.Width()) * m_levels[channel]);
        CRectV bar(r.left, top, r.left + width, top + kBarHeight), meet;
        if (width > 0 && meet.IntersectionOf(bar, clip)) Draw_FillRect(colour, dc, meet);
    }
}

}  // namespace velmor
