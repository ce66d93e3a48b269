/*
 * Mixes one block per call: each stream's gains are derived, 16-bit input is split into scratch,
 * and both planes are added to the output before the next stream reuses scratch.
 */
#include "AudioMixScalar.h"

#include <cmath>

namespace velmor::bench {

void StreamGains(const MixStream& s, float& left, float& right)
{
    // The factors reduce to 0.01, so volume 60 gives 0.6.
    float g = s.volume * 0.01f * 100.0f * 100.0f * 0.01f * 0.01f;
    left = right = g;
    // Pan only lowers the opposite side: -80 with g 0.6 leaves left at 0.6 and makes right 0.12.
    if (s.pan < 0.0f) right = (100.0f + s.pan) * 0.01f * g;
    else if (s.pan > 0.0f) left = (100.0f - s.pan) * 0.01f * g;
}

namespace {

#define REFERENCE_ISA __attribute__((target_clones("arch=x86-64-v3", "default")))

REFERENCE_ISA void AddPlane(float* out, const float* in, int32_t count, float k)
{
    // Near-unity gain skips the clipping too, so samples beyond ±1.0 pass unchanged.
    if (std::fabs(k - 1.0f) <= 0.00001f) {
        for (int32_t f = 0; f < count; ++f) out[f] += in[f];
        return;
    }
    for (int32_t f = 0; f < count; ++f) {
        float v = in[f] * k;
        v = v < -1.0f ? -1.0f : v;
        v = v > 1.0f ? 1.0f : v;
        // Each stream is clipped before adding; the sum itself may exceed ±1.0.
        out[f] += v;
    }
}

REFERENCE_ISA void Deinterleave(const int16_t* pcm, int32_t count, float* left, float* right)
{
    for (int32_t f = 0; f < count; ++f) {
        left[f] = float(pcm[2 * f]) * (1.0f / 32768.0f);
        right[f] = float(pcm[2 * f + 1]) * (1.0f / 32768.0f);
    }
}

}  // namespace

void MixScalar(const std::vector<MixStream>& streams, int64_t first, int32_t count, float* left, float* right,
               float* scratch)
{
    for (int32_t f = 0; f < count; ++f) left[f] = right[f] = 0.0f;
    for (const MixStream& s : streams) {
        float kl, kr;
        StreamGains(s, kl, kr);
        const float* l = s.left.data() + first;
        const float* r = s.right.data() + first;
        if (!s.isFloat()) {
            Deinterleave(s.pcm.data() + 2 * first, count, scratch, scratch + count);
            l = scratch;
            r = scratch + count;
        }
        AddPlane(left, l, count, kl);
        AddPlane(right, r, count, kr);
    }
}

}  // namespace velmor::bench
