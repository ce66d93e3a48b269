// EncodedSample: one encoded frame as an encoder wrapper fills it for a container writer:
// the writer lends the memory (data, capacity), the encoder sets the size, the times of
// the frame it encodes and its picture type.
#pragma once

#include <cstdint>

namespace velmor {

// Picture types of an encoded frame.
inline constexpr int32_t kPictureNone = 0;
inline constexpr int32_t kPictureKey = 1;
inline constexpr int32_t kPictureOther = 2;

struct EncodedSample {
    uint8_t* data = nullptr;
    int32_t capacity = 0;  // bytes
    int32_t size = 0;      // bytes filled
    double startTime = -1.0;  // seconds; -1 unknown
    double endTime = -1.0;
    int32_t pictureType = kPictureNone;
};

// What a video encoder is told of its target and tells back of the stream it opened.
struct VideoEncoderSetup {
    int32_t deviceFamily = 0;  // input: 0 none, 1 to 4 the device targets' families
    int32_t profile = 0;       // output: H.264 profile_idc, else 0
    int32_t level = 0;         // output: H.264 level_idc (30 = 3.0), else 0
};

}  // namespace velmor
