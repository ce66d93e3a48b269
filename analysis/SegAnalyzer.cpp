/*
 * Mixes incoming audio to mono, gathers it in hops of 512 samples and keeps one pitch period per
 * hop. Nothing is marked while audio arrives: EndInput closes the stream, walks it from the start,
 * takes the period measured nearest each position and writes the marks to the store. The store is
 * borrowed from the caller, so it must live until EndInput has returned.
 */
#include "analysis/SegAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "analysis/SegMarkStore.h"
#include "platform/beat/PlatPitch.h"

namespace velmor {
namespace {

constexpr int32_t kPitchWindow = 2048;
constexpr int32_t kPitchHop = 512;
constexpr int32_t kFailed = 1;

}  // namespace

CSegAnalyzer::~CSegAnalyzer() = default;

int32_t CSegAnalyzer::Create(std::unique_ptr<CSegAnalyzer>& out, CSegMarkStore* store, float sampleRate,
                             int32_t blockSize, int32_t channels)
{
    out.reset();
    // The range test is negated so that a NaN sample rate is refused too.
    if (!store || !(sampleRate >= 8000.0f && sampleRate <= 384000.0f) || blockSize < 1 || channels < 1 || channels > 2)
        return kFailed;
    std::unique_ptr<CSegAnalyzer> analyzer(new CSegAnalyzer);
    analyzer->m_pitch = std::make_unique<CPlatPitch>();
    if (!analyzer->m_pitch->Create(int32_t(sampleRate), kPitchWindow, kPitchHop)) return kFailed;
    analyzer->m_store = store;
    analyzer->m_blockSize = blockSize;
    analyzer->m_channels = channels;
    analyzer->m_hop.assign(kPitchHop, 0.0f);
    analyzer->m_sampleRate = sampleRate;
    out = std::move(analyzer);
    return 0;
}

int32_t CSegAnalyzer::Process(const float* const* channels, int32_t frames)
{
    if (m_ended || !channels || frames < 1 || frames > m_blockSize) return kFailed;
    for (int32_t i = 0; i < frames; ++i) {
        float v = channels[0][i];
        if (m_channels > 1) v = 0.5f * (v + channels[1][i]);
        // NaN and infinite samples become silence before they reach the pitch detector. A partly
        // filled hop carries over to the next call.
        m_hop[size_t(m_hopFill++)] = std::isfinite(v) ? v : 0.0f;
        if (m_hopFill == kPitchHop) Detect();
    }
    m_frames += frames;
    return 0;
}

void CSegAnalyzer::Detect()
{
    const float hz = m_pitch->Detect(m_hop.data());
    m_periods.push_back(hz > 0.0f ? m_sampleRate / hz : 0.0f);
    m_hopFill = 0;
}

void CSegAnalyzer::EndInput()
{
    if (m_ended) return;
    m_ended = true;
    if (m_hopFill > 0) {
        std::fill(m_hop.begin() + m_hopFill, m_hop.end(), 0.0f);
        Detect();
    }
    const auto hops = int64_t(m_periods.size());
    const int64_t lastHop = std::max<int64_t>(hops - 1, 0);
    // Hop 3 is the first whose 2048-sample window is full; a shorter stream falls back to its last
    // hop.
    const int64_t firstFull = std::min<int64_t>(kPitchWindow / kPitchHop - 1, lastHop);
    int64_t pos = 0;
    // m_frames leaves out the zero padding of the last hop, so each mark starts inside real audio.
    while (pos < m_frames && pos <= INT32_MAX) {
        // The hop whose window is centred nearest the mark; near the start, the first
        // window that is all audio.
        const int64_t hop =
            std::clamp<int64_t>((pos + kPitchWindow / 2 + kPitchHop / 2) / kPitchHop - 1, firstFull, lastHop);
        // At pos 10000 the hop is 11280 / 512 - 1 = 21, whose window is centred on 10240.
        const double period = hops > 0 ? m_periods[size_t(hop)] : 0.0;
        if (period >= 1.0 && period <= kMaxLength) {
            // A whole number of periods near the default length, within the cap.
            double count = std::max(1.0, std::round(kDefaultLength / period));
            while (count > 1 && count * period > kMaxLength) --count;
            // A period of 300 gives round(1.67) = 2 periods and length 600; a period of 2000 gives
            // one.
            const auto length = int32_t(std::lround(count * period));
            m_store->Add(int32_t(pos), length);
            pos += length;
        } else {
            m_store->Add(int32_t(pos), -1);
            pos += kDefaultLength;
        }
    }
}

}  // namespace velmor
