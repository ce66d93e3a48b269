/*
 * Circulates whole byte buffers from input through the queue to a spare list and back, moving them
 * instead of copying. The producer pairs LockInput with UnlockInput, the consumer LockOutput with
 * UnlockOutput. A null commit ends input, yet queued samples still come out before kEndOfStream.
 */
#include "export/containers/Mp4SampleQueue.h"

#include <algorithm>
#include <utility>

namespace velmor {

CMp4SampleQueue::CMp4SampleQueue(int32_t inputSize, int32_t maxSamples)
    : m_inputSize(std::max(inputSize, 1)), m_maxSamples(std::max(maxSamples, 1))
{
}

int32_t CMp4SampleQueue::LockInput(EncodedSample& sample)
{
    if (m_ended || GetCount() >= m_maxSamples) return kNoSpace;
    // Still filled after a lock without a commit or a commit of size 0; the same buffer is then
    // lent again.
    if (m_input.empty()) {
        if (!m_spare.empty()) {
            m_input = std::move(m_spare.back());
            m_spare.pop_back();
        } else {
            m_input.resize(size_t(m_inputSize));
        }
    }
    m_locked = true;
    sample.data = m_input.data();
    sample.capacity = m_inputSize;
    sample.size = 0;
    sample.startTime = sample.endTime = -1.0;
    sample.pictureType = kPictureNone;
    return kOk;
}

int32_t CMp4SampleQueue::UnlockInput(const EncodedSample* sample)
{
    if (!sample) {
        m_ended = true;
        m_locked = false;
        return kOk;
    }
    if (!m_locked) return kNullArgument;
    // The lock stays held here, so a smaller size can still be committed.
    if (sample->size < 0 || sample->size > m_inputSize) return kTooLarge;
    m_locked = false;
    if (sample->size == 0) return kOk;
    m_queued.push_back({std::move(m_input), sample->size, sample->startTime, sample->endTime, sample->pictureType});
    // A moved-from vector has unspecified contents; clearing makes the empty test in LockInput
    // reliable.
    m_input.clear();
    return kOk;
}

int32_t CMp4SampleQueue::LockOutput(EncodedSample& sample)
{
    if (m_queued.empty()) return m_ended ? kEndOfStream : kNoFrame;
    Queued& q = m_queued.front();
    sample.data = q.bytes.data();
    sample.capacity = q.size;
    sample.size = q.size;
    sample.startTime = q.start;
    sample.endTime = q.end;
    sample.pictureType = q.pictureType;
    return kOk;
}

int32_t CMp4SampleQueue::UnlockOutput()
{
    if (m_queued.empty()) return kNoFrame;
    // Invalidates the pointer LockOutput gave: LockInput may lend this buffer again, still at its
    // full m_inputSize length.
    m_spare.push_back(std::move(m_queued.front().bytes));
    m_queued.pop_front();
    return kOk;
}

}  // namespace velmor
