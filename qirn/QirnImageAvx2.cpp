// AVX2 row kernels: planar and semi-planar YCbCr to BGRA, and the two passes of the
// 2-tap resize. Built with a target attribute so that the rest of the library stays
// baseline x86-64; callers ask HasAvx2 first.
#include "qirn/QirnImageAvx2.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define QIRN_AVX2 __attribute__((target("avx2")))

namespace qirn {
namespace {

// Thirty-two pixels stored as B, G, R, 255. Luma arrives as y << 8 in two vectors of
// pixels [0-7 | 16-23] and [8-15 | 24-31]; the chroma terms (in 1/64 of a level) of the
// sixteen pairs as [pairs 0-7 | 8-15].
QIRN_AVX2 inline void StoreBgra32(__m256i yA, __m256i yB, __m256i bt, __m256i gt, __m256i rt, uint8_t* d)
{
    const __m256i bias = _mm256_set1_epi16(int16_t(kYuvLumaBias));
    const __m256i lA = _mm256_add_epi16(_mm256_mulhi_epu16(yA, _mm256_set1_epi16(int16_t(kYuvLuma))), bias);
    const __m256i lB = _mm256_add_epi16(_mm256_mulhi_epu16(yB, _mm256_set1_epi16(int16_t(kYuvLuma))), bias);
    // Each pair's terms twice, in the pixel order of the luma vectors.
    const __m256i btA = _mm256_unpacklo_epi16(bt, bt), btB = _mm256_unpackhi_epi16(bt, bt);
    const __m256i gtA = _mm256_unpacklo_epi16(gt, gt), gtB = _mm256_unpackhi_epi16(gt, gt);
    const __m256i rtA = _mm256_unpacklo_epi16(rt, rt), rtB = _mm256_unpackhi_epi16(rt, rt);
    // Packing the two puts the pixels in order: [0-15 | 16-31].
    const __m256i b8 = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(lA, btA), 6),
                                           _mm256_srai_epi16(_mm256_adds_epi16(lB, btB), 6));
    const __m256i g8 = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(lA, gtA), 6),
                                           _mm256_srai_epi16(_mm256_adds_epi16(lB, gtB), 6));
    const __m256i r8 = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(lA, rtA), 6),
                                           _mm256_srai_epi16(_mm256_adds_epi16(lB, rtB), 6));
    const __m256i a8 = _mm256_set1_epi8(-1);
    const __m256i bgLo = _mm256_unpacklo_epi8(b8, g8), bgHi = _mm256_unpackhi_epi8(b8, g8);
    const __m256i raLo = _mm256_unpacklo_epi8(r8, a8), raHi = _mm256_unpackhi_epi8(r8, a8);
    const __m256i p0 = _mm256_unpacklo_epi16(bgLo, raLo);  // 0-3 | 16-19
    const __m256i p1 = _mm256_unpackhi_epi16(bgLo, raLo);  // 4-7 | 20-23
    const __m256i p2 = _mm256_unpacklo_epi16(bgHi, raHi);  // 8-11 | 24-27
    const __m256i p3 = _mm256_unpackhi_epi16(bgHi, raHi);  // 12-15 | 28-31
    auto* out = reinterpret_cast<__m256i*>(d);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

// The chroma terms of sixteen pairs from 16-bit Cb and Cr.
QIRN_AVX2 inline void ChromaTerms16(__m256i u, __m256i v, __m256i& bt, __m256i& gt, __m256i& rt)
{
    // (c − 128) << 8 is c << 8 with the top bit flipped.
    const __m256i flip = _mm256_set1_epi16(int16_t(0x8000));
    const __m256i uc = _mm256_xor_si256(_mm256_slli_epi16(u, 8), flip);
    const __m256i vc = _mm256_xor_si256(_mm256_slli_epi16(v, 8), flip);
    bt = _mm256_mulhrs_epi16(uc, _mm256_set1_epi16(kYuvBlueU));
    gt = _mm256_sub_epi16(_mm256_sub_epi16(_mm256_setzero_si256(), _mm256_mulhrs_epi16(uc, _mm256_set1_epi16(kYuvGreenU))),
                          _mm256_mulhrs_epi16(vc, _mm256_set1_epi16(kYuvGreenV)));
    rt = _mm256_mulhrs_epi16(vc, _mm256_set1_epi16(kYuvRedV));
}

// Thirty-two luma bytes as y << 8 in the two pixel orders StoreBgra32 takes.
QIRN_AVX2 inline void LoadLuma(const uint8_t* y, __m256i& yA, __m256i& yB)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    yA = _mm256_unpacklo_epi8(_mm256_setzero_si256(), bytes);
    yB = _mm256_unpackhi_epi8(_mm256_setzero_si256(), bytes);
}

QIRN_AVX2 inline __m256i Widen(const uint8_t* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }

}  // namespace

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

QIRN_AVX2 int32_t Avx2_YuvRowToBgra(const uint8_t* y, const uint8_t* y2, const uint8_t* cb, const uint8_t* cr,
                                    uint8_t* d, uint8_t* d2, int32_t count)
{
    int32_t x = 0;
    for (; x + 32 <= count; x += 32) {
        __m256i yA, yB, bt, gt, rt;
        ChromaTerms16(Widen(cb + x / 2), Widen(cr + x / 2), bt, gt, rt);
        LoadLuma(y + x, yA, yB);
        StoreBgra32(yA, yB, bt, gt, rt, d + 4 * x);
        if (!y2) continue;
        LoadLuma(y2 + x, yA, yB);
        StoreBgra32(yA, yB, bt, gt, rt, d2 + 4 * x);
    }
    return x;
}

QIRN_AVX2 int32_t Avx2_Nv12RowToBgra(const uint8_t* y, const uint8_t* y2, const uint8_t* uv, uint8_t* d, uint8_t* d2,
                                     int32_t count)
{
    const __m256i low = _mm256_set1_epi16(0xFF);
    int32_t x = 0;
    for (; x + 32 <= count; x += 32) {
        __m256i yA, yB, bt, gt, rt;
        // Sixteen pairs, each a 16-bit Cb | Cr << 8, in the order [0-7 | 8-15].
        const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(uv + x));
        ChromaTerms16(_mm256_and_si256(pairs, low), _mm256_srli_epi16(pairs, 8), bt, gt, rt);
        LoadLuma(y + x, yA, yB);
        StoreBgra32(yA, yB, bt, gt, rt, d + 4 * x);
        if (!y2) continue;
        LoadLuma(y2 + x, yA, yB);
        StoreBgra32(yA, yB, bt, gt, rt, d2 + 4 * x);
    }
    return x;
}

QIRN_AVX2 int32_t Avx2_BlendRows(const uint8_t* a, const uint8_t* b, int32_t w, uint16_t* out, int32_t count)
{
    const __m256i weight = _mm256_set1_epi16(int16_t(w));
    const __m256i half = _mm256_set1_epi16(kBlendHalf);
    int32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m256i va = _mm256_slli_epi16(Widen(a + x), 7);
        const __m256i vb = _mm256_slli_epi16(Widen(b + x), 7);
        const __m256i q = _mm256_add_epi16(_mm256_add_epi16(va, half), _mm256_mulhrs_epi16(_mm256_sub_epi16(vb, va), weight));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), q);
    }
    return x;
}

namespace {

// Positions of eight output pixels as two vectors of four 64-bit values (32 fraction
// bits); their left indices and packed pairs of 14-bit weights (w0 | w1 << 16).
struct Positions {
    __m256i lo, hi;
};

QIRN_AVX2 inline Positions FirstPositions(int64_t x, int64_t dx)
{
    return {_mm256_setr_epi64x(x, x + dx, x + 2 * dx, x + 3 * dx),
            _mm256_setr_epi64x(x + 4 * dx, x + 5 * dx, x + 6 * dx, x + 7 * dx)};
}

// One dword of each 64-bit position (1: the index, 0: the fraction), in pixel order.
template <int Part>
QIRN_AVX2 inline __m256i DwordsOf(const Positions& p)
{
    constexpr int pick = Part ? _MM_SHUFFLE(3, 1, 3, 1) : _MM_SHUFFLE(2, 0, 2, 0);
    const __m256 mixed = _mm256_shuffle_ps(_mm256_castsi256_ps(p.lo), _mm256_castsi256_ps(p.hi), pick);
    return _mm256_permute4x64_epi64(_mm256_castps_si256(mixed), _MM_SHUFFLE(3, 1, 2, 0));
}

// The packed weights of eight 32-bit fractions.
QIRN_AVX2 inline __m256i WeightsOfFractions(__m256i fraction)
{
    // w1 = fraction / 2^18 rounded, without overflowing 32 bits.
    const __m256i w1 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(fraction, 17), _mm256_set1_epi32(1)), 1);
    return _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(16384), w1), _mm256_slli_epi32(w1, 16));
}

QIRN_AVX2 inline __m256i WeightsOf(const Positions& p) { return WeightsOfFractions(DwordsOf<0>(p)); }

QIRN_AVX2 inline void Advance(Positions& p, __m256i step)
{
    p.lo = _mm256_add_epi64(p.lo, step);
    p.hi = _mm256_add_epi64(p.hi, step);
}

}  // namespace

QIRN_AVX2 int32_t Avx2_HorizontalC4(const uint16_t* row, int64_t x, int64_t dx, uint8_t* d, int32_t count)
{
    // Pixels i and i + 1 as (B0 B1 G0 G1 R0 R1 A0 A1) for one multiply-add by the weights.
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                           10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // The fractions alone wrap around in 32 bits as the positions' low halves do.
    const auto fx = uint32_t(x), fdx = uint32_t(dx);
    __m256i fraction = _mm256_setr_epi32(int32_t(fx), int32_t(fx + fdx), int32_t(fx + 2 * fdx), int32_t(fx + 3 * fdx),
                                         int32_t(fx + 4 * fdx), int32_t(fx + 5 * fdx), int32_t(fx + 6 * fdx),
                                         int32_t(fx + 7 * fdx));
    const __m256i step = _mm256_set1_epi32(int32_t(8 * fdx));
    int64_t pos = x;
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i weights = WeightsOfFractions(fraction);
        __m256i taps[4];
        for (int j = 0; j < 4; ++j) {
            const int64_t p0 = pos + 2 * j * dx;
            const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * (p0 >> 32)));
            const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * ((p0 + dx) >> 32)));
            const __m256i s = _mm256_shuffle_epi8(_mm256_set_m128i(s1, s0), pairs);
            const __m256i pick = _mm256_setr_epi32(2 * j, 2 * j, 2 * j, 2 * j, 2 * j + 1, 2 * j + 1, 2 * j + 1, 2 * j + 1);
            const __m256i w = _mm256_permutevar8x32_epi32(weights, pick);
            taps[j] = _mm256_srai_epi32(_mm256_madd_epi16(s, w), 21);
        }
        // Lanes hold pixel pairs (0,1), (2,3)...: pack and restore the order.
        const __m256i a = _mm256_packs_epi32(taps[0], taps[1]);
        const __m256i b = _mm256_packs_epi32(taps[2], taps[3]);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * k), bytes);
        fraction = _mm256_add_epi32(fraction, step);
        pos += 8 * dx;
    }
    return k;
}

QIRN_AVX2 int32_t Avx2_HorizontalC1(const uint16_t* row, int64_t x, int64_t dx, uint8_t* d, int32_t count)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    const __m256i step = _mm256_set1_epi64x(8 * dx);
    Positions p = FirstPositions(x, dx);
    int32_t k = 0;
    if (dx <= (int64_t(5) << 32) / 3) {
        // Four neighbouring outputs read within eight values of the first one's left
        // index: one load per four and a byte shuffle built from the indices.
        const __m256i firstOfFour = _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4);
        const __m256i bytesOfPair = _mm256_set1_epi32(0x03020100);
        int64_t pos = x;
        for (; k + 8 <= count; k += 8) {
            const __m256i index = DwordsOf<1>(p);
            const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (pos >> 32)));
            const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + ((pos + 4 * dx) >> 32)));
            __m256i rel = _mm256_slli_epi32(_mm256_sub_epi32(index, _mm256_permutevar8x32_epi32(index, firstOfFour)), 1);
            rel = _mm256_or_si256(rel, _mm256_slli_epi32(rel, 8));
            rel = _mm256_add_epi32(_mm256_or_si256(rel, _mm256_slli_epi32(rel, 16)), bytesOfPair);
            const __m256i s = _mm256_shuffle_epi8(_mm256_set_m128i(w1, w0), rel);
            const __m256i v = _mm256_srai_epi32(_mm256_madd_epi16(s, WeightsOf(p)), 21);
            const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(v, v), _mm256_setzero_si256());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + k),
                             _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(packed, order)));
            Advance(p, step);
            pos += 8 * dx;
        }
        return k;
    }
    for (; k + 8 <= count; k += 8) {
        // Each pixel's two neighbours as one dword read at its left index.
        const __m256i s = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), DwordsOf<1>(p), 2);
        const __m256i v = _mm256_srai_epi32(_mm256_madd_epi16(s, WeightsOf(p)), 21);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(v, v), _mm256_setzero_si256());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + k),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(packed, order)));
        Advance(p, step);
    }
    return k;
}

}  // namespace qirn

#else

namespace qirn {
bool HasAvx2() { return false; }
int32_t Avx2_YuvRowToBgra(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, int32_t)
{
    return 0;
}
int32_t Avx2_Nv12RowToBgra(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, int32_t) { return 0; }
int32_t Avx2_BlendRows(const uint8_t*, const uint8_t*, int32_t, uint16_t*, int32_t) { return 0; }
int32_t Avx2_HorizontalC4(const uint16_t*, int64_t, int64_t, uint8_t*, int32_t) { return 0; }
int32_t Avx2_HorizontalC1(const uint16_t*, int64_t, int64_t, uint8_t*, int32_t) { return 0; }
}  // namespace qirn

#endif
