// CGrobPowerMeter: a fader with two level bars along it: a mix's master volume or
// brightness, with the level of the audio the mix plays.
#pragma once

#include <cstdint>

#include "toolkit/GrobRangeSlider.h"

namespace velmor {

class CTimeline;

class CGrobPowerMeter : public CGrobRangeSlider {
public:
    static constexpr float kMaxLow = 100.0f;
    static constexpr float kMaxHigh = 2000.0f;

    CGrobPowerMeter(CGrob* parent, CGrobCtrlListener* listener);

    // The fader's top, clamped to 100..2000; ignored within 0.01 of the current one.
    void SetMax(float maximum);
    // Clamped to 0..the top; ignored within 0.01 of the current value.
    void SetValue(float value);
    // Puts the thumb where the value lies after a change of size or range.
    void UpdateThumb();
    // The bars from the mix's output level meter; both fall to 0 without one.
    void SetLevelsFromAudio(CTimeline& mix);
    // Each clamped to 0..1.
    void SetLevels(float left, float right);
    float GetLevel(int32_t channel) const { return channel == 0 ? m_levels[0] : m_levels[1]; }

    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    float m_levels[2] = {0.0f, 0.0f};
};

}  // namespace velmor
