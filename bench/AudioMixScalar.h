// The reference for bench_audiomix: the same mix written as plain planar loops, built
// at -O3 on its own, for x86-64-v3 when the processor has it (where our AVX2 path runs)
// and for the baseline otherwise.
#pragma once

#include <cstdint>
#include <vector>

namespace velmor::bench {

// One source stream: stereo, either planar float (left, right) or interleaved 16-bit.
struct MixStream {
    std::vector<float> left, right;
    std::vector<int16_t> pcm;
    float volume = 100.0f;
    float pan = 0.0f;
    bool isFloat() const { return pcm.empty(); }
};

// Left and right gains of a stream, as the audio block derives them.
void StreamGains(const MixStream& s, float& left, float& right);

// Mixes frames [first, first + count) of every stream into the left and right planes
// (zeroed first): 16-bit samples made planar and scaled to ±1.0, each plane multiplied
// by its side's gain and clipped to ±1.0 unless the gain is unity, then summed. scratch
// holds 2 * count floats.
void MixScalar(const std::vector<MixStream>& streams, int64_t first, int32_t count, float* left, float* right,
               float* scratch);

}  // namespace velmor::bench
