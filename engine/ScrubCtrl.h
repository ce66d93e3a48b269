// CScrubCtrl: scrub (jog) mode of a playable timeline. The ruler drags a target along
// the mix; the audio thread plays towards it at a speed that grows with the distance.
#pragma once

#include <cstdint>

#include "foundation/CritSection.h"

namespace velmor {

class CTimeline;

class CScrubCtrl {
public:
    static constexpr float kGain = 3.0f;
    static constexpr float kHold = 0.008f;
    static constexpr float kMinSpeed = 0.1f;
    static constexpr float kMaxSpeed = 10.0f;

    explicit CScrubCtrl(CTimeline* owner);

    // Moves the target by n pixel columns of the mix (negative: backwards), kept within
    // the play range of the moment scrubbing began.
    void MoveTarget(int32_t n);
    // Signed playback speed towards the target: 3 x the distance, 0 below 0.008, else
    // 0.1..10 in magnitude.
    float GetSpeed();
    // The law alone, for a distance in seconds.
    static float SpeedForDistance(double distance);

    double GetTarget();
    double GetLowerBound() const { return m_lower; }
    double GetUpperBound() const { return m_upper; }

private:
    CCritSection m_lock;
    CTimeline* m_owner;
    double m_lower;
    double m_upper;
    double m_target;
    double m_previousError = 0.0;
    double m_accumulatedError = 0.0;
    float m_speed = 0.0f;
};

}  // namespace velmor
