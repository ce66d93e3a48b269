// The integer result codes of the container writers and the stream kind codes that the
// encoders and the container writers exchange.
#pragma once

#include <cstdint>

namespace velmor {

inline constexpr int32_t kMediaOk = 0;
inline constexpr int32_t kMediaNullArg = -995;        // null argument or not initialised
inline constexpr int32_t kMediaBadParam = -876;       // bad parameter or track index
inline constexpr int32_t kMediaNoFrame = -996;        // no complete frame queued
inline constexpr int32_t kMediaNoSpace = -896;        // not enough free space for a lock
inline constexpr int32_t kMediaOverflow = -999;       // a commit larger than the free space
inline constexpr int32_t kMediaEndOfStream = -895;

inline constexpr int32_t kStreamKindAac = 2048;
inline constexpr int32_t kStreamKindMpeg1Audio = 256;
inline constexpr int32_t kStreamKindMpeg2Audio = 512;
inline constexpr int32_t kStreamKindMp3 = 320;  // MPEG-1 Layer III
inline constexpr int32_t kStreamKindMpeg4Visual = 20;
inline constexpr int32_t kStreamKindH264 = 384;

}  // namespace velmor
