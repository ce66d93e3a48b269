// CPlatStretch: the pitch-preserving real-time stretcher behind the time-stretch
// manager's library engine: planar float in, planar float out, tempo and pitch
// changeable between blocks.
#pragma once

#include <cstdint>
#include <memory>

namespace velmor {

class CPlatStretch {
public:
    // Frames one PutInput call hands the library at most; longer inputs go in pieces.
    static constexpr int32_t kMaxBlock = 4096;

    CPlatStretch();
    ~CPlatStretch();
    CPlatStretch(const CPlatStretch&) = delete;
    CPlatStretch& operator=(const CPlatStretch&) = delete;

    // A stretcher for channels (1..32) at sampleRate; false when the library refuses.
    bool Create(int32_t channels, double sampleRate);
    bool IsCreated() const { return m_impl != nullptr; }

    // Forgets all input and output. The next input is aligned again: the first frame
    // out belongs to the first frame put in after the reset.
    void Reset();
    // timeRatio: output length / input length; pitch: frequency factor.
    void SetParams(double timeRatio, double pitch);
    // Whether the pitch method that keeps a moving pitch free of steps is in use: from
    // the first pitch other than 1 until the next reset.
    bool IsPitchConsistent() const { return m_consistent; }
    // Input frames the stretcher wants before it has more output.
    int32_t GetFramesWanted() const;
    // frames samples of each channel; 0 when accepted.
    int32_t PutInput(const float* const* channels, int32_t frames);
    // Moves up to room ready frames into the channel arrays; returns how many.
    int32_t GetOutput(float* const* channels, int32_t room);

private:
    struct Impl;
    // Feeds the library's preferred lead-in of silence and notes the output it delays.
    void Prime();

    std::unique_ptr<Impl> m_impl;
    int32_t m_channels = 0;
    bool m_primed = false;
    int64_t m_drop = 0;
    bool m_consistent = false;
};

}  // namespace velmor
