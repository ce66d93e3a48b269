// DefaultFrameAllocator: the frame memory of the codec layer's video decoders. Frame
// records live in a growable array and are recycled by index; every plane starts on a
// 64-byte boundary with a pitch that is a multiple of 64.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/GrowArray.h"
#include "platform/codec/FrameAllocator.h"

namespace velmor {

class DefaultFrameAllocator : public FrameAllocator {
public:
    DefaultFrameAllocator();
    ~DefaultFrameAllocator() override;

    int32_t Init() override;
    int32_t Close() override;
    int32_t Reset() override;
    // Reuses the first free record (laid out anew when the frame description differs: a
    // stream may change its picture size), or appends a new one. kCodecNullPointer for a null argument, kCodecNoMemory when the
    // memory cannot be had; the array is then unchanged.
    int32_t Alloc(int32_t* index, const VideoDataInfo* info, uint32_t flags) override;
    const FrameData* Lock(int32_t index) override;
    int32_t Unlock(int32_t index) override;
    int32_t IncreaseReference(int32_t index) override;
    int32_t DecreaseReference(int32_t index) override;

    int32_t GetRecordCount() const;
    // The record's lock count; -1 for an unknown index.
    int32_t GetLockCount(int32_t index) const;

private:
    struct Record;
    // The record's memory, planes and pitches for the description; kCodecFailed for one
    // that cannot be laid out, kCodecNoMemory, with the record unchanged on failure.
    int32_t Layout(Record& record, const VideoDataInfo& info);
    // The lock count of the record moved by step; kCodecFailed for an unknown index.
    int32_t Move(int32_t index, int32_t step);

    mutable std::mutex m_lock;  // decoder worker threads allocate and release too
    CGrowArray<Record*> m_records;
};

}  // namespace velmor
