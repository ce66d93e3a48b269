// WaveFormat: the fields of a WAVE format record as readers find them in files and
// stream headers. Files hold it packed in 18 bytes, read and written field by field.
#pragma once

#include <cstdint>

namespace velmor {

inline constexpr uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;  // bytes of format data after the record
};

// The program's standard format: PCM, 2 channels, 44100 Hz, 16 bits.
inline void WaveFormat_InitCD(WaveFormat& format)
{
    format.formatTag = kWaveFormatPcm;
    format.channels = 2;
    format.samplesPerSec = 44100;
    format.avgBytesPerSec = 176400;
    format.blockAlign = 4;
    format.bitsPerSample = 16;
    format.extraSize = 0;
}

}  // namespace velmor
