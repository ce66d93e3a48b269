// CMp4SampleQueue: the first-in-first-out store of whole encoded samples between an
// encoder and the MP4 box writer: the encoder fills locked input space, a commit queues
// it as one sample, the box writer takes the oldest complete sample and drops it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "export/EncodedSample.h"

namespace velmor {

class CMp4SampleQueue {
public:
    // Result codes of the container layer.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kNullArgument = -995;
    static constexpr int32_t kNoFrame = -996;     // no complete sample queued
    static constexpr int32_t kNoSpace = -896;     // nothing free to lock
    static constexpr int32_t kTooLarge = -999;    // a commit larger than the locked space
    static constexpr int32_t kEndOfStream = -895;

    // inputSize: the bytes one locked input gives; maxSamples: how many may wait.
    CMp4SampleQueue(int32_t inputSize, int32_t maxSamples);

    // Lends inputSize bytes for one sample; kNoSpace while maxSamples are queued or
    // after the end was marked.
    int32_t LockInput(EncodedSample& sample);
    // Queues the locked bytes (size, times, picture type) as one sample; nothing for a
    // size of 0. Null marks the end of the stream.
    int32_t UnlockInput(const EncodedSample* sample);
    // The oldest sample; kNoFrame when none waits, kEndOfStream when none will.
    int32_t LockOutput(EncodedSample& sample);
    // Drops the oldest sample.
    int32_t UnlockOutput();

    int32_t GetCount() const { return int32_t(m_queued.size()); }
    bool IsEnded() const { return m_ended; }

private:
    struct Queued {
        std::vector<uint8_t> bytes;  // the whole lent buffer; size says what is used
        int32_t size;
        double start;
        double end;
        int32_t pictureType;
    };

    int32_t m_inputSize;
    int32_t m_maxSamples;
    bool m_ended = false;
    bool m_locked = false;
    std::vector<uint8_t> m_input;
    std::deque<Queued> m_queued;
    std::vector<std::vector<uint8_t>> m_spare;  // buffers of dropped samples, reused
};

}  // namespace velmor
