// CLevelMeter: per-channel RMS levels of an audio stream in blocks of 2000 samples, kept
// in a short history whose length matches the delay between measuring and hearing. One
// producer thread adds samples; the UI thread reads the oldest entry without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/RefObject.h"

namespace velmor {

class CAudioBuffer;

class CLevelMeter : public CRefObject {
public:
    static constexpr int32_t kBlockSamples = 2000;
    static constexpr int32_t kMaxChannels = 32;
    // What GetLevel gives for a full-scale level of 1.0.
    static constexpr float kLevelScale = 240.0f;

    // History of delay / 2000 entries (half a block rounds up), at least 1, all zero.
    CLevelMeter(int32_t channels, int32_t sampleRate, int32_t delay);
    ~CLevelMeter() override;

    int32_t GetChannels() const { return m_channels; }
    int32_t GetSampleRate() const { return m_sampleRate; }
    int32_t GetDelay() const { return m_delay; }
    int32_t GetHistoryLength() const { return m_length; }

    // Any thread: every history entry reads 0 at once; the producer drops its partial
    // blocks at its next call.
    void Clear();

    // Producer: frameCount frames of the planar float buffer from firstFrame (counted
    // from its storage start). Partial blocks carry over to the next call.
    void AddSamples(const CAudioBuffer& buffer, int32_t firstFrame, int32_t frameCount);
    // The buffer's valid frames.
    void AddBuffer(const CAudioBuffer& buffer);
    // The same over plain channel arrays.
    void AddPlanes(const float* const* planes, int32_t channels, int32_t frameCount);

    // Reader: the oldest entry's level of channel times 240; 0 outside 0..channels-1.
    float GetLevel(int32_t channel) const;
    // Reader: the oldest entry's levels (0..1) of the first count channels, all from the
    // same entry.
    void ReadOldest(float* levels, int32_t count) const;

private:
    // One history entry, published with a sequence number so a reader that overlaps a
    // rewrite notices and reads again.
    struct Entry {
        std::atomic<uint32_t> seq{0};
        std::atomic<float> levels[kMaxChannels];
    };

    void Append(const float* levels);
    void WriteEntry(Entry& entry, const float* levels);
    void TakeWriter() const;
    void DropWriter() const;

    int32_t m_channels;
    int32_t m_sampleRate;
    int32_t m_delay;
    int32_t m_length;
    // The ring holds the history plus one spare slot the producer fills before the
    // oldest moves on.
    int32_t m_slots;
    std::unique_ptr<Entry[]> m_ring;
    std::atomic<uint32_t> m_oldest{0};
    // Clear and the producer both write entries; this keeps them apart.
    mutable std::atomic<bool> m_writing{false};
    std::atomic<uint32_t> m_clears{0};

    // Producer-only accumulators.
    uint32_t m_seenClears = 0;
    double m_sums[kMaxChannels] = {};
    int32_t m_count = 0;
    float m_current[kMaxChannels] = {};
};

}  // namespace velmor
