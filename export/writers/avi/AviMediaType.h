// AviMediaType: what one pin of the AVI writer's graph carries, with the class ids and
// media type identifiers the graph's filters are known by.
#pragma once

#include <cstdint>

#include "foundation/Guid.h"

namespace velmor {

// The filter category the graph's filters are catalogued under, and the filters.
inline constexpr Guid kCategoryLegacyFilters = {0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr Guid kClsidAviMux = {0xE2510970, 0xF137, 0x11CE, {0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
inline constexpr Guid kClsidFileWriter = {0x8596E5F0, 0x0DA5, 0x11D0, {0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

inline constexpr Guid kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid kSubtypeRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// The byte stream from the multiplexer to the file writer.
inline constexpr Guid kSubtypeAvi = {0xE436EB88, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

struct AviMediaType {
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

    bool operator==(const AviMediaType&) const = default;
};

// One sample handed down the graph: the bytes, their times in 100-ns units, and whether
// it can be decoded on its own.
struct AviSample {
    const uint8_t* data = nullptr;
    int32_t length = 0;
    int64_t start = 0;
    int64_t end = 0;
    bool syncPoint = true;
};

}  // namespace velmor
