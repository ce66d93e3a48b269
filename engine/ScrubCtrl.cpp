// CScrubCtrl: the target and the speed law of scrub mode.
#include "engine/ScrubCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/Timeline.h"

namespace velmor {

namespace {
constexpr double kMaxTime = 28800.0;
}

CScrubCtrl::CScrubCtrl(CTimeline* owner) : m_owner(owner)
{
    m_target = owner->GetPlayPosition();
    const bool playing = owner->IsPlaying() != 0;
    m_lower = owner->GetPlayStart(playing);
    m_upper = std::max(m_lower, owner->GetPlayEnd(playing));
}

void CScrubCtrl::MoveTarget(int32_t n)
{
    CCritLock lock(m_lock);
    // A distance of columns, not the time of a column: that would add the mix start.
    const double step = std::clamp(std::abs(double(n)) * m_owner->GetTimeScale(), 0.0, kMaxTime);
    m_target = n < 0 ? m_target - step : m_target + step;
    m_target = std::clamp(m_target, m_lower, m_upper);
}

float CScrubCtrl::SpeedForDistance(double distance)
{
    float speed = float(kGain * distance);
    if (std::fabs(speed) < kHold) return 0.0f;
    const float magnitude = std::clamp(std::fabs(speed), kMinSpeed, kMaxSpeed);
    return speed < 0.0f ? -magnitude : magnitude;
}

float CScrubCtrl::GetSpeed()
{
    const double position = m_owner->GetPlayPosition();
    CCritLock lock(m_lock);
    const double error = m_target - position;
    m_accumulatedError += error;
    m_previousError = error;
    m_speed = SpeedForDistance(error);
    return m_speed;
}

double CScrubCtrl::GetTarget()
{
    CCritLock lock(m_lock);
    return m_target;
}

}  // namespace velmor
