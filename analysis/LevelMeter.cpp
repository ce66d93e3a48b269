/*
 * Sums the squares of incoming samples per channel, turns each full block into RMS levels and
 * appends them to a ring, whose oldest entry is the one read. Data runs from AddBuffer or
 * AddSamples through AddPlanes and Append to WriteEntry. Writers exclude each other with a spin
 * flag; the reader takes no lock but repeats its read when an entry's sequence number shows a
 * rewrite. The accumulators belong to the one producer thread.
 */
#include "analysis/LevelMeter.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "media/AudioBuffer.h"

namespace velmor {

// Each field is initialised from those declared before it, so their order in the class matters. A
// delay of 4800 gives 2 entries in 3 slots, 5000 gives 3 in 4, and 900 gives 1 in 2.
CLevelMeter::CLevelMeter(int32_t channels, int32_t sampleRate, int32_t delay)
    : m_channels(std::clamp(channels, 1, kMaxChannels)),
      m_sampleRate(sampleRate),
      m_delay(std::max(delay, 0)),
      m_length(std::max(m_delay / kBlockSamples + (m_delay % kBlockSamples >= kBlockSamples / 2 ? 1 : 0), 1)),
      m_slots(m_length + 1),
      m_ring(new Entry[size_t(m_slots)])
{
    for (int32_t i = 0; i < m_slots; ++i)
        for (auto& level : m_ring[size_t(i)].levels) level.store(0.0f, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

CLevelMeter::~CLevelMeter() = default;

void CLevelMeter::TakeWriter() const
{
    // The acquire pairs with the release in DropWriter, so a writer sees the previous one's
    // sequence numbers and WriteEntry can load them relaxed.
    while (m_writing.exchange(true, std::memory_order_acquire)) {
    }
}

void CLevelMeter::DropWriter() const { m_writing.store(false, std::memory_order_release); }

void CLevelMeter::WriteEntry(Entry& entry, const float* levels)
{
    // Odd while the levels change; a reader that sees the number move reads again.
    const uint32_t seq = entry.seq.load(std::memory_order_relaxed);
    entry.seq.store(seq + 1, std::memory_order_relaxed);
    // Keeps the new levels from being seen before the odd number; pairs with the acquire fence in
    // ReadOldest.
    std::atomic_thread_fence(std::memory_order_release);
    for (int32_t c = 0; c < kMaxChannels; ++c)
        entry.levels[c].store(c < m_channels ? levels[c] : 0.0f, std::memory_order_relaxed);
    entry.seq.store(seq + 2, std::memory_order_release);
}

void CLevelMeter::Append(const float* levels)
{
    TakeWriter();
    // The spare slot behind the newest entry is filled first; only then does the oldest
    // entry move on, so a reader always finds a whole entry.
    const uint32_t oldest = m_oldest.load(std::memory_order_relaxed);
    // With 3 entries in 4 slots and oldest at 2, this fills slot 1 and oldest moves to 3; slot 2
    // is then the spare.
    WriteEntry(m_ring[(oldest + uint32_t(m_length)) % uint32_t(m_slots)], levels);
    m_oldest.store((oldest + 1) % uint32_t(m_slots), std::memory_order_release);
    DropWriter();
}

void CLevelMeter::Clear()
{
    // The producer's sums are plain fields, so this thread leaves them alone and only raises a
    // count that AddPlanes compares.
    m_clears.fetch_add(1, std::memory_order_release);
    const float zeros[kMaxChannels] = {};
    TakeWriter();
    for (int32_t i = 0; i < m_slots; ++i) WriteEntry(m_ring[size_t(i)], zeros);
    DropWriter();
}

void CLevelMeter::AddPlanes(const float* const* planes, int32_t channels, int32_t frameCount)
{
    const uint32_t clears = m_clears.load(std::memory_order_acquire);
    if (clears != m_seenClears) {
        m_seenClears = clears;
        std::fill(std::begin(m_sums), std::end(m_sums), 0.0);
        std::fill(std::begin(m_current), std::end(m_current), 0.0f);
        m_count = 0;
    }
    if (!planes || frameCount <= 0) return;
    // Every channel gets the same frames, so all complete their block together and each
    // entry holds the levels of one block.
    for (int32_t done = 0; done < frameCount;) {
        // With 1500 frames carried over, a call with 3000 takes 500, 2000 and 500: two entries,
        // and 500 carried on.
        const int32_t n = std::min(frameCount - done, kBlockSamples - m_count);
        for (int32_t c = 0; c < m_channels; ++c) {
            // A missing channel adds nothing while the count still runs, so a block it misses
            // entirely gives it level 0.
            const float* in = c < channels && planes[c] ? planes[c] + done : nullptr;
            if (!in) continue;
            double sum = 0.0;
            for (int32_t i = 0; i < n; ++i) sum += double(in[i] * in[i]);
            m_sums[c] += sum;
        }
        m_count += n;
        done += n;
        if (m_count == kBlockSamples) {
            for (int32_t c = 0; c < m_channels; ++c) {
                // A steady 0.5 sums to 500 over the block; 500 / 2000 = 0.25, whose root is 0.5.
                m_current[c] = float(std::sqrt(m_sums[c] / kBlockSamples));
                m_sums[c] = 0.0;
            }
            m_count = 0;
            Append(m_current);
        }
    }
}

void CLevelMeter::AddSamples(const CAudioBuffer& buffer, int32_t firstFrame, int32_t frameCount)
{
    if (buffer.GetLayout() != kLayoutPlanarFloat || !buffer.GetStorage() || firstFrame < 0) return;
    frameCount = std::min(frameCount, buffer.GetCapacity() - firstFrame);
    const float* planes[kMaxChannels] = {};
    const int32_t channels = std::min(buffer.GetChannels(), kMaxChannels);
    for (int32_t c = 0; c < channels; ++c) planes[c] = buffer.GetPlaneFloat(c) + firstFrame;
    AddPlanes(planes, channels, frameCount);
}

void CLevelMeter::AddBuffer(const CAudioBuffer& buffer)
{
    AddSamples(buffer, buffer.GetStartFrame(), buffer.GetValidFrames());
}

void CLevelMeter::ReadOldest(float* levels, int32_t count) const
{
    count = std::clamp(count, 0, kMaxChannels);
    for (;;) {
        // Loaded again on each try, so a retry follows the ring when it has moved on.
        const Entry& entry = m_ring[m_oldest.load(std::memory_order_acquire)];
        const uint32_t before = entry.seq.load(std::memory_order_acquire);
        if (before & 1u) {
            std::this_thread::yield();
            continue;
        }
        for (int32_t c = 0; c < count; ++c) levels[c] = entry.levels[c].load(std::memory_order_relaxed);
        // The levels must be read before the second look at seq, or a rewrite could go unnoticed.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (entry.seq.load(std::memory_order_relaxed) == before) return;
    }
}

float CLevelMeter::GetLevel(int32_t channel) const
{
    if (channel < 0 || channel >= m_channels) return 0.0f;
    float levels[kMaxChannels];
    ReadOldest(levels, channel + 1);
    // A level of 0.5 gives 120.
    return levels[channel] * kLevelScale;
}

}  // namespace velmor
