/*
 * Sample-array primitives with a C interface: aligned allocation, fill, copy and XOR, byte-order
 * swaps, reversal, saturating and scaled arithmetic, and conversion between planar and interleaved
 * audio. An array entry point first validates its counts and pointers through CheckArgs or
 * CheckLayoutArgs, then runs a loop and returns a status code, so the loops themselves check
 * nothing. Float to 16-bit conversion goes through RoundSaturate16, which fixes rounding, clipping
 * and NaN handling in one place. Nothing is kept between calls; the caller owns the buffers and
 * returns those from Qirn_Malloc through Qirn_Free.
 */
#include "qirn/QirnSignal.h"

#include <cstdlib>
#include <cstring>

// Every loop below is a plain contiguous loop the compiler vectorises for the SSE2
// baseline; the hot ones are also built for AVX2 and picked when the processor has it.
// The clones' resolvers run while the library loads, before ThreadSanitizer is up: its
// build keeps the baseline loops only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QIRN_VECTOR __attribute__((target_clones("avx2", "default")))
#else
#define QIRN_VECTOR
#endif

namespace {

// Must stay a power of two, as aligned_alloc requires; Qirn_Malloc also rounds sizes up to a
// multiple of it.
constexpr int64_t kAlign = 64;

// The count is judged before the pointer, so a negative count gives kQirnErrSize even with a null
// pointer, and a null pointer passes when the count is 0.
inline int32_t CheckArgs(const void* a, int32_t count)
{
    if (count < 0) return kQirnErrSize;
    if (count > 0 && !a) return kQirnErrNullPtr;
    return kQirnOk;
}

inline int32_t CheckArgs(const void* a, const void* b, int32_t count)
{
    if (count < 0) return kQirnErrSize;
    if (count > 0 && (!a || !b)) return kQirnErrNullPtr;
    return kQirnOk;
}

// Written without branches or library calls so that it vectorises. Adding the
// largest float below 0.5 before truncating rounds halves away from zero and keeps
// values just below a half from rounding up.
inline int16_t RoundSaturate16(float x)
{
    // For example 2.5 becomes 3 and -2.5 becomes -3, while 0.49999997 sums to just under 1 and
    // truncates to 0; adding a full 0.5 would round that sum up to 1.
    x += __builtin_copysignf(0.49999997f, x);
    // NaN is the one value unequal to itself and becomes 0 here. This has to come before the
    // limits: NaN fails the comparison below and would otherwise turn into 32767.
    x = x == x ? x : 0.0f;
    // Both limits apply while the value is still a float, because converting an out-of-range float
    // to an integer is undefined. Infinities end at 32767 and -32768.
    x = x < 32767.0f ? x : 32767.0f;
    x = x > -32768.0f ? x : -32768.0f;
    return int16_t(int32_t(x));
}

// The two halves never overlap, so front and back may be restrict.
template <class T>
inline void FlipInPlace(T* __restrict data, int32_t count)
{
    // Besides having nothing to swap, an empty array may come with a null pointer, from which no
    // last element can be formed.
    if (count < 2) return;
    // With an odd count the middle element stays put: for 5 elements, half is 2 and the swaps are
    // 0 with 4 and 1 with 3.
    int32_t half = count / 2;
    T* __restrict back = data + count - 1;
    for (int32_t i = 0; i < half; ++i) {
        T t = data[i];
        data[i] = back[-i];
        back[-i] = t;
    }
}

// At least one channel is required because the layout loops read planes[0] for mono. When there
// are frames, the plane table, its first channels entries and the interleaved buffer must all be
// non-null.
template <class P>
int32_t CheckLayoutArgs(const P* const* planes, int32_t channels, int32_t frames, const void* interleaved)
{
    if (channels < 1 || frames < 0) return kQirnErrSize;
    if (frames == 0) return kQirnOk;
    if (!interleaved || !planes) return kQirnErrNullPtr;
    for (int32_t c = 0; c < channels; ++c)
        if (!planes[c]) return kQirnErrNullPtr;
    return kQirnOk;
}

// Mono and stereo get their own loops because a stride known at compile time vectorises better
// than a variable one. The restrict pointers promise that the planes do not overlap dst; the
// caller has to ensure it, as nothing checks.
QIRN_VECTOR void JoinScaledLoop(const float* const* planes, int32_t channels, int32_t frames, int16_t* dst,
                                float scale)
{
    if (channels == 1) {
        const float* __restrict a = planes[0];
        for (int32_t f = 0; f < frames; ++f) dst[f] = RoundSaturate16(a[f] * scale);
        return;
    }
    if (channels == 2) {
        const float* __restrict l = planes[0];
        const float* __restrict r = planes[1];
        int16_t* __restrict d = dst;
        for (int32_t f = 0; f < frames; ++f) {
            d[2 * f] = RoundSaturate16(l[f] * scale);
            d[2 * f + 1] = RoundSaturate16(r[f] * scale);
        }
        return;
    }
    // One plane at a time, writing every channels-th sample: with 6 channels, frame 2 of channel 1
    // lands in dst[13].
    for (int32_t c = 0; c < channels; ++c) {
        const float* __restrict a = planes[c];
        int16_t* __restrict d = dst + c;
        // The index is widened first, since frames times channels can exceed 32 bits.
        for (int32_t f = 0; f < frames; ++f) d[int64_t(f) * channels] = RoundSaturate16(a[f] * scale);
    }
}

// The reverse of JoinScaledLoop, with the same split by channel count and the same ban on overlap.
// No rounding step or limit is needed, as a float holds any 16-bit integer exactly.
QIRN_VECTOR void SplitScaledLoop(const int16_t* src, int32_t channels, int32_t frames, float* const* planes,
                                 float scale)
{
    if (channels == 1) {
        float* __restrict a = planes[0];
        for (int32_t f = 0; f < frames; ++f) a[f] = float(src[f]) * scale;
        return;
    }
    if (channels == 2) {
        const int16_t* __restrict s = src;
        float* __restrict l = planes[0];
        float* __restrict r = planes[1];
        for (int32_t f = 0; f < frames; ++f) {
            l[f] = float(s[2 * f]) * scale;
            r[f] = float(s[2 * f + 1]) * scale;
        }
        return;
    }
    for (int32_t c = 0; c < channels; ++c) {
        const int16_t* __restrict s = src + c;
        float* __restrict a = planes[c];
        for (int32_t f = 0; f < frames; ++f) a[f] = float(s[int64_t(f) * channels]) * scale;
    }
}

// Loads and stores through memcpy: samples at any byte offset, still vectorised.
template <class T>
QIRN_VECTOR void SwapLoop(const void* src, void* dst, int32_t count)
{
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    for (int32_t i = 0; i < count; ++i) {
        // The element is read whole before it is written back, so src and dst may be the same
        // buffer, which the in-place swaps rely on. Buffers that overlap at an offset could have
        // elements overwritten before they are read.
        T v;
        std::memcpy(&v, s + size_t(i) * sizeof(T), sizeof(T));
        // The shifts are done in int, and the cast drops what passes bit 15: 0x1234 gives
        // 0x123412, cut to 0x3412.
        if constexpr (sizeof(T) == 2) v = T(v >> 8 | v << 8);
        else if constexpr (sizeof(T) == 4) v = __builtin_bswap32(v);
        else v = __builtin_bswap64(v);
        std::memcpy(d + size_t(i) * sizeof(T), &v, sizeof(T));
    }
}

}  // namespace

extern "C" {

// Sizes round up to whole units, so 100 bytes reserve 128 and 0 bytes reserve 64. The contents are
// uninitialised, and null comes back for a negative or too large size or when memory runs out.
void* Qirn_Malloc(int64_t bytes)
{
    // The upper bound keeps the addition in the rounding below from overflowing.
    if (bytes < 0 || bytes > INT64_MAX - kAlign) return nullptr;
    // aligned_alloc wants a whole number of alignment units, and at least one.
    int64_t rounded = bytes == 0 ? kAlign : (bytes + kAlign - 1) / kAlign * kAlign;
    return std::aligned_alloc(size_t(kAlign), size_t(rounded));
}

void Qirn_Free(void* block) { std::free(block); }

int32_t Qirn_Set8u(uint8_t value, uint8_t* dst, int32_t count)
{
    if (int32_t r = CheckArgs(dst, count)) return r;
    // A null dst is accepted with a count of 0, but memset must not be given one even for zero
    // bytes.
    if (count) std::memset(dst, value, size_t(count));
    return kQirnOk;
}

int32_t Qirn_Copy8u(const uint8_t* src, uint8_t* dst, int32_t count)
{
    if (int32_t r = CheckArgs(src, dst, count)) return r;
    // memmove rather than memcpy, so the two ranges may overlap.
    if (count) std::memmove(dst, src, size_t(count));
    return kQirnOk;
}

QIRN_VECTOR int32_t Qirn_Xor8u(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t count)
{
    // Two checks cover the three pointers. dst may equal a or b, since each byte is read before
    // its own position is written.
    if (int32_t r = CheckArgs(a, b, count)) return r;
    if (int32_t r = CheckArgs(dst, count)) return r;
    for (int32_t i = 0; i < count; ++i) dst[i] = uint8_t(a[i] ^ b[i]);
    return kQirnOk;
}

int32_t Qirn_SwapBytes16_I(void* data, int32_t count) { return Qirn_SwapBytes16(data, data, count); }
int32_t Qirn_SwapBytes24_I(void* data, int32_t count) { return Qirn_SwapBytes24(data, data, count); }
int32_t Qirn_SwapBytes32_I(void* data, int32_t count) { return Qirn_SwapBytes32(data, data, count); }
int32_t Qirn_SwapBytes64_I(void* data, int32_t count)
{
    if (int32_t r = CheckArgs(data, count)) return r;
    SwapLoop<uint64_t>(data, data, count);
    return kQirnOk;
}

int32_t Qirn_SwapBytes16(const void* src, void* dst, int32_t count)
{
    if (int32_t r = CheckArgs(src, dst, count)) return r;
    SwapLoop<uint16_t>(src, dst, count);
    return kQirnOk;
}

// No integer type is three bytes wide, so the bytes are moved singly. All three are read before
// the first write, which lets Qirn_SwapBytes24_I pass the same buffer twice.
int32_t Qirn_SwapBytes24(const void* src, void* dst, int32_t count)
{
    if (int32_t r = CheckArgs(src, dst, count)) return r;
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t b0 = s[3 * i], b1 = s[3 * i + 1], b2 = s[3 * i + 2];
        d[3 * i] = b2;
        d[3 * i + 1] = b1;
        d[3 * i + 2] = b0;
    }
    return kQirnOk;
}

int32_t Qirn_SwapBytes32(const void* src, void* dst, int32_t count)
{
    if (int32_t r = CheckArgs(src, dst, count)) return r;
    SwapLoop<uint32_t>(src, dst, count);
    return kQirnOk;
}

int32_t Qirn_Flip16u_I(uint16_t* data, int32_t count)
{
    if (int32_t r = CheckArgs(data, count)) return r;
    FlipInPlace(data, count);
    return kQirnOk;
}

int32_t Qirn_Flip32f_I(float* data, int32_t count)
{
    if (int32_t r = CheckArgs(data, count)) return r;
    FlipInPlace(data, count);
    return kQirnOk;
}

QIRN_VECTOR int32_t Qirn_Add16s_I(const int16_t* src, int16_t* srcDst, int32_t count)
{
    if (int32_t r = CheckArgs(src, srcDst, count)) return r;
    for (int32_t i = 0; i < count; ++i) {
        // The sum is formed in 32 bits, where it cannot overflow, then limited: 30000 + 10000
        // gives 32767 instead of wrapping to a negative sample.
        int32_t v = int32_t(srcDst[i]) + src[i];
        v = v < 32767 ? v : 32767;
        v = v > -32768 ? v : -32768;
        srcDst[i] = int16_t(v);
    }
    return kQirnOk;
}

QIRN_VECTOR int32_t Qirn_Add32f_I(const float* src, float* srcDst, int32_t count)
{
    if (int32_t r = CheckArgs(src, srcDst, count)) return r;
    for (int32_t i = 0; i < count; ++i) srcDst[i] += src[i];
    return kQirnOk;
}

QIRN_VECTOR int32_t Qirn_MulC32f_I(float factor, float* srcDst, int32_t count)
{
    if (int32_t r = CheckArgs(srcDst, count)) return r;
    for (int32_t i = 0; i < count; ++i) srcDst[i] *= factor;
    return kQirnOk;
}

QIRN_VECTOR int32_t Qirn_ThresholdLT32f_I(float* srcDst, int32_t count, float level)
{
    if (int32_t r = CheckArgs(srcDst, count)) return r;
    // A NaN sample fails the comparison and is kept; the same holds in Qirn_ThresholdGT32f_I.
    for (int32_t i = 0; i < count; ++i) srcDst[i] = srcDst[i] < level ? level : srcDst[i];
    return kQirnOk;
}

QIRN_VECTOR int32_t Qirn_ThresholdGT32f_I(float* srcDst, int32_t count, float level)
{
    if (int32_t r = CheckArgs(srcDst, count)) return r;
    for (int32_t i = 0; i < count; ++i) srcDst[i] = srcDst[i] > level ? level : srcDst[i];
    return kQirnOk;
}

QIRN_VECTOR int32_t Qirn_MulCThreshold32f_I(float factor, float* srcDst, int32_t count, float low, float high)
{
    if (int32_t r = CheckArgs(srcDst, count)) return r;
    for (int32_t i = 0; i < count; ++i) {
        float v = srcDst[i] * factor;
        // The lower limit is applied first, so if low exceeds high the result is high. NaN passes
        // both tests unchanged.
        v = v < low ? low : v;
        srcDst[i] = v > high ? high : v;
    }
    return kQirnOk;
}

// With a scale of 32767, 0.5 becomes 16383.5 and is stored as 16384; products beyond the 16-bit
// range are clipped.
QIRN_VECTOR int32_t Qirn_Convert32f16s(const float* src, int16_t* dst, int32_t count, float scale)
{
    if (int32_t r = CheckArgs(src, dst, count)) return r;
    for (int32_t i = 0; i < count; ++i) dst[i] = RoundSaturate16(src[i] * scale);
    return kQirnOk;
}

QIRN_VECTOR int32_t Qirn_Convert16s32f(const int16_t* src, float* dst, int32_t count, float scale)
{
    if (int32_t r = CheckArgs(src, dst, count)) return r;
    for (int32_t i = 0; i < count; ++i) dst[i] = float(src[i]) * scale;
    return kQirnOk;
}

int32_t Qirn_Interleave16s(const int16_t* const* planes, int32_t channels, int32_t frames, int16_t* dst)
{
    if (int32_t r = CheckLayoutArgs(planes, channels, frames, dst)) return r;
    if (channels == 2) {
        const int16_t* __restrict l = planes[0];
        const int16_t* __restrict r = planes[1];
        int16_t* __restrict d = dst;
        for (int32_t f = 0; f < frames; ++f) {
            d[2 * f] = l[f];
            d[2 * f + 1] = r[f];
        }
        return kQirnOk;
    }
    // Mono also takes this path, with a stride of 1.
    for (int32_t c = 0; c < channels; ++c) {
        const int16_t* __restrict a = planes[c];
        int16_t* __restrict d = dst + c;
        for (int32_t f = 0; f < frames; ++f) d[int64_t(f) * channels] = a[f];
    }
    return kQirnOk;
}

int32_t Qirn_Deinterleave32f(const float* src, int32_t channels, int32_t frames, float* const* planes)
{
    if (int32_t r = CheckLayoutArgs(planes, channels, frames, src)) return r;
    if (channels == 2) {
        const float* __restrict s = src;
        float* __restrict l = planes[0];
        float* __restrict r = planes[1];
        for (int32_t f = 0; f < frames; ++f) {
            l[f] = s[2 * f];
            r[f] = s[2 * f + 1];
        }
        return kQirnOk;
    }
    // Plane c collects src[f * channels + c]: with 3 channels, frame 4 of channel 2 is src[14].
    for (int32_t c = 0; c < channels; ++c) {
        const float* __restrict s = src + c;
        float* __restrict a = planes[c];
        for (int32_t f = 0; f < frames; ++f) a[f] = s[int64_t(f) * channels];
    }
    return kQirnOk;
}

int32_t Qirn_JoinScaled32f16s(const float* const* planes, int32_t channels, int32_t frames, int16_t* dst, float scale)
{
    if (int32_t r = CheckLayoutArgs(planes, channels, frames, dst)) return r;
    JoinScaledLoop(planes, channels, frames, dst, scale);
    return kQirnOk;
}

int32_t Qirn_SplitScaled16s32f(const int16_t* src, int32_t channels, int32_t frames, float* const* planes, float scale)
{
    if (int32_t r = CheckLayoutArgs(planes, channels, frames, src)) return r;
    SplitScaledLoop(src, channels, frames, planes, scale);
    return kQirnOk;
}
}
