// MediaType: what one pin of a media graph carries (the AVI writer's graph, the capture
// graph), with the identifiers stored media type records use; MediaSample: one sample
// handed down such a graph.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Guid.h"
#include "foundation/MediaGraph.h"

namespace velmor {

inline constexpr Guid kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid kSubtypeRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid kFormatTypeWaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr Guid kFormatTypeVideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Bytes of the format blocks: WAVEFORMATEX with its extra-size field, VIDEOINFOHEADER
// with its bitmap header.
inline constexpr int32_t kWaveFormatExSize = 18;
inline constexpr int32_t kVideoInfoHeaderSize = 88;
// The largest picture side a video format may name.
inline constexpr int32_t kMediaMaxVideoSide = 16384;

struct MediaType {
    Guid majorType = {};
    Guid subtype = {};
    int32_t sampleSize = 0;  // bytes of one sample, 0 for a byte stream
    // Audio (WAVEFORMATEX).
    int32_t formatTag = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int32_t blockAlign = 0;
    // Video (VIDEOINFOHEADER): a negative height means rows from the top.
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 0;
    int64_t timePerFrame = 0;  // 100-ns units
    // The record's own fields and its format block as a device hands it over.
    bool fixedSizeSamples = true;
    bool temporalCompression = false;
    Guid formatType = {};
    std::vector<uint8_t> format;

    bool operator==(const MediaType&) const = default;
};

// 16-bit or 8-bit PCM with a WAVEFORMATEX block.
MediaType MediaType_Pcm(int32_t sampleRate, int32_t channels, int32_t bitsPerSample);
// RGB24 with a VIDEOINFOHEADER block; a negative height for rows from the top.
MediaType MediaType_Rgb24(int32_t width, int32_t height, int64_t timePerFrame);
// Fills the audio or video fields from the format block; false, with them left as they
// were, when the block is too short for its format type or names an impossible size.
bool MediaType_ParseFormat(MediaType& type);
// Bytes of one RGB24 row, padded to 4 bytes.
int32_t MediaType_Rgb24Stride(int32_t width);

// One sample handed down the graph: the bytes, their times in 100-ns units, and whether
// it can be decoded on its own.
struct MediaSample {
    const uint8_t* data = nullptr;
    int32_t length = 0;
    int64_t start = 0;
    int64_t end = 0;
    bool syncPoint = true;
};

}  // namespace velmor
