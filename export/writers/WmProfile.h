// WmProfile: a Windows Media profile document (the XML of the "WMPROFILES" resources,
// UTF-16 or UTF-8) read into its streams, and the profile the writer builds from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

struct WmStreamConfig {
    bool audio = false;
    bool video = false;
    int32_t streamNumber = 0;
    std::string name;
    std::string subtype;  // the media subtype as written, "{...}"
    int64_t bitRate = 0;
    int64_t bufferWindow = 0;
    bool vbr = false;
    int64_t maxBitRate = 0;
    int64_t maxBufferWindow = 0;
    bool fixedSizeSamples = false;
    bool temporalCompression = false;
    // Audio (the wave format).
    int32_t formatTag = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int64_t avgBytesPerSec = 0;
    int32_t blockAlign = 0;
    int32_t bitsPerSample = 0;
    std::vector<uint8_t> codecData;
    // Video (the video header).
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 0;
    std::string compression;
    int64_t timePerFrame = 0;  // 100-ns units
    int64_t maxKeyFrameSpacing = 0;
    int32_t quality = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
};

struct WmProfile {
    int64_t version = 0;
    std::string name;
    std::string description;
    std::vector<WmStreamConfig> streams;
    // Stream numbers in priority order with their mandatory flags.
    std::vector<std::pair<int32_t, bool>> priorities;

    const WmStreamConfig* FirstAudio() const;
    const WmStreamConfig* FirstVideo() const;
};

// The longest profile document read.
inline constexpr size_t kWmProfileMaxBytes = 1 << 16;

// Reads a document (UTF-16 with its byte order mark, else UTF-8). False for anything that
// is not a profile with at least one audio or video stream, or larger than the limit.
bool WmProfile_Parse(const uint8_t* bytes, size_t size, WmProfile& profile);

}  // namespace velmor
