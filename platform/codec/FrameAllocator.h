// FrameAllocator: where the codec layer's video decoders take the memory of their
// decoded and reference pictures. The program supplies the allocator; frames are
// handed out and recycled by index. VideoDataInfo describes the planes of one frame.
#pragma once

#include <cstdint>

namespace velmor {

inline constexpr int32_t kCodecNullPointer = -995;
inline constexpr int32_t kCodecNoMemory = -883;

inline constexpr int32_t kFrameMaxPlanes = 4;

// The planes a decoder needs for one frame.
struct VideoDataInfo {
    struct Plane {
        int32_t widthShift = 0;   // log2 of the horizontal sub-sampling
        int32_t heightShift = 0;  // log2 of the vertical sub-sampling
        int32_t sampleBytes = 1;  // bytes per sample of the plane
    };
    int32_t width = 0;  // samples of plane 0, at the alignment the decoder asked for
    int32_t height = 0;
    int32_t planeCount = 0;
    Plane planes[kFrameMaxPlanes];
};

class FrameAllocator;

// One frame's memory as its allocator laid it out.
struct FrameData {
    VideoDataInfo info;
    uint8_t* planes[kFrameMaxPlanes] = {};
    int32_t pitches[kFrameMaxPlanes] = {};
    int32_t index = -1;
    FrameAllocator* owner = nullptr;
};

// A frame is busy while its lock count is above 0. Decoders with worker threads call
// an allocator from several threads.
class FrameAllocator {
public:
    virtual ~FrameAllocator() = default;

    virtual int32_t Init() { return 0; }
    // Frees every frame; only once the decoder gave all of them back.
    virtual int32_t Close() = 0;
    // Every frame free again.
    virtual int32_t Reset() = 0;
    // A frame with lock count 1 into index: 0, or a failure status.
    virtual int32_t Alloc(int32_t* index, const VideoDataInfo* info, uint32_t flags) = 0;
    // The frame's layout with its lock count one higher; null for an unknown index.
    virtual const FrameData* Lock(int32_t index) = 0;
    virtual int32_t Unlock(int32_t index) = 0;
    virtual int32_t IncreaseReference(int32_t index) = 0;
    virtual int32_t DecreaseReference(int32_t index) = 0;
};

}  // namespace velmor
