// The reference for bench_audiomix: the same mix written as plain per-sample loops,
// compiled at -O2 on its own.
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

// Mixes frames [first, first + count) of every stream into out (interleaved stereo,
// zeroed first): samples scaled to ±1.0, multiplied by their side's gain and clipped
// to ±1.0 unless the gain is unity, then summed.
void MixScalar(const std::vector<MixStream>& streams, int64_t first, int32_t count, float* out);

}  // namespace velmor::bench
