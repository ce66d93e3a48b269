// CWaveFormat: the fields of a WAVE format record as readers find them in files and
// stream headers. Files hold it packed in 18 bytes, read and written field by field.
#pragma once

#include <cstdint>

namespace velmor {

// WAVE format tag of uncompressed integer PCM.
inline constexpr uint16_t kWaveFormatPcm = 1;

struct CWaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;  // bytes of format-specific data after the record
};

}  // namespace velmor
