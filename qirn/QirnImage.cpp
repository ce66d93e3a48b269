/*
 * Works on 8-bit images row by row: copies, fills, channel edits, alpha blending, mirroring,
 * transposing, borders and a test pattern. The exported functions check their arguments, pass
 * sizes and pointers to CheckImages, return its nonzero answer unchanged, and leave an image it
 * calls empty without touching pixels. RowAt then finds each row from its step, and the small row
 * functions above do the pixel work without checks of their own, so they rely on the callers'
 * ranges. Four-byte pixels hold alpha in byte 3. Nothing is kept between calls.
 */
#include "qirn/QirnImage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "qirn/QirnImageCore.h"

using namespace qirn;

namespace {

// x / 255 rounded to nearest, exact for 0 <= x <= 65535, without a division.
inline uint32_t Div255(uint32_t x)
{
    // The 128 is the rounding half and x >> 8 corrects for dividing by 256 instead of 255. 127
    // becomes 255, plus 0, and gives 0; 128 becomes 256, plus 1, and gives 1.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

bool IsColourChannels(int32_t channels) { return channels == 3 || channels == 4; }

// A negative alpha leaves the destination's alpha bytes as they are; otherwise all get the given
// value. The rows must not overlap (__restrict), so a row cannot be widened in place.
QIRN_IMAGE_VECTOR void CopyC3C4Row(const uint8_t* __restrict s, uint8_t* __restrict d, int32_t width, int32_t alpha)
{
    if (alpha < 0) {
        for (int32_t x = 0; x < width; ++x) {
            d[4 * x] = s[3 * x];
            d[4 * x + 1] = s[3 * x + 1];
            d[4 * x + 2] = s[3 * x + 2];
        }
        return;
    }
    auto a = uint8_t(alpha);
    for (int32_t x = 0; x < width; ++x) {
        d[4 * x] = s[3 * x];
        d[4 * x + 1] = s[3 * x + 1];
        d[4 * x + 2] = s[3 * x + 2];
        d[4 * x + 3] = a;
    }
}

QIRN_IMAGE_VECTOR void CopyC4C3Row(const uint8_t* __restrict s, uint8_t* __restrict d, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        d[3 * x] = s[4 * x];
        d[3 * x + 1] = s[4 * x + 1];
        d[3 * x + 2] = s[4 * x + 2];
    }
}

// Multiplies each channel by factor / 2^shift, rounded to nearest and capped at 255. With shift 8
// and factor 384 (1.5), 100 gives (38400 + 128) >> 8 = 150, and 200 gives 300, stored as 255. The
// count is in pixels, and with four channels alpha is scaled too.
QIRN_IMAGE_VECTOR void MulScaleRow(uint8_t* d, int32_t count, int32_t channels, const uint32_t* factor, int32_t shift)
{
    // Shift 0 has no fraction to round, and 1u << -1 would be undefined.
    uint32_t round = shift > 0 ? 1u << (shift - 1) : 0;
    if (channels == 4) {
        uint32_t f0 = factor[0], f1 = factor[1], f2 = factor[2], f3 = factor[3];
        for (int32_t x = 0; x < count; ++x) {
            uint8_t* p = d + 4 * x;
            p[0] = uint8_t(std::min<uint32_t>((p[0] * f0 + round) >> shift, 255));
            p[1] = uint8_t(std::min<uint32_t>((p[1] * f1 + round) >> shift, 255));
            p[2] = uint8_t(std::min<uint32_t>((p[2] * f2 + round) >> shift, 255));
            p[3] = uint8_t(std::min<uint32_t>((p[3] * f3 + round) >> shift, 255));
        }
        return;
    }
    uint32_t f0 = factor[0], f1 = factor[1], f2 = factor[2];
    for (int32_t x = 0; x < count; ++x) {
        uint8_t* p = d + 3 * x;
        p[0] = uint8_t(std::min<uint32_t>((p[0] * f0 + round) >> shift, 255));
        p[1] = uint8_t(std::min<uint32_t>((p[1] * f1 + round) >> shift, 255));
        p[2] = uint8_t(std::min<uint32_t>((p[2] * f2 + round) >> shift, 255));
    }
}

// Puts a over b, both with colours not yet multiplied by alpha; the result is premultiplied.
// Colour 200 at alpha 128 over 100 at alpha 255: (128 * 200 + 127 * 100) / 255 rounds to 150, with
// alpha 128 + 127 = 255.
QIRN_IMAGE_VECTOR void AlphaOverRow(const uint8_t* a, const uint8_t* b, uint8_t* d, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        // Both alphas are read before anything is written, so d may be the same row as a or b.
        uint32_t aa = a[4 * x + 3], ba = b[4 * x + 3];
        uint32_t rest = 255 - aa;
        for (int c = 0; c < 3; ++c) {
            uint32_t under = Div255(ba * b[4 * x + c]);
            // aa and rest add up to 255, so the sum is at most 255 * 255 = 65025, within Div255's
            // exact range.
            d[4 * x + c] = uint8_t(Div255(aa * a[4 * x + c] + rest * under));
        }
        d[4 * x + 3] = uint8_t(aa + Div255(rest * ba));
    }
}

// The same blend with one alpha for each whole picture. The count is in bytes, not pixels, so a
// fourth channel is blended just like a colour. 200 at alpha 64 over 100 at alpha 255 gives (12800
// + 19100) / 255, rounded to 125.
QIRN_IMAGE_VECTOR void AlphaOverConstRow(const uint8_t* a, uint32_t aa, const uint8_t* b, uint32_t ba, uint8_t* d,
                                         int32_t count)
{
    uint32_t rest = 255 - aa;
    for (int32_t i = 0; i < count; ++i) d[i] = uint8_t(Div255(aa * a[i] + rest * Div255(ba * b[i])));
}

QIRN_IMAGE_VECTOR void XorWordsRow(uint8_t* d, uint32_t word, int32_t count)
{
    for (int32_t x = 0; x < count; ++x) {
        uint32_t v;
        // memcpy reads and writes the word without requiring the row to be aligned to four bytes.
        std::memcpy(&v, d + 4 * int64_t(x), 4);
        v ^= word;
        std::memcpy(d + 4 * int64_t(x), &v, 4);
    }
}

// Alpha itself stays. At 255 the colours are unchanged and at 0 they become 0; a second pass over
// the same row would multiply by alpha again.
QIRN_IMAGE_VECTOR void PremulRow(uint8_t* d, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        uint32_t a = d[4 * x + 3];
        d[4 * x] = uint8_t(Div255(d[4 * x] * a));
        d[4 * x + 1] = uint8_t(Div255(d[4 * x + 1] * a));
        d[4 * x + 2] = uint8_t(Div255(d[4 * x + 2] * a));
    }
}

// Swaps pixels from both ends inwards, keeping the byte order within each pixel. The middle pixel
// of an odd width stays, and widths 0 and 1 do nothing.
template <int N>
void ReversePixels(uint8_t* row, int32_t width)
{
    for (int32_t i = 0, j = width - 1; i < j; ++i, --j)
        for (int c = 0; c < N; ++c) std::swap(row[N * i + c], row[N * j + c]);
}

// Four-byte pixels as whole words, which the compiler turns into vector shuffles.
template <>
QIRN_IMAGE_VECTOR void ReversePixels<4>(uint8_t* row, int32_t width)
{
    for (int32_t i = 0, j = width - 1; i < j; ++i, --j) {
        uint32_t a, b;
        std::memcpy(&a, row + 4 * int64_t(i), 4);
        std::memcpy(&b, row + 4 * int64_t(j), 4);
        std::memcpy(row + 4 * int64_t(i), &b, 4);
        std::memcpy(row + 4 * int64_t(j), &a, 4);
    }
}

// Writes the mirrored row elsewhere; s and d must not overlap, which is why ReverseRow sends the
// same-row case to ReversePixels.
template <int N>
void ReversePixelsInto(const uint8_t* __restrict s, uint8_t* __restrict d, int32_t width)
{
    for (int32_t x = 0; x < width; ++x)
        for (int c = 0; c < N; ++c) d[N * x + c] = s[N * (width - 1 - x) + c];
}

// Any pixel size other than 1, 2 or 3 is handled as 4; the callers have already limited it to
// 1..4. Source and destination must be the same row or not overlap at all.
void ReverseRow(const uint8_t* src, uint8_t* dst, int32_t width, int32_t pixelBytes)
{
    if (src == dst) {
        switch (pixelBytes) {
        case 1: std::reverse(dst, dst + width); break;
        case 2: ReversePixels<2>(dst, width); break;
        case 3: ReversePixels<3>(dst, width); break;
        default: ReversePixels<4>(dst, width); break;
        }
        return;
    }
    switch (pixelBytes) {
    case 1: ReversePixelsInto<1>(src, dst, width); break;
    case 2: ReversePixelsInto<2>(src, dst, width); break;
    case 3: ReversePixelsInto<3>(src, dst, width); break;
    default: ReversePixelsInto<4>(src, dst, width); break;
    }
}

// Column x of the source becomes row x of the destination: the pixel at x = 5, y = 2 lands in row
// 5 at position 2. The destination therefore has srcSize.width rows of srcSize.height pixels, and
// must not overlap the source.
template <int N>
void TransposeTiles(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize srcSize)
{
    // Tiles keep both the rows read and the rows written in cache.
    constexpr int32_t kTile = 32;
    for (int32_t y0 = 0; y0 < srcSize.height; y0 += kTile) {
        // Tiles at the right and bottom edges are cut to what is left: a height of 70 is done as
        // 32, 32 and 6 rows.
        int32_t y1 = std::min(y0 + kTile, srcSize.height);
        for (int32_t x0 = 0; x0 < srcSize.width; x0 += kTile) {
            int32_t x1 = std::min(x0 + kTile, srcSize.width);
            for (int32_t x = x0; x < x1; ++x) {
                uint8_t* d = RowAt(dst, dstStep, x);
                for (int32_t y = y0; y < y1; ++y)
                    std::memcpy(d + N * y, RowAt(src, srcStep, y) + N * x, N);
            }
        }
    }
}

// A count of 0 writes nothing, which the border functions use when a side has no border.
void FillPixels(uint8_t* d, int32_t count, const uint8_t* value, int32_t channels)
{
    if (channels == 1) {
        std::memset(d, value[0], size_t(count));
        return;
    }
    for (int32_t x = 0; x < count; ++x) std::memcpy(d + int64_t(channels) * x, value, size_t(channels));
}

}  // namespace

extern "C" {

int32_t Qirn_ImageCopy(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                       int32_t pixelBytes)
{
    if (pixelBytes < 1 || pixelBytes > 4) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, src, dst)) return r;
    if (empty) return kQirnOk;
    // Only the pixels are copied; bytes between the end of a row and the next step keep their
    // values. The multiplication is done in size_t so that a wide row does not overflow 32 bits.
    auto bytes = size_t(size.width) * size_t(pixelBytes);
    for (int32_t y = 0; y < size.height; ++y) std::memcpy(RowAt(dst, dstStep, y), RowAt(src, srcStep, y), bytes);
    return kQirnOk;
}

int32_t Qirn_ImageCopyC3C4(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                           int32_t alpha)
{
    // Here -1 means keep the destination's alpha; 0..255 is the alpha to write.
    if (alpha < -1 || alpha > 255) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, src, dst)) return r;
    for (int32_t y = 0; !empty && y < size.height; ++y)
        CopyC3C4Row(RowAt(src, srcStep, y), RowAt(dst, dstStep, y), size.width, alpha);
    return kQirnOk;
}

int32_t Qirn_ImageCopyC4C3(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size)
{
    bool empty;
    if (int32_t r = CheckImages(size, empty, src, dst)) return r;
    for (int32_t y = 0; !empty && y < size.height; ++y)
        CopyC4C3Row(RowAt(src, srcStep, y), RowAt(dst, dstStep, y), size.width);
    return kQirnOk;
}

int32_t Qirn_ImageCopyChannelC4(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                                int32_t channel)
{
    if (channel < 0 || channel > 3) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, src, dst)) return r;
    for (int32_t y = 0; !empty && y < size.height; ++y) {
        // Both pointers start at the channel and advance by whole pixels, so the channel goes to
        // the same place in the destination and its other three bytes are untouched.
        const uint8_t* s = RowAt(src, srcStep, y) + channel;
        uint8_t* d = RowAt(dst, dstStep, y) + channel;
        for (int32_t x = 0; x < size.width; ++x) d[4 * x] = s[4 * x];
    }
    return kQirnOk;
}

int32_t Qirn_ImageSet(const uint8_t* value, int32_t channels, uint8_t* dst, int32_t dstStep, QirnSize size)
{
    if (channels != 1 && !IsColourChannels(channels)) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, value, dst)) return r;
    if (empty) return kQirnOk;
    // The first row is built once and copied to the others.
    uint8_t* first = RowAt(dst, dstStep, 0);
    FillPixels(first, size.width, value, channels);
    auto bytes = size_t(size.width) * size_t(channels);
    for (int32_t y = 1; y < size.height; ++y) std::memcpy(RowAt(dst, dstStep, y), first, bytes);
    return kQirnOk;
}

// Fills the three colour bytes and keeps each pixel's alpha, unlike Qirn_ImageSet with four
// channels.
int32_t Qirn_ImageSetColourC4(const uint8_t* value, uint8_t* dst, int32_t dstStep, QirnSize size)
{
    bool empty;
    if (int32_t r = CheckImages(size, empty, value, dst)) return r;
    uint8_t b = empty ? 0 : value[0], g = empty ? 0 : value[1], r = empty ? 0 : value[2];
    for (int32_t y = 0; !empty && y < size.height; ++y) {
        uint8_t* d = RowAt(dst, dstStep, y);
        for (int32_t x = 0; x < size.width; ++x) {
            d[4 * x] = b;
            d[4 * x + 1] = g;
            d[4 * x + 2] = r;
        }
    }
    return kQirnOk;
}

int32_t Qirn_ImageSetChannelC4(uint8_t value, int32_t channel, uint8_t* dst, int32_t dstStep, QirnSize size)
{
    if (channel < 0 || channel > 3) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, dst)) return r;
    for (int32_t y = 0; !empty && y < size.height; ++y) {
        uint8_t* d = RowAt(dst, dstStep, y) + channel;
        for (int32_t x = 0; x < size.width; ++x) d[4 * x] = value;
    }
    return kQirnOk;
}

int32_t Qirn_ImageXorColourC4(const uint8_t* value, uint8_t* srcDst, int32_t step, QirnSize size)
{
    bool empty;
    if (int32_t r = CheckImages(size, empty, value, srcDst)) return r;
    // Whole pixels as words, the alpha byte XOR 0.
    const uint8_t bytes[4] = {value[0], value[1], value[2], 0};
    // The word is built by memcpy from bytes in memory order, as the pixels are read, so the
    // result does not depend on the machine's byte order. Applying the same value twice restores
    // the image.
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    for (int32_t y = 0; !empty && y < size.height; ++y) XorWordsRow(RowAt(srcDst, step, y), word, size.width);
    return kQirnOk;
}

int32_t Qirn_ImageMulScale(const uint16_t* factor, int32_t channels, int32_t shift, uint8_t* srcDst, int32_t step,
                           QirnSize size)
{
    // With a shift of at most 16 and 16-bit factors the largest sum, 255 * 65535 + 32768, fits the
    // 32-bit arithmetic of MulScaleRow.
    if (!IsColourChannels(channels) || shift < 0 || shift > 16) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, factor, srcDst)) return r;
    // Only as many factors as there are channels are read, so three are enough for a three-channel
    // image.
    uint32_t f[4] = {};
    for (int32_t c = 0; c < channels; ++c) f[c] = factor[c];
    for (int32_t y = 0; !empty && y < size.height; ++y)
        MulScaleRow(RowAt(srcDst, step, y), size.width, channels, f, shift);
    return kQirnOk;
}

int32_t Qirn_ImageSwapRedBlue(uint8_t* srcDst, int32_t step, QirnSize size, int32_t channels)
{
    if (!IsColourChannels(channels)) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, srcDst)) return r;
    for (int32_t y = 0; !empty && y < size.height; ++y) {
        uint8_t* d = RowAt(srcDst, step, y);
        // Bytes 0 and 2 change places, while green and any alpha stay; a second call undoes the
        // first.
        for (int32_t x = 0; x < size.width; ++x) std::swap(d[channels * x], d[channels * x + 2]);
    }
    return kQirnOk;
}

int32_t Qirn_ImageAlphaPremul(uint8_t* srcDst, int32_t step, QirnSize size)
{
    bool empty;
    if (int32_t r = CheckImages(size, empty, srcDst)) return r;
    for (int32_t y = 0; !empty && y < size.height; ++y) PremulRow(RowAt(srcDst, step, y), size.width);
    return kQirnOk;
}

// Rewrites every alpha, whatever it held: 0 where the three colour bytes equal the key exactly,
// 255 elsewhere. The colours are left as they are.
int32_t Qirn_ImageColourKey(const uint8_t* key, uint8_t* srcDst, int32_t step, QirnSize size)
{
    bool empty;
    if (int32_t r = CheckImages(size, empty, key, srcDst)) return r;
    for (int32_t y = 0; !empty && y < size.height; ++y) {
        uint8_t* d = RowAt(srcDst, step, y);
        for (int32_t x = 0; x < size.width; ++x) {
            uint8_t* p = d + 4 * x;
            bool keyed = p[0] == key[0] && p[1] == key[1] && p[2] == key[2];
            p[3] = keyed ? 0 : 255;
        }
    }
    return kQirnOk;
}

int32_t Qirn_ImageAlphaFromColour(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size)
{
    // Just above 2^-24: 2^-24 alone would give white 254 and a grey level g, g − 1.
    constexpr float kAlphaScale = std::bit_cast<float>(0x33800001u);
    bool empty;
    if (int32_t r = CheckImages(size, empty, src, dst)) return r;
    for (int32_t y = 0; !empty && y < size.height; ++y) {
        const uint8_t* s = RowAt(src, srcStep, y);
        uint8_t* d = RowAt(dst, dstStep, y);
        for (int32_t x = 0; x < size.width; ++x) {
            // Byte 2 is the top of a 24-bit number, so it decides nearly all of the alpha: 255
            // there alone gives 254, while 255 alone in byte 1 or byte 0 gives 0. A float holds
            // any 24-bit integer exactly.
            const uint32_t v = uint32_t(s[4 * x + 2]) << 16 | uint32_t(s[4 * x + 1]) << 8 | s[4 * x];
            // The cast cuts the fraction off instead of rounding: 128 in byte 2 alone gives about
            // 127.5, stored as 127. Only the destination's alpha is written.
            d[4 * x + 3] = uint8_t(float(v) * kAlphaScale * 255.0f);
        }
    }
    return kQirnOk;
}

int32_t Qirn_ImageAlphaOver(const uint8_t* srcA, int32_t stepA, const uint8_t* srcB, int32_t stepB, uint8_t* dst,
                            int32_t dstStep, QirnSize size)
{
    bool empty;
    if (int32_t r = CheckImages(size, empty, srcA, srcB, dst)) return r;
    for (int32_t y = 0; !empty && y < size.height; ++y)
        AlphaOverRow(RowAt(srcA, stepA, y), RowAt(srcB, stepB, y), RowAt(dst, dstStep, y), size.width);
    return kQirnOk;
}

int32_t Qirn_ImageAlphaOverConst(const uint8_t* srcA, int32_t stepA, uint8_t alphaA, const uint8_t* srcB,
                                 int32_t stepB, uint8_t alphaB, uint8_t* dst, int32_t dstStep, QirnSize size,
                                 int32_t channels)
{
    if (!IsColourChannels(channels)) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, srcA, srcB, dst)) return r;
    // Passing width * channels makes the row function blend the fourth byte by the two constants
    // as well, so a pixel's own alpha never acts as a weight.
    for (int32_t y = 0; !empty && y < size.height; ++y)
        AlphaOverConstRow(RowAt(srcA, stepA, y), alphaA, RowAt(srcB, stepB, y), alphaB, RowAt(dst, dstStep, y),
                          size.width * channels);
    return kQirnOk;
}

// Averages single-byte pixels; an empty image has mean 0.
int32_t Qirn_ImageMean(const uint8_t* src, int32_t step, QirnSize size, double* mean)
{
    bool empty;
    if (int32_t r = CheckImages(size, empty, src, mean)) return r;
    if (empty) {
        if (mean) *mean = 0.0;
        return kQirnOk;
    }
    // A 32-bit sum could overflow from 16,843,010 white pixels on, hence 64 bits.
    uint64_t total = 0;
    for (int32_t y = 0; y < size.height; ++y) {
        const uint8_t* s = RowAt(src, step, y);
        for (int32_t x = 0; x < size.width; ++x) total += s[x];
    }
    *mean = double(total) / (double(size.width) * double(size.height));
    return kQirnOk;
}

int32_t Qirn_ImageMirror(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                         int32_t pixelBytes, int32_t axis)
{
    if (pixelBytes < 1 || pixelBytes > 4 || (axis != kQirnFlipRows && axis != kQirnFlipColumns && axis != kQirnFlipBoth))
        return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, src, dst)) return r;
    if (empty) return kQirnOk;
    bool inPlace = src == dst;
    // In place, source row y and destination row y must be the same memory, which needs equal
    // steps. The test comes after the empty case, so an empty image is accepted with any steps.
    if (inPlace && srcStep != dstStep) return kQirnErrArg;
    auto bytes = size_t(size.width) * size_t(pixelBytes);
    if (axis == kQirnFlipColumns) {
        for (int32_t y = 0; y < size.height; ++y)
            ReverseRow(RowAt(src, srcStep, y), RowAt(dst, dstStep, y), size.width, pixelBytes);
        return kQirnOk;
    }
    if (axis == kQirnFlipBoth) {
        // Each row reversed into its mirror row; in place, the pair is reversed in place
        // and exchanged.
        if (!inPlace) {
            for (int32_t y = 0; y < size.height; ++y)
                ReverseRow(RowAt(src, srcStep, size.height - 1 - y), RowAt(dst, dstStep, y), size.width, pixelBytes);
            return kQirnOk;
        }
        // The condition includes top == bottom because the middle row of an odd height must still
        // be reversed. With three rows, 0 and 2 are reversed and exchanged, then row 1 is reversed
        // alone.
        for (int32_t top = 0, bottom = size.height - 1; top <= bottom; ++top, --bottom) {
            uint8_t* a = RowAt(dst, dstStep, top);
            uint8_t* b = RowAt(dst, dstStep, bottom);
            ReverseRow(a, a, size.width, pixelBytes);
            // The middle row is its own partner: going on would reverse it a second time and
            // restore the old order.
            if (a == b) break;
            ReverseRow(b, b, size.width, pixelBytes);
            std::swap_ranges(a, a + bytes, b);
        }
        return kQirnOk;
    }
    if (!inPlace) {
        for (int32_t y = 0; y < size.height; ++y)
            std::memcpy(RowAt(dst, dstStep, y), RowAt(src, srcStep, size.height - 1 - y), bytes);
        return kQirnOk;
    }
    // Rows swapped in pairs through a small buffer of one chunk of a row at a time.
    uint8_t chunk[4096];
    // The middle row of an odd height is already in place, so top < bottom is enough here.
    for (int32_t top = 0, bottom = size.height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = RowAt(dst, dstStep, top);
        uint8_t* b = RowAt(dst, dstStep, bottom);
        for (size_t done = 0; done < bytes; done += sizeof chunk) {
            // The last piece is whatever remains: a row of 10000 bytes goes in pieces of 4096,
            // 4096 and 1808, so the buffer's size does not limit the width.
            size_t n = std::min(sizeof chunk, bytes - done);
            std::memcpy(chunk, a + done, n);
            std::memcpy(a + done, b + done, n);
            std::memcpy(b + done, chunk, n);
        }
    }
    return kQirnOk;
}

int32_t Qirn_ImageTranspose(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize srcSize,
                            int32_t pixelBytes)
{
    if (pixelBytes < 1 || pixelBytes > 4) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(srcSize, empty, src, dst)) return r;
    if (empty) return kQirnOk;
    switch (pixelBytes) {
    case 1: TransposeTiles<1>(src, srcStep, dst, dstStep, srcSize); break;
    case 2: TransposeTiles<2>(src, srcStep, dst, dstStep, srcSize); break;
    case 3: TransposeTiles<3>(src, srcStep, dst, dstStep, srcSize); break;
    default: TransposeTiles<4>(src, srcStep, dst, dstStep, srcSize); break;
    }
    return kQirnOk;
}

// Places the source with its first pixel at row top, column left of the destination and fills the
// rest with value. An empty source gives a destination filled with value throughout.
int32_t Qirn_ImageCopyConstBorder(const uint8_t* src, int32_t srcStep, QirnSize srcSize, uint8_t* dst,
                                  int32_t dstStep, QirnSize dstSize, int32_t top, int32_t left, const uint8_t* value,
                                  int32_t channels)
{
    if (channels != 1 && !IsColourChannels(channels)) return kQirnErrArg;
    bool srcEmpty, dstEmpty;
    if (int32_t r = CheckImages(srcSize, srcEmpty, src)) return r;
    if (int32_t r = CheckImages(dstSize, dstEmpty, dst, value)) return r;
    // The source must fit wholly inside the destination. The sums are made in 64 bits so that a
    // large offset cannot wrap round and pass.
    if (top < 0 || left < 0 || int64_t(top) + srcSize.height > dstSize.height ||
        int64_t(left) + srcSize.width > dstSize.width)
        return kQirnErrArg;
    if (dstEmpty) return kQirnOk;
    // Not negative after the fit test above: a width of 10 with left 3 and a source 5 wide leaves
    // 2.
    int32_t right = dstSize.width - left - srcSize.width;
    auto srcBytes = size_t(srcSize.width) * size_t(channels);
    for (int32_t y = 0; y < dstSize.height; ++y) {
        uint8_t* d = RowAt(dst, dstStep, y);
        int32_t sy = y - top;
        // Rows above and below the source are border over their full width; srcEmpty stops any
        // source row from being read.
        if (srcEmpty || sy < 0 || sy >= srcSize.height) {
            FillPixels(d, dstSize.width, value, channels);
            continue;
        }
        FillPixels(d, left, value, channels);
        std::memcpy(d + int64_t(left) * channels, RowAt(src, srcStep, sy), srcBytes);
        FillPixels(d + (int64_t(left) + srcSize.width) * channels, right, value, channels);
    }
    return kQirnOk;
}

int32_t Qirn_ImageCopyReplicateBorder(const uint8_t* src, int32_t srcStep, QirnSize srcSize, uint8_t* dst,
                                      int32_t dstStep, QirnSize dstSize, int32_t top, int32_t left, int32_t channels)
{
    if (channels != 1 && !IsColourChannels(channels)) return kQirnErrArg;
    bool srcEmpty, dstEmpty;
    if (int32_t r = CheckImages(srcSize, srcEmpty, src)) return r;
    if (int32_t r = CheckImages(dstSize, dstEmpty, dst)) return r;
    if (top < 0 || left < 0 || int64_t(top) + srcSize.height > dstSize.height ||
        int64_t(left) + srcSize.width > dstSize.width)
        return kQirnErrArg;
    if (dstEmpty) return kQirnOk;
    // With no source pixel there is nothing to repeat, so unlike the constant border this is an
    // error, unless the destination is empty too.
    if (srcEmpty) return kQirnErrArg;
    const int32_t right = dstSize.width - left - srcSize.width;
    const auto srcBytes = size_t(srcSize.width) * size_t(channels);
    for (int32_t y = 0; y < dstSize.height; ++y) {
        uint8_t* d = RowAt(dst, dstStep, y);
        // Rows outside the source take its nearest row. With top 2, a source 3 high and a
        // destination 6 high, the source rows used are 0, 0, 0, 1, 2, 2; corners therefore repeat
        // the corner pixels.
        const uint8_t* s = RowAt(src, srcStep, std::clamp(y - top, 0, srcSize.height - 1));
        FillPixels(d, left, s, channels);
        std::memcpy(d + int64_t(left) * channels, s, srcBytes);
        // The right border repeats the row's last pixel, which starts one pixel before the end of
        // its bytes.
        FillPixels(d + (int64_t(left) + srcSize.width) * channels, right, s + srcBytes - channels, channels);
    }
    return kQirnOk;
}

// Draws rings around the centre that get finer outwards: the brightness is the sine of k times the
// squared distance.
int32_t Qirn_ImageJaehne(uint8_t* dst, int32_t dstStep, QirnSize size, int32_t channels)
{
    if (channels != 1 && !IsColourChannels(channels)) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, dst)) return r;
    if (empty) return kQirnOk;
    const double cx = (size.width - 1) * 0.5, cy = (size.height - 1) * 0.5;
    // The phase grows by about 2 * k * r per pixel at distance r, so at the left and right edges
    // (r = width / 2) it is pi / 2, four pixels to a ring. Only the width sets k, so a taller
    // image has finer rings at its top and bottom.
    const double k = 0.5 * M_PI / size.width;
    for (int32_t y = 0; y < size.height; ++y) {
        uint8_t* d = RowAt(dst, dstStep, y);
        double dy = y - cy;
        for (int32_t x = 0; x < size.width; ++x) {
            double dx = x - cx;
            // Maps the sine's -1..1 to 0..255, which fits the byte; the exact centre has sine 0
            // and becomes 127.5, rounded to 128.
            auto v = uint8_t(std::lround((std::sin(k * (dx * dx + dy * dy)) + 1.0) * 127.5));
            uint8_t* p = d + int64_t(channels) * x;
            // One or three channels all get the same grey; with four, alpha is left to the next
            // line, which makes it opaque.
            for (int32_t c = 0; c < std::min(channels, 3); ++c) p[c] = v;
            if (channels == 4) p[3] = 255;
        }
    }
    return kQirnOk;
}
}
