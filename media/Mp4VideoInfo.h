// Mp4VideoInfo: the description of an MP4 or QuickTime video track that the box parser
// derives from the track's sample description and decoder configuration.
#pragma once

#include <cstdint>

namespace velmor {

// Interlacing of a video track.
inline constexpr int32_t kMp4Progressive = 0;
inline constexpr int32_t kMp4Interlaced = 1;  // field order unknown
inline constexpr int32_t kMp4TopFieldFirst = 2;
inline constexpr int32_t kMp4BottomFieldFirst = 3;

struct Mp4VideoInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t averageBitRate = 0;
    int32_t aspectX = 1;
    int32_t aspectY = 1;
    double frameRate = 0.0;
    double duration = 0.0;  // seconds
    int32_t interlacing = kMp4Progressive;
    int32_t streamType = 0;
    int32_t profileHint = 0;  // 2 MPEG-4 visual, 8 H.264, 9 Sorenson H.263, else 0
};

}  // namespace velmor
