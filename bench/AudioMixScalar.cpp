#include "AudioMixScalar.h"

#include <cmath>

namespace velmor::bench {

void StreamGains(const MixStream& s, float& left, float& right)
{
    float g = s.volume * 0.01f * 100.0f * 100.0f * 0.01f * 0.01f;
    left = right = g;
    if (s.pan < 0.0f) right = (100.0f + s.pan) * 0.01f * g;
    else if (s.pan > 0.0f) left = (100.0f - s.pan) * 0.01f * g;
}

namespace {

float Apply(float v, float k)
{
    if (std::fabs(k - 1.0f) <= 0.00001f) return v;
    v *= k;
    if (v < -1.0f) v = -1.0f;
    if (v > 1.0f) v = 1.0f;
    return v;
}

}  // namespace

void MixScalar(const std::vector<MixStream>& streams, int64_t first, int32_t count, float* out)
{
    for (int32_t i = 0; i < 2 * count; ++i) out[i] = 0.0f;
    for (const MixStream& s : streams) {
        float kl, kr;
        StreamGains(s, kl, kr);
        for (int32_t f = 0; f < count; ++f) {
            float l, r;
            if (s.isFloat()) {
                l = s.left[first + f];
                r = s.right[first + f];
            } else {
                l = float(s.pcm[2 * (first + f)]) * (1.0f / 32768.0f);
                r = float(s.pcm[2 * (first + f) + 1]) * (1.0f / 32768.0f);
            }
            out[2 * f] += Apply(l, kl);
            out[2 * f + 1] += Apply(r, kr);
        }
    }
}

}  // namespace velmor::bench
