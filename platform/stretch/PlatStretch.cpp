#include "platform/stretch/PlatStretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <vector>

namespace velmor {

using RubberBand::RubberBandStretcher;

struct CPlatStretch::Impl {
    std::unique_ptr<RubberBandStretcher> stretcher;
    // Silence for the lead-in and a sink for the delayed output, one block per channel.
    std::vector<std::vector<float>> scratch;
    std::vector<float*> scratchPtrs;
};

CPlatStretch::CPlatStretch() = default;
CPlatStretch::~CPlatStretch() = default;

bool CPlatStretch::Create(int32_t channels, double sampleRate)
{
    m_impl.reset();
    if (channels < 1 || channels > 32 || !(sampleRate >= 8000.0 && sampleRate <= 192000.0)) return false;
    auto impl = std::make_unique<Impl>();
    try {
        impl->stretcher = std::make_unique<RubberBandStretcher>(
            size_t(sampleRate), size_t(channels),
            RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionPitchHighSpeed);
        impl->stretcher->setMaxProcessSize(size_t(kMaxBlock));
        impl->scratch.assign(size_t(channels), std::vector<float>(size_t(kMaxBlock), 0.0f));
        for (auto& plane : impl->scratch) impl->scratchPtrs.push_back(plane.data());
    } catch (...) {
        return false;
    }
    m_impl = std::move(impl);
    m_channels = channels;
    m_primed = false;
    m_drop = 0;
    m_consistent = false;
    return true;
}

void CPlatStretch::Reset()
{
    if (!m_impl) return;
    m_impl->stretcher->reset();
    m_primed = false;
    m_drop = 0;
    // Nothing before the reset is heard with what follows it: the cheaper method may
    // return until the pitch moves again.
    if (m_consistent) {
        m_impl->stretcher->setPitchOption(RubberBandStretcher::OptionPitchHighSpeed);
        m_consistent = false;
    }
}

void CPlatStretch::SetParams(double timeRatio, double pitch)
{
    if (!m_impl) return;
    // The consistent pitch method resamples every block, a fifth of the work at an
    // unchanged pitch; it is needed only once the pitch moves, and then stays until the
    // next reset, as leaving it mid-stream would be heard.
    if (pitch != 1.0 && !m_consistent) {
        m_impl->stretcher->setPitchOption(RubberBandStretcher::OptionPitchHighConsistency);
        m_consistent = true;
    }
    m_impl->stretcher->setTimeRatio(timeRatio);
    m_impl->stretcher->setPitchScale(pitch);
}

int32_t CPlatStretch::GetFramesWanted() const
{
    return m_impl ? int32_t(std::min<size_t>(m_impl->stretcher->getSamplesRequired(), 1u << 20)) : 0;
}

void CPlatStretch::Prime()
{
    // Real-time stretching starts with the analysis window half empty: a lead-in of
    // silence and dropping the output it delays put the first input frame at the first
    // output frame. Both depend on the ratios, which are set by now.
    m_primed = true;
    RubberBandStretcher& s = *m_impl->stretcher;
    auto pad = int64_t(s.getPreferredStartPad());
    m_drop = int64_t(s.getStartDelay());
    for (auto& plane : m_impl->scratch) std::fill(plane.begin(), plane.end(), 0.0f);
    while (pad > 0) {
        const auto n = int32_t(std::min<int64_t>(pad, kMaxBlock));
        s.process(m_impl->scratchPtrs.data(), size_t(n), false);
        pad -= n;
    }
}

int32_t CPlatStretch::PutInput(const float* const* channels, int32_t frames)
{
    if (!m_impl || frames < 0 || (frames > 0 && !channels)) return -1;
    if (!m_primed) Prime();
    const float* at[32];
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, kMaxBlock);
        for (int32_t c = 0; c < m_channels; ++c) at[c] = channels[c] + done;
        m_impl->stretcher->process(at, size_t(n), false);
        done += n;
    }
    return 0;
}

int32_t CPlatStretch::GetOutput(float* const* channels, int32_t room)
{
    if (!m_impl || room <= 0 || !channels) return 0;
    RubberBandStretcher& s = *m_impl->stretcher;
    while (m_drop > 0) {
        const int available = s.available();
        if (available <= 0) return 0;
        const auto n = int32_t(std::min<int64_t>({m_drop, available, kMaxBlock}));
        s.retrieve(m_impl->scratchPtrs.data(), size_t(n));
        m_drop -= n;
    }
    const int available = s.available();
    if (available <= 0) return 0;
    return int32_t(s.retrieve(channels, size_t(std::min(room, available))));
}

}  // namespace velmor
