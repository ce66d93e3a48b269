// CResampleStage: changes the rate of planar float audio by linear interpolation,
// carrying its phase and each channel's last sample across blocks so they join seamlessly.
#pragma once

#include <cstdint>
#include <vector>

namespace velmor {

class CAudioBuffer;

class CResampleStage {
public:
    // output is the block ProcessInto writes to; it may be null and is not owned.
    CResampleStage(int32_t channels, CAudioBuffer* output);

    // Phase 1, rate 1, last samples 0; position is the source position to count from.
    void Reset(int32_t position);
    // Source samples consumed per output sample, kept within 0.1..10. Returns the block
    // length callers feed.
    int32_t SetRate(float rate);
    float GetRate() const { return m_rate; }
    int32_t GetSourcePosition() const { return m_sourcePosition; }

    // Resamples the source's valid frames (planar float) into the destination, which is
    // emptied first. Writing stops at the destination's capacity; the phase still moves
    // over the whole source so the next block stays in step. True when frames came out.
    bool Process(const CAudioBuffer& source, bool reverse, CAudioBuffer& destination);
    bool ProcessInto(const CAudioBuffer& source, bool reverse);

private:
    int32_t m_channels;
    CAudioBuffer* m_output;
    float m_rate = 1.0f;
    int32_t m_sourcePosition = 0;
    float m_phase = 1.0f;
    std::vector<float> m_last;
};

}  // namespace velmor
