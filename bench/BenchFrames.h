// Frames for the transition benchmarks: a patterned RGB32 picture, and its pixels written
// as raw bgra for ffmpeg to read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "media/VideoBuffer.h"

namespace velmor {

// Blue and green vary with the place and the seed, red with the place alone.
inline void Bench_FillFrame(CVideoBuffer& f, uint32_t seed)
{
    for (int32_t y = 0; y < f.GetHeight(); ++y) {
        uint8_t* p = f.GetPlane(0) + size_t(y) * f.GetPitch(0);
        for (int32_t x = 0; x < f.GetWidth(); ++x) {
            p[x * 4] = uint8_t(x + seed);
            p[x * 4 + 1] = uint8_t(y * 3 + seed);
            p[x * 4 + 2] = uint8_t(x ^ y);
            p[x * 4 + 3] = 255;
        }
    }
}

inline void Bench_WriteFrame(const std::string& path, const CVideoBuffer& f)
{
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        for (int32_t y = 0; y < f.GetHeight(); ++y)
            std::fwrite(f.GetPlane(0) + size_t(y) * f.GetPitch(0), 4, size_t(f.GetWidth()), out);
        std::fclose(out);
    }
}

}  // namespace velmor
