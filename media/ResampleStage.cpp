/*
 * Turns blocks of samples at one rate into blocks at another by walking a fractional phase over
 * the input. The phase is the distance from the earlier sample of the current pair to the later: 0
 * gives the first, 1 the second. Process starts with the pair formed by the carried m_last and the
 * block's first sample, then moves through the block, and leaves the phase and m_last for the next
 * call. Blocks must therefore be fed in order, with Reset at a jump.
 */
#include "media/ResampleStage.h"

#include <algorithm>

#include "media/AudioBuffer.h"

namespace velmor {

CResampleStage::CResampleStage(int32_t channels, CAudioBuffer* output)
    : m_channels(std::clamp(channels, 1, kAudioMaxChannels)), m_output(output), m_last(size_t(m_channels), 0.0f)
{
    Reset(0);
}

void CResampleStage::Reset(int32_t position)
{
    m_sourcePosition = position;
    m_rate = 1.0f;
    // At phase 1 the first output is exactly the first input sample, so the zeros in m_last are
    // not mixed in.
    m_phase = 1.0f;
    std::fill(m_last.begin(), m_last.end(), 0.0f);
}

int32_t CResampleStage::SetRate(float rate)
{
    // Only NaN differs from itself; std::clamp would let it through and spoil the phase for good.
    m_rate = (rate == rate) ? std::clamp(rate, 0.1f, 10.0f) : 1.0f;
    return 2048;
}

bool CResampleStage::Process(const CAudioBuffer& source, bool reverse, CAudioBuffer& destination)
{
    destination.SetRange(0, 0);
    destination.SetStartTime(0.0);
    destination.SetEndTime(0.0);
    const int32_t a = source.GetValidFrames();
    if (a <= 0 || source.GetLayout() != kLayoutPlanarFloat || destination.GetLayout() != kLayoutPlanarFloat)
        return false;
    // The smallest count keeps the pointer arrays, m_last and both buffers' planes within bounds.
    const int32_t channels = std::min({m_channels, source.GetChannels(), destination.GetChannels()});
    const int32_t room = destination.GetCapacity();
    const int32_t first = source.GetStartFrame();
    float* out[kAudioMaxChannels];
    const float* in[kAudioMaxChannels];
    for (int32_t c = 0; c < channels; ++c) {
        out[c] = destination.GetPlaneFloat(c);
        in[c] = source.GetPlaneFloat(c) + first;
    }
    int32_t written = 0;
    // Output samples that fall between the previous block's last sample and this one's first.
    while (m_phase <= 1.0f) {
        if (written < room)
            for (int32_t c = 0; c < channels; ++c)
                out[c][written] = in[c][0] * m_phase + m_last[size_t(c)] * (1.0f - m_phase);
        ++written;
        m_phase += m_rate;
    }
    // From here the phase is measured from the block's first sample. With 4 frames at rate 1 it
    // goes from 2 to 1, and the loop below outputs samples 1, 2 and 3.
    m_phase -= 1.0f;
    int32_t idx = 0;
    for (;;) {
        bool done = false;
        while (m_phase > 1.0f) {
            m_phase -= 1.0f;
            if (++idx >= a - 1) {
                done = true;
                break;
            }
        }
        if (done || idx >= a - 1) break;
        if (written < room)
            for (int32_t c = 0; c < channels; ++c)
                out[c][written] = in[c][idx] * (1.0f - m_phase) + in[c][idx + 1] * m_phase;
        ++written;
        m_phase += m_rate;
    }
    for (int32_t c = 0; c < channels; ++c) m_last[size_t(c)] = in[c][a - 1];
    destination.SetRange(0, std::min(written, room));
    m_sourcePosition += reverse ? -a : a;
    return true;
}

bool CResampleStage::ProcessInto(const CAudioBuffer& source, bool reverse)
{
    return m_output && Process(source, reverse, *m_output);
}

}  // namespace velmor
