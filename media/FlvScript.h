// The "onMetaData" script data of a Flash video file (AMF0): the few numbers the FLV
// reader takes from it. Every read stays inside the script tag's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor {

// The values found; each stays as it was when the script does not carry it.
struct FlvMetaValues {
    double duration = 0.0;
    int32_t width = 0;   // rounded to the nearest whole pixel
    int32_t height = 0;
    float frameRate = 0.0f;
    int32_t audioDataRate = 0;
    int32_t videoDataRate = 0;
    // Which of the values the script set.
    bool hasDuration = false;
    bool hasWidth = false;
    bool hasHeight = false;
    bool hasFrameRate = false;
};

// Nesting deeper than this ends the walk (each level costs only a few bytes).
inline constexpr int32_t kFlvScriptMaxDepth = 32;

// Reads the script data of one tag. False when it is not "onMetaData"; a damaged value
// ends the walk and keeps what was read before it.
bool FlvScript_ReadMetaData(const uint8_t* data, size_t size, FlvMetaValues& values);

}  // namespace velmor
