// MPEG2MuxerLinearBuffer: the queue of one multiplexer track: a byte ring that lends the
// encoder one contiguous region per frame, so frames are encoded in place, and the list
// of committed frames waiting to be written, oldest first.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "export/EncodedSample.h"

namespace velmor {

// One queued frame: where its bytes lie in the ring and what it is.
struct Mpeg2FrameSlot {
    int32_t offset = 0;  // from the start of the data area
    int32_t size = 0;
    double startTime = -1.0;
    uint8_t frameType = 0;
    Mpeg2FrameSlot* next = nullptr;
    Mpeg2FrameSlot* prev = nullptr;
};

// Sizes of a track's queue; zero sizes get the multiplexer's defaults.
struct MPEG2MuxerLinearBufferParams {
    int32_t inputSize = 0;  // bytes
    int32_t numFrames = 0;
    int32_t outputSize = 0;  // bytes
};

class MPEG2MuxerLinearBuffer {
public:
    // The room kept in front of the data area.
    static constexpr int32_t kLeadBytes = 65535;

    MPEG2MuxerLinearBuffer();
    MPEG2MuxerLinearBuffer(const MPEG2MuxerLinearBuffer&) = delete;
    MPEG2MuxerLinearBuffer& operator=(const MPEG2MuxerLinearBuffer&) = delete;
    virtual ~MPEG2MuxerLinearBuffer();

    // A ring of bufferSize data bytes, regions of at least minLockSize, slots frame
    // descriptors to start with. kMediaBadParam for sizes that do not fit.
    int32_t Init(int32_t bufferSize, int32_t minLockSize, int32_t slots);
    // Lends the free region at the write position (wrapping to the start when too little
    // is left at the end): the record's data and capacity.
    int32_t LockInputBuffer(EncodedSample* sample);
    // Queues the record's size bytes at the write position as one frame; size 0 queues
    // nothing. A failure leaves the queue as it was.
    int32_t UnlockInputBuffer(EncodedSample* sample);

    // The oldest queued frame; null when none is.
    const Mpeg2FrameSlot* GetOldest() const { return m_queued > 0 ? m_oldest : nullptr; }
    const uint8_t* GetFrameData(const Mpeg2FrameSlot& slot) const { return m_data + slot.offset; }
    // Frees the oldest queued frame; kMediaNoFrame when none is.
    int32_t ReleaseOldest();

    bool IsInitialised() const { return m_ring != nullptr; }
    int32_t GetWritePos() const { return m_write; }
    int32_t GetReadPos() const { return m_read; }
    int32_t GetEmptyAtEnd() const { return m_emptyAtEnd; }
    int32_t GetBufferSize() const { return m_bufferSize; }
    // The whole allocation: the data area and the room in front of it.
    int32_t GetRingSize() const { return m_ring ? m_bufferSize + kLeadBytes : 0; }
    int32_t GetMinLockSize() const { return m_minLock; }
    int32_t GetQueuedCount() const { return m_queued; }
    int32_t GetSlotCount() const { return int32_t(m_slots.size()); }
    // Bytes a commit at the write position may hold.
    int32_t GetFreeSpace() const;

private:
    void Release();
    Mpeg2FrameSlot* NewSlot();
    // The write position lies behind the read position on the ring (the queue is full
    // when they meet with frames queued).
    bool WriteBehindRead() const { return m_write < m_read || (m_write == m_read && m_queued > 0); }

    std::unique_ptr<uint8_t[]> m_ring;
    uint8_t* m_data = nullptr;
    int32_t m_bufferSize = 0;
    int32_t m_write = 0;
    int32_t m_read = 0;
    int32_t m_emptyAtEnd = 0;
    int32_t m_minLock = 0;
    std::deque<Mpeg2FrameSlot> m_slots;  // storage; the ring order is in the links
    Mpeg2FrameSlot* m_oldest = nullptr;
    Mpeg2FrameSlot* m_nextFree = nullptr;
    int32_t m_queued = 0;
};

}  // namespace velmor
