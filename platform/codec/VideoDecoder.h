// VideoDecoder: the codec layer's video decoder (libavcodec) for H.264, MPEG-1/2,
// MPEG-4 Part 2, H.263 and its Flash variant, H.261, DV and (motion) JPEG. Pictures
// leave in display order through the post-processing stage given at Init, in the
// colour formats of CodecData.h; the decoder's memory stays inside the call.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/codec/CodecData.h"

namespace velmor {

class FrameAllocator;

// Stream types.
inline constexpr int32_t kVideoStreamMpeg1 = 17;
inline constexpr int32_t kVideoStreamMpeg2 = 18;
inline constexpr int32_t kVideoStreamMpeg4 = 20;
inline constexpr int32_t kVideoStreamH261 = 288;
inline constexpr int32_t kVideoStreamH263 = 320;
inline constexpr int32_t kVideoStreamH264 = 384;
inline constexpr int32_t kVideoStreamDv = 4608;
inline constexpr int32_t kVideoStreamMjpeg = 131072;
// Sub-types.
inline constexpr int32_t kVideoSubtypeMpeg4 = 2;
inline constexpr int32_t kVideoSubtypeH263 = 8;
inline constexpr int32_t kVideoSubtypeSorenson = 9;
// Flags.
inline constexpr int32_t kVideoFlagReorder = 4;  // pictures in display order

inline constexpr int32_t kVideoSpeedLevels = 9;  // 0 (every picture in full) to 8

// The post-processing stage: takes each finished picture within the decoding call.
class VideoProcessing {
public:
    virtual ~VideoProcessing() = default;
    virtual int32_t ProcessFrame(const CodecPicture& picture) = 0;
};

struct VideoDecoderParams {
    int32_t streamType = 0;
    int32_t subType = 0;
    int32_t width = 0;
    int32_t height = 0;
    double frameRate = 0.0;  // times pictures whose packets had none
    int32_t threads = 1;     // 0: the library's choice
    int32_t flags = 0;
    // Configuration given before the first packet (H.264 parameter sets in start-code
    // form, an MPEG-4 decoder configuration); null for none.
    const uint8_t* initData = nullptr;
    int32_t initSize = 0;
    VideoProcessing* postProcessing = nullptr;
    // Frame memory; null for the library's own. Must outlive the decoder.
    FrameAllocator* allocator = nullptr;
};

class VideoDecoder {
public:
    VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;
    ~VideoDecoder();

    int32_t Init(const VideoDecoderParams& params);

    // Decodes until one picture has gone to the post-processing stage (kCodecOk), or
    // the packet is used up (kCodecNotEnoughData). H.264, MPEG and H.26x streams are
    // split into pictures by the library's parser, so packets may cut them anywhere;
    // DV, JPEG and Flash H.263 packets hold whole pictures. The packet reports the
    // bytes used and the time of the rest. A null packet ends the stream: each call
    // then hands out one picture still held, until none is left (kCodecNotEnoughData).
    // kCodecFailed for a picture the library refused; the next call goes on after it.
    int32_t GetFrame(CodecPacket* packet);

    // Forgets pictures and partial input (after a seek).
    int32_t Reset();

    // Moves the speed level by delta within 0..8 and gives the new level; higher
    // levels leave out more work (loop filter, then non-key pictures).
    int32_t ChangeSpeedLevel(int32_t delta, int32_t* level);
    // Starts the skip count again: the next count droppable pictures are left out.
    void SkipFrames(int32_t count);
    // Pictures the skip rule left out since Init.
    int32_t GetSkippedFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace velmor
