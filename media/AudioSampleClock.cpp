#include "media/AudioSampleClock.h"

#include <cmath>
#include <cstdlib>

#include "media/AudioBuffer.h"

namespace velmor {

void CAudioSampleClock::Place(CAudioBuffer& block, int64_t grid)
{
    const int32_t rate = block.GetFrameRate();
    const int32_t frames = block.GetValidFrames();
    if (rate <= 0 || frames <= 0) return;
    const double at = block.GetStartTime() * rate;
    // A time stamp is within half a tick of the truth; one sample more for the rounding here.
    const double slack = m_tick * rate / 2 + 1.0;
    if (m_next < 0 || std::fabs(double(m_next) - at) > slack) {
        const int64_t g = grid > 0 ? grid : frames;
        const int64_t snapped = std::llround(at / double(g)) * g;
        m_next = std::fabs(double(snapped) - at) <= slack ? snapped : std::llround(at);
    }
    block.SetStartTime(double(m_next) / rate);
    m_next += frames;
    block.SetEndTime(double(m_next) / rate);
}

}  // namespace velmor
