#include "effects/DXTFade.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>

#include "effects/PropBag.h"
#include "media/VideoBuffer.h"

namespace velmor {

HResult CDXTFade::Load(const CPropBag& bag)
{
    VarValue value;
    value.kind = VarKind::R8;
    if (bag.Read(u"Overlap", &value) == kHrOk && std::isfinite(value.r)) m_overlap = std::clamp(value.r, 0.0, 1.0);
    return kHrOk;
}

namespace {

// o = min(255, (b wb + a wa + 128) >> 8) byte by byte. The output may be one of the inputs
// (the host lets the fade write into frame A), so each piece is read before it is written.
void BlendRow(const uint8_t* b, const uint8_t* a, uint8_t* o, int32_t n, uint32_t wb, uint32_t wa)
{
    int32_t i = 0;
    // 16 bytes at a time: byte pairs (b, a) times (wb, wa) summed in 32 bits, then packed
    // back with saturation, which is the min with 255.
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set1_epi32(int32_t(wb | (wa << 16)));
    const __m128i half = _mm_set1_epi32(128);
    for (; i + 16 <= n; i += 16) {
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i bl = _mm_unpacklo_epi8(vb, zero), bh = _mm_unpackhi_epi8(vb, zero);
        const __m128i al = _mm_unpacklo_epi8(va, zero), ah = _mm_unpackhi_epi8(va, zero);
        auto mix = [&](__m128i x, __m128i y) {
            return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, y), weights), half), 8);
        };
        auto mixHigh = [&](__m128i x, __m128i y) {
            return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, y), weights), half), 8);
        };
        const __m128i low = _mm_packs_epi32(mix(bl, al), mixHigh(bl, al));
        const __m128i high = _mm_packs_epi32(mix(bh, ah), mixHigh(bh, ah));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(low, high));
    }
    for (; i < n; ++i) o[i] = uint8_t(std::min<uint32_t>(255, (b[i] * wb + a[i] * wa + 128) >> 8));
}

}  // namespace

HResult CDXTFade::Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output,
                          float progress, float)
{
    const int32_t w = output.GetWidth(), h = output.GetHeight();
    if (!input0.IsRGB32() || !input1.IsRGB32() || !output.IsRGB32() || input0.GetWidth() != w ||
        input0.GetHeight() != h || input1.GetWidth() != w || input1.GetHeight() != h)
        return kHrInvalidArg;
    const double p = std::clamp(double(progress), 0.0, 1.0);
    const double span = (1.0 + m_overlap) / 2.0;  // length of each ramp, at least 0.5
    const double weightB = std::clamp(1.0 - p / span, 0.0, 1.0);
    const double weightA = std::clamp((p - (1.0 - span)) / span, 0.0, 1.0);
    // Weights in 1/256ths keep the sum within 255 and give exact ends.
    const uint32_t wb = uint32_t(std::lround(weightB * 256)), wa = uint32_t(std::lround(weightA * 256));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* b = input0.GetPlane(0) + size_t(y) * input0.GetPitch(0);
        const uint8_t* a = input1.GetPlane(0) + size_t(y) * input1.GetPitch(0);
        uint8_t* o = output.GetPlane(0) + size_t(y) * output.GetPitch(0);
        BlendRow(b, a, o, w * 4, wb, wa);
    }
    return kHrOk;
}

}  // namespace velmor
