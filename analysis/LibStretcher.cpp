/*
 * Changes the tempo and pitch of audio by passing a source buffer through the platform stretcher
 * into one output buffer. Create must succeed before the other calls; Reset then sets the position
 * from which Process counts source frames. Each Process call replaces the output's previous
 * contents.
 */
#include "analysis/LibStretcher.h"

#include <algorithm>

#include "media/AudioBuffer.h"

namespace velmor {

CLibStretcher::CLibStretcher(CAudioBuffer& output)
    : m_channels(std::clamp(output.GetChannels(), 1, kAudioMaxChannels)), m_output(output)
{
}

bool CLibStretcher::Create() { return m_stretch.Create(m_channels, 44100.0); }

void CLibStretcher::Reset(int32_t position)
{
    m_stretch.Reset();
    m_sourcePosition = position;
}

void CLibStretcher::SetParams(float tempo, float pitch)
{
    // A NaN differs from itself and would pass through clamp, so it becomes 1. The stretcher takes
    // a time ratio: tempo 2 gives 0.5.
    tempo = tempo == tempo ? std::clamp(tempo, 0.1f, 10.0f) : 1.0f;
    pitch = pitch == pitch ? std::clamp(pitch, 0.5f, 2.0f) : 1.0f;
    m_stretch.SetParams(1.0 / double(tempo), double(pitch));
}

bool CLibStretcher::Process(const CAudioBuffer& source, bool reverse)
{
    m_output.SetRange(0, 0);
    m_output.SetStartTime(0.0);
    m_output.SetEndTime(0.0);
    const bool usable = source.GetLayout() == kLayoutPlanarFloat && source.GetStorage() && source.GetChannels() > 0;
    const int32_t a = usable ? std::max(source.GetValidFrames(), 0) : 0;
    const float* in[kAudioMaxChannels];
    float* out[kAudioMaxChannels];
    for (int32_t c = 0; c < m_channels; ++c) {
        // A mono source feeds its single plane to each output channel.
        in[c] = usable ? source.GetPlaneFloat(std::min(c, source.GetChannels() - 1)) + source.GetStartFrame() : nullptr;
        out[c] = m_output.GetPlaneFloat(c);
    }
    // Output is taken between pieces of input so the library's own buffers stay small.
    const int32_t room = m_output.GetCapacity();
    int32_t produced = 0;
    bool accepted = true;
    int32_t done = 0;
    // The body runs once even with no input, so frames still held by the library are drained.
    do {
        const int32_t n = std::min(a - done, CPlatStretch::kMaxBlock);
        if (n > 0 && m_stretch.PutInput(in, n) != 0) {
            accepted = false;
            break;
        }
        for (int32_t c = 0; c < m_channels; ++c) {
            if (in[c]) in[c] += n;
            out[c] = m_output.GetPlaneFloat(c) + produced;
        }
        produced += m_stretch.GetOutput(out, room - produced);
        done += n;
    } while (done < a);
    m_output.SetRange(0, produced);
    m_sourcePosition += reverse ? -a : a;
    return accepted;
}

}  // namespace velmor
