// Colour conversions between packed BGR, YUY2 and planar or semi-planar YCbCr, in
// fixed point with the BT.601 video-range coefficients.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qirn/QirnImage.h"
#include "qirn/QirnImageAvx2.h"
#include "qirn/QirnImageCore.h"

using namespace qirn;

namespace {

// Converts images between packed BGR or BGRA, YUY2, NV12 and three-plane YCbCr, with chroma at
// half width and at full or half height. Each entry point checks its arguments first, then walks
// the image row by row through the small helpers above it. The forward direction weighs colour
// sums with 16 fraction bits; the backward direction adds per-pair chroma terms to a luma term in
// 1/64 of a level. Where the output is four-channel and the processor has AVX2, the vector kernels
// convert the leading multiple of 32 pixels and scalar loops finish the row with the same
// arithmetic. An odd last column or row has no chroma sample of its own in planar data, so it
// borrows the nearest one, or neutral 128 if there is none.
constexpr int32_t kHalf = 1 << 15;
// RGB to Y, Cb, Cr: 219/255 and 224/255 of the BT.601 weights.
constexpr int32_t kYR = 16829, kYG = 33039, kYB = 6416;
// The three weights sum to exactly 0, as do those of Cr below, so a grey pixel gives exactly 128.
// Changing one weight means rebalancing the others.
constexpr int32_t kUR = -9714, kUG = -19070, kUB = 28784;
constexpr int32_t kVR = 28784, kVG = -24103, kVB = -4681;
// The offset of 16 and the rounding half in one constant. Black gives 1081344 >> 16 = 16, and
// white gives (255 × 56284 + 1081344) >> 16 = 235.
constexpr int32_t kYOffset = (16 << 16) + kHalf;
// Kept without the rounding half, because CbOfSum and CrOfSum add it and scale both by the pixel
// count.
constexpr int32_t kCOffset = 128 << 16;

// Needs no clamp: the weights are positive and sum to 56284, so byte inputs stay within 16 to 235.
// The argument order is b, g, r, as the bytes lie in memory.
inline uint8_t LumaOf(int32_t b, int32_t g, int32_t r) { return uint8_t((kYR * r + kYG * g + kYB * b + kYOffset) >> 16); }

// Cb and Cr of the sums of n = 2^log2n pixels.
inline uint8_t CbOfSum(int32_t b, int32_t g, int32_t r, int log2n)
{
    // Averaging and the fixed-point shift are one step, so rounding happens once. The offset is
    // scaled by n to match the sum: four pure blue pixels (b = 1020) give (29359680 + 33685504) >>
    // 18 = 240. Sums of four pixels still fit in 32 bits.
    return Clamp255((kUR * r + kUG * g + kUB * b + ((kCOffset + kHalf) << log2n)) >> (16 + log2n));
}
inline uint8_t CrOfSum(int32_t b, int32_t g, int32_t r, int log2n)
{
    return Clamp255((kVR * r + kVG * g + kVB * b + ((kCOffset + kHalf) << log2n)) >> (16 + log2n));
}

// Y, Cb, Cr to RGB in 1/64 of a level with the arithmetic of the vector kernels (a
// rounding high multiply of 16-bit values), so that every path gives the same pixels.
inline int32_t MulRound(int32_t a, int32_t b) { return (a * b + (1 << 14)) >> 15; }
// The product peaks at 255 × 256 × 19077, about 1.25 × 10^9, and so fits in int32_t. Video black,
// y = 16, gives 1192 − 1160 = 32, which is level 0 after the shift by 6; y = 235 gives 17512 −
// 1160 = 16352, which is level 255.
inline int32_t LumaTerm(uint8_t y) { return ((y * 256 * kYuvLuma) >> 16) + kYuvLumaBias; }

// What a chroma pair adds to each pixel's luma term.
struct PairTerms {
    // In 1/64 of a level, like LumaTerm, so the two can be added directly. The values are signed.
    int32_t b, g, r;
};

inline PairTerms TermsOf(uint8_t cb, uint8_t cr)
{
    // Scaling by 256 gives the range −32768 to 32512, the same 16-bit values the vector kernel
    // multiplies.
    int32_t u = (cb - 128) * 256, v = (cr - 128) * 256;
    // The two green products are rounded separately and negated afterwards, in the same order as
    // the vector kernel. Summing them before rounding could differ by one unit and make the paths
    // disagree.
    return {MulRound(u, kYuvBlueU), -MulRound(u, kYuvGreenU) - MulRound(v, kYuvGreenV), MulRound(v, kYuvRedV)};
}

// N is the number of bytes per output pixel. Any value other than 4 takes the three-byte branch.
template <int N>
inline void StorePixel(uint8_t* d, int32_t y, int32_t bTerm, int32_t gTerm, int32_t rTerm)
{
    // Terms can push a sum well outside the byte range: y = 255 with cb = 255 gives (17842 +
    // 16396) >> 6 = 534 for blue. The clamp has to come after the shift, since the sums still
    // carry six fraction bits.
    uint8_t b = Clamp255((y + bTerm) >> 6), g = Clamp255((y + gTerm) >> 6), r = Clamp255((y + rTerm) >> 6);
    if constexpr (N == 4) {
        // One 32-bit store in place of four byte stores. The order B, G, R, 255 in memory relies
        // on a little-endian machine; memcpy lets d have any alignment.
        uint32_t packed = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | 0xFF000000u;
        std::memcpy(d, &packed, 4);
    } else {
        d[0] = b;
        d[1] = g;
        d[2] = r;
    }
}

// Converts count consecutive luma samples that share one Cb and Cr, computing the chroma terms
// just once. Callers pass 2 for a full pair and 1 for a single pixel.
template <int N>
inline void ConvertPair(const uint8_t* y, uint8_t cb, uint8_t cr, uint8_t* d, int32_t count)
{
    PairTerms t = TermsOf(cb, cr);
    for (int32_t i = 0; i < count; ++i) StorePixel<N>(d + N * i, LumaTerm(y[i]), t.b, t.g, t.r);
}

// The chroma terms of each pixel of a row (each pair's twice), so that the pixel loop
// runs over plain arrays and 4:2:0 computes them once for two rows.
QIRN_IMAGE_VECTOR void ChromaTermsRow(const uint8_t* __restrict cb, const uint8_t* __restrict cr, int32_t pairs,
                                      int32_t* __restrict b, int32_t* __restrict g, int32_t* __restrict r)
{
    // Fills entries 0 to 2 × pairs − 1 only. With an odd width the last entry is left to the
    // caller: at width 5, two pairs fill entries 0 to 3 and entry 4 remains.
    for (int32_t i = 0; i < pairs; ++i) {
        PairTerms t = TermsOf(cb[i], cr[i]);
        b[2 * i] = b[2 * i + 1] = t.b;
        g[2 * i] = g[2 * i + 1] = t.g;
        r[2 * i] = r[2 * i + 1] = t.r;
    }
}

// Expects one chroma term per pixel, already doubled by ChromaTermsRow, so the loop needs no pair
// index. The __restrict pointers require that the output overlaps none of the inputs.
template <int N>
QIRN_IMAGE_VECTOR void YCbCrRowToBGR(const uint8_t* __restrict y, const int32_t* __restrict bt,
                                     const int32_t* __restrict gt, const int32_t* __restrict rt,
                                     uint8_t* __restrict d, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) StorePixel<N>(d + N * i, LumaTerm(y[i]), bt[i], gt[i], rt[i]);
}

// The channel test sits outside the loops so that each has a constant pixel stride. A fourth byte,
// where present, is ignored.
QIRN_IMAGE_VECTOR void LumaRow(const uint8_t* __restrict s, int32_t channels, uint8_t* __restrict y, int32_t width)
{
    if (channels == 4) {
        for (int32_t x = 0; x < width; ++x) y[x] = LumaOf(s[4 * x], s[4 * x + 1], s[4 * x + 2]);
    } else {
        for (int32_t x = 0; x < width; ++x) y[x] = LumaOf(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
    }
}

// Each output sample comes from a 2 × 2 block: two neighbouring pixels in s0 and the two below
// them in s1. count is the number of blocks and n the bytes per pixel, so both rows must hold 2 ×
// count pixels.
QIRN_IMAGE_VECTOR void ChromaRow420(const uint8_t* __restrict s0, const uint8_t* __restrict s1, int32_t n,
                                    uint8_t* __restrict cb, uint8_t* __restrict cr, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* a = s0 + 2 * n * i;
        const uint8_t* b = s1 + 2 * n * i;
        int32_t sb = a[0] + a[n] + b[0] + b[n];
        int32_t sg = a[1] + a[n + 1] + b[1] + b[n + 1];
        int32_t sr = a[2] + a[n + 2] + b[2] + b[n + 2];
        // The sums cover four pixels, hence log2n = 2.
        cb[i] = CbOfSum(sb, sg, sr, 2);
        cr[i] = CrOfSum(sb, sg, sr, 2);
    }
}

// The stride applies to the two sources only; the output is packed. It is 1 for separate planes
// and 4 for picking one chroma component out of YUY2.
QIRN_IMAGE_VECTOR void AverageRows(const uint8_t* __restrict a, const uint8_t* __restrict b, int32_t stride,
                                   uint8_t* __restrict d, int32_t count)
{
    // Adding 1 rounds halves up: 10 and 11 give 22 >> 1 = 11.
    for (int32_t i = 0; i < count; ++i) d[i] = uint8_t((a[stride * i] + b[stride * i] + 1) >> 1);
}

// The chroma planes of a planar source as rows for each luma row; a plane without rows
// or columns reads as neutral grey.
class ChromaRows {
public:
    // rowShift is 0 when each luma row has its own chroma row and 1 when two share one. Sizes
    // round down, so a 5 × 5 image with shift 1 has 2 × 2 chroma samples.
    ChromaRows(const uint8_t* cb, int32_t cbStep, const uint8_t* cr, int32_t crStep, int32_t rowShift, QirnSize size)
        : m_cb(cb), m_cr(cr), m_cbStep(cbStep), m_crStep(crStep), m_shift(rowShift),
          m_rows(size.height >> rowShift), m_cols(size.width / 2)
    {
        // At least one grey sample is stored, so that index 0, which LastIndex gives for a width
        // of 1, can be read. Otherwise the row is as long as a real chroma row, which lets callers
        // read it the same way.
        if (m_rows == 0 || m_cols == 0) m_grey.assign(size_t(std::max(m_cols, 1)), 128);
    }
    // Luma rows that share chroma get the same pointer, and in the grey case every row does.
    // YCbCrToBgraFast and YCbCrToBGR compare these pointers to find out when chroma can be reused.
    const uint8_t* Cb(int32_t y) const { return m_grey.empty() ? RowAt(m_cb, m_cbStep, Row(y)) : m_grey.data(); }
    const uint8_t* Cr(int32_t y) const { return m_grey.empty() ? RowAt(m_cr, m_crStep, Row(y)) : m_grey.data(); }
    // Index of the chroma sample of an odd last column.
    int32_t LastIndex() const { return std::max(m_cols - 1, 0); }

private:
    // The minimum serves an odd last luma row: with height 5 and shift 1, row 4 maps to 2 and is
    // held at 1. It needs m_rows > 0, which holds because Cb and Cr return the grey row first when
    // there are no chroma rows.
    int32_t Row(int32_t y) const { return std::min(y >> m_shift, m_rows - 1); }

    // The planes are borrowed, not copied, so they must outlive this object.
    const uint8_t* m_cb;
    const uint8_t* m_cr;
    int32_t m_cbStep, m_crStep, m_shift, m_rows, m_cols;
    // Filled only when the chroma planes have no samples; being non-empty is also the flag that Cb
    // and Cr test.
    std::vector<uint8_t> m_grey;
};

// The loops and templates only tell 4 from not 4, so this check is what keeps other counts from
// being handled as three-channel.
bool IsColourChannels(int32_t channels) { return channels == 3 || channels == 4; }

// The pixels from x on of a row, one at a time.
void YCbCrTailToBgra(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t lastPair, uint8_t* d,
                     int32_t x, int32_t width)
{
    for (; x < width; ++x) {
        // At width 5 the last pair is 1, so pixel 4, whose own index would be 2, takes pair 1.
        int32_t pair = std::min(x / 2, lastPair);
        ConvertPair<4>(y + x, cb[pair], cr[pair], d + 4 * x, 1);
    }
}

// B, G, R, 255 through the vector kernel: two luma rows at once where they share a
// chroma row.
void YCbCrToBgraFast(const uint8_t* const* src, const int32_t* srcStep, const ChromaRows& chroma, uint8_t* dst,
                     int32_t dstStep, QirnSize size)
{
    // The step is chosen at the end of the body: two rows when they were converted together,
    // otherwise one.
    for (int32_t y = 0; y < size.height;) {
        const uint8_t* cb = chroma.Cb(y);
        const uint8_t* cr = chroma.Cr(y);
        // Equal pointers mean a shared chroma row. With half-height chroma and height 5, rows 0-1
        // and 2-3 go together and row 4 goes alone, because it has no row below.
        const bool pair = y + 1 < size.height && chroma.Cb(y + 1) == cb;
        const uint8_t* y0 = RowAt(src[0], srcStep[0], y);
        const uint8_t* y1 = pair ? RowAt(src[0], srcStep[0], y + 1) : nullptr;
        uint8_t* d0 = RowAt(dst, dstStep, y);
        uint8_t* d1 = pair ? RowAt(dst, dstStep, y + 1) : nullptr;
        // Returns the number of pixels done in each row, a multiple of 32. At width 70 that is 64,
        // and the tail calls convert the last 6. A null y1 tells the kernel to convert one row
        // only.
        int32_t done = Avx2_YuvRowToBgra(y0, y1, cb, cr, d0, d1, size.width);
        YCbCrTailToBgra(y0, cb, cr, chroma.LastIndex(), d0, done, size.width);
        if (pair) YCbCrTailToBgra(y1, cb, cr, chroma.LastIndex(), d1, done, size.width);
        y += pair ? 2 : 1;
    }
}

template <int N>
void YCbCrToBGR(const uint8_t* const* src, const int32_t* srcStep, int32_t shift, uint8_t* dst, int32_t dstStep,
                QirnSize size)
{
    ChromaRows chroma(src[1], srcStep[1], src[2], srcStep[2], shift, size);
    // The kernel writes four bytes per pixel, so three-channel output stays on the portable path
    // even when AVX2 is present.
    if (N == 4 && HasAvx2()) {
        YCbCrToBgraFast(src, srcStep, chroma, dst, dstStep, size);
        return;
    }
    int32_t pairs = size.width / 2;
    // One entry per pixel, not per pair, as YCbCrRowToBGR reads them.
    std::vector<int32_t> bt(size_t(size.width)), gt(size_t(size.width)), rt(size_t(size.width));
    // The Cb row that the term arrays currently hold. Null makes the first row compute them.
    const uint8_t* termsOf = nullptr;
    for (int32_t y = 0; y < size.height; ++y) {
        const uint8_t* cb = chroma.Cb(y);
        // With half-height chroma the terms are computed for every second luma row; with a grey
        // row, once for the whole image.
        if (cb != termsOf) {
            const uint8_t* cr = chroma.Cr(y);
            ChromaTermsRow(cb, cr, pairs, bt.data(), gt.data(), rt.data());
            if (size.width & 1) {
                // The odd last pixel takes the last pair's chroma.
                PairTerms t = TermsOf(cb[chroma.LastIndex()], cr[chroma.LastIndex()]);
                auto x = size_t(size.width - 1);
                bt[x] = t.b, gt[x] = t.g, rt[x] = t.r;
            }
            termsOf = cb;
        }
        YCbCrRowToBGR<N>(RowAt(src[0], srcStep[0], y), bt.data(), gt.data(), rt.data(), RowAt(dst, dstStep, y),
                         size.width);
    }
}

// All three planes are required, even for a size such as 1 × 1 that has no chroma samples. Callers
// return early for an empty image before getting here, so empty images need no planes.
int32_t CheckPlanes(const uint8_t* const* planes, const int32_t* steps)
{
    if (!planes || !steps || !planes[0] || !planes[1] || !planes[2]) return kQirnErrNullPtr;
    return kQirnOk;
}

}  // namespace

extern "C" {

// Luma covers every pixel, while chroma covers whole 2 × 2 blocks only. An odd last column or row
// therefore has no influence on the chroma planes: a 5 × 5 image gives 2 × 2 chroma samples.
int32_t Qirn_BGRToYCbCr420(const uint8_t* src, int32_t srcStep, int32_t srcChannels, uint8_t* const* dst,
                           const int32_t* dstStep, QirnSize size)
{
    if (!IsColourChannels(srcChannels)) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, src)) return r;
    if (empty) return kQirnOk;
    if (int32_t r = CheckPlanes(dst, dstStep)) return r;
    int32_t n = srcChannels;
    for (int32_t y = 0; y < size.height; ++y) LumaRow(RowAt(src, srcStep, y), n, RowAt(dst[0], dstStep[0], y), size.width);
    int32_t cw = size.width / 2;
    // Halving the height rounds down, so source row 2 × cy + 1 exists for each cy.
    for (int32_t cy = 0; cy < size.height / 2; ++cy)
        ChromaRow420(RowAt(src, srcStep, 2 * cy), RowAt(src, srcStep, 2 * cy + 1), n, RowAt(dst[1], dstStep[1], cy),
                     RowAt(dst[2], dstStep[2], cy), cw);
    return kQirnOk;
}

int32_t Qirn_BGRToY(const uint8_t* src, int32_t srcStep, int32_t srcChannels, uint8_t* dst, int32_t dstStep,
                    QirnSize size)
{
    if (!IsColourChannels(srcChannels)) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, src, dst)) return r;
    // The test of empty comes first in the condition, so no row is touched for an empty image.
    for (int32_t y = 0; !empty && y < size.height; ++y)
        LumaRow(RowAt(src, srcStep, y), srcChannels, RowAt(dst, dstStep, y), size.width);
    return kQirnOk;
}

int32_t Qirn_BGRToYUY2(const uint8_t* src, int32_t srcStep, int32_t srcChannels, uint8_t* dst, int32_t dstStep,
                       QirnSize size)
{
    if (!IsColourChannels(srcChannels)) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, src, dst)) return r;
    int32_t n = srcChannels;
    for (int32_t y = 0; !empty && y < size.height; ++y) {
        const uint8_t* s = RowAt(src, srcStep, y);
        uint8_t* d = RowAt(dst, dstStep, y);
        int32_t x = 0;
        // Two pixels become the four bytes Y0, Cb, Y1, Cr, with the chroma taken from the sum of
        // both.
        for (; x + 1 < size.width; x += 2) {
            const uint8_t* a = s + n * x;
            const uint8_t* b = a + n;
            int32_t sb = a[0] + b[0], sg = a[1] + b[1], sr = a[2] + b[2];
            d[2 * x] = LumaOf(a[0], a[1], a[2]);
            d[2 * x + 1] = CbOfSum(sb, sg, sr, 1);
            d[2 * x + 2] = LumaOf(b[0], b[1], b[2]);
            d[2 * x + 3] = CrOfSum(sb, sg, sr, 1);
        }
        // An odd last pixel has room for two bytes only, its Y and Cb, which keeps the row at 2 ×
        // width bytes. At width 3 these are bytes 4 and 5. Its Cr is not stored; Qirn_YUY2ToBGR
        // takes the previous pair's when reading.
        if (x < size.width) {
            const uint8_t* a = s + n * x;
            d[2 * x] = LumaOf(a[0], a[1], a[2]);
            d[2 * x + 1] = CbOfSum(a[0], a[1], a[2], 0);
        }
    }
    return kQirnOk;
}

int32_t Qirn_YCbCrToBGR(const uint8_t* const* src, const int32_t* srcStep, int32_t chromaRowShift, uint8_t* dst,
                        int32_t dstStep, int32_t dstChannels, QirnSize size)
{
    // A shift of 0 means full-height chroma (4:2:2) and 1 means half-height (4:2:0).
    if (!IsColourChannels(dstChannels) || chromaRowShift < 0 || chromaRowShift > 1) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, dst)) return r;
    if (empty) return kQirnOk;
    if (int32_t r = CheckPlanes(src, srcStep)) return r;
    // The run-time channel count becomes a template argument here, so the pixel loops carry no
    // branch on it.
    if (dstChannels == 4) YCbCrToBGR<4>(src, srcStep, chromaRowShift, dst, dstStep, size);
    else YCbCrToBGR<3>(src, srcStep, chromaRowShift, dst, dstStep, size);
    return kQirnOk;
}

int32_t Qirn_YCbCrToYUY2(const uint8_t* const* src, const int32_t* srcStep, int32_t chromaRowShift, uint8_t* dst,
                         int32_t dstStep, QirnSize size)
{
    if (chromaRowShift < 0 || chromaRowShift > 1) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, dst)) return r;
    if (empty) return kQirnOk;
    if (int32_t r = CheckPlanes(src, srcStep)) return r;
    // Half-height chroma is repeated, not interpolated: both luma rows of a pair get the same Cb
    // and Cr bytes.
    ChromaRows chroma(src[1], srcStep[1], src[2], srcStep[2], chromaRowShift, size);
    int32_t pairs = size.width / 2;
    for (int32_t y = 0; y < size.height; ++y) {
        const uint8_t* luma = RowAt(src[0], srcStep[0], y);
        const uint8_t* cb = chroma.Cb(y);
        const uint8_t* cr = chroma.Cr(y);
        uint8_t* d = RowAt(dst, dstStep, y);
        for (int32_t i = 0; i < pairs; ++i) {
            d[4 * i] = luma[2 * i];
            d[4 * i + 1] = cb[i];
            d[4 * i + 2] = luma[2 * i + 1];
            d[4 * i + 3] = cr[i];
        }
        // The odd last pixel repeats the last pair's Cb, or takes 128 when the width is 1, and
        // stores no Cr.
        if (size.width & 1) {
            d[4 * pairs] = luma[2 * pairs];
            d[4 * pairs + 1] = cb[chroma.LastIndex()];
        }
    }
    return kQirnOk;
}

int32_t Qirn_YCbCr422ToYCbCr420(const uint8_t* const* src, const int32_t* srcStep, uint8_t* const* dst,
                                const int32_t* dstStep, QirnSize size)
{
    bool empty;
    if (int32_t r = CheckSize(size, empty)) return r;
    if (empty) return kQirnOk;
    if (int32_t r = CheckPlanes(src, srcStep)) return r;
    if (int32_t r = CheckPlanes(dst, dstStep)) return r;
    // Luma has the same size in both layouts and is copied as it is; only the chroma rows change.
    Qirn_ImageCopy(src[0], srcStep[0], dst[0], dstStep[0], size, 1);
    int32_t cw = size.width / 2;
    // Planes 1 and 2 get the same treatment: rows 2 × cy and 2 × cy + 1 are averaged into row cy.
    // With an odd height the last chroma row is not used.
    for (int32_t p = 1; p <= 2; ++p)
        for (int32_t cy = 0; cy < size.height / 2; ++cy)
            AverageRows(RowAt(src[p], srcStep[p], 2 * cy), RowAt(src[p], srcStep[p], 2 * cy + 1), 1,
                        RowAt(dst[p], dstStep[p], cy), cw);
    return kQirnOk;
}

int32_t Qirn_YUY2ToBGR(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t dstChannels,
                       QirnSize size)
{
    if (!IsColourChannels(dstChannels)) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, src, dst)) return r;
    int32_t pairs = size.width / 2;
    for (int32_t y = 0; !empty && y < size.height; ++y) {
        const uint8_t* s = RowAt(src, srcStep, y);
        uint8_t* d = RowAt(dst, dstStep, y);
        for (int32_t i = 0; i < pairs; ++i) {
            // ConvertPair reads consecutive luma samples, but here they lie two bytes apart, so
            // they are gathered first.
            const uint8_t luma[2] = {s[4 * i], s[4 * i + 2]};
            if (dstChannels == 4) ConvertPair<4>(luma, s[4 * i + 1], s[4 * i + 3], d + 8 * i, 2);
            else ConvertPair<3>(luma, s[4 * i + 1], s[4 * i + 3], d + 6 * i, 2);
        }
        if (size.width & 1) {
            // The last pixel has its own Cb; its Cr is the previous pair's.
            int32_t x = size.width - 1;
            // Byte 4 × pairs − 1 is the Cr of the last full pair, for example byte 3 at width 3.
            // At width 1 there is no such pair, and 128 adds nothing to the colour.
            uint8_t cr = pairs > 0 ? s[4 * pairs - 1] : 128;
            if (dstChannels == 4) ConvertPair<4>(s + 2 * x, s[2 * x + 1], cr, d + 4 * x, 1);
            else ConvertPair<3>(s + 2 * x, s[2 * x + 1], cr, d + 3 * x, 1);
        }
    }
    return kQirnOk;
}

int32_t Qirn_YUY2ToYCbCr420(const uint8_t* src, int32_t srcStep, uint8_t* const* dst, const int32_t* dstStep,
                            QirnSize size)
{
    bool empty;
    if (int32_t r = CheckImages(size, empty, src)) return r;
    if (empty) return kQirnOk;
    if (int32_t r = CheckPlanes(dst, dstStep)) return r;
    for (int32_t y = 0; y < size.height; ++y) {
        const uint8_t* s = RowAt(src, srcStep, y);
        uint8_t* d = RowAt(dst[0], dstStep[0], y);
        for (int32_t x = 0; x < size.width; ++x) d[x] = s[2 * x];
    }
    int32_t cw = size.width / 2;
    for (int32_t cy = 0; cy < size.height / 2; ++cy) {
        const uint8_t* a = RowAt(src, srcStep, 2 * cy);
        const uint8_t* b = RowAt(src, srcStep, 2 * cy + 1);
        // Starting at byte 1 with a stride of 4 picks the Cb of each pair, and starting at byte 3
        // picks the Cr. Only full pairs are read, so the extra Cb of an odd last pixel is left
        // out.
        AverageRows(a + 1, b + 1, 4, RowAt(dst[1], dstStep[1], cy), cw);
        AverageRows(a + 3, b + 3, 4, RowAt(dst[2], dstStep[2], cy), cw);
    }
    return kQirnOk;
}

int32_t Qirn_NV12ToYCbCr420(const uint8_t* srcY, int32_t yStep, const uint8_t* srcUV, int32_t uvStep,
                            uint8_t* const* dst, const int32_t* dstStep, QirnSize size)
{
    bool empty;
    if (int32_t r = CheckImages(size, empty, srcY)) return r;
    if (empty) return kQirnOk;
    if (int32_t r = CheckPlanes(dst, dstStep)) return r;
    int32_t cw = size.width / 2, ch = size.height / 2;
    // A null chroma pointer is an error only if the size has chroma samples to read. The
    // destination planes are required in either case.
    if (cw > 0 && ch > 0 && !srcUV) return kQirnErrNullPtr;
    Qirn_ImageCopy(srcY, yStep, dst[0], dstStep[0], size, 1);
    for (int32_t cy = 0; cy < ch; ++cy) {
        const uint8_t* s = RowAt(srcUV, uvStep, cy);
        uint8_t* cb = RowAt(dst[1], dstStep[1], cy);
        uint8_t* cr = RowAt(dst[2], dstStep[2], cy);
        for (int32_t i = 0; i < cw; ++i) {
            cb[i] = s[2 * i];
            cr[i] = s[2 * i + 1];
        }
    }
    return kQirnOk;
}

int32_t Qirn_NV12ToBGR(const uint8_t* srcY, int32_t yStep, const uint8_t* srcUV, int32_t uvStep, uint8_t* dst,
                       int32_t dstStep, int32_t dstChannels, QirnSize size)
{
    if (!IsColourChannels(dstChannels)) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, srcY, dst)) return r;
    if (empty) return kQirnOk;
    int32_t cw = size.width / 2, ch = size.height / 2;
    bool grey = cw == 0 || ch == 0;
    if (!grey && !srcUV) return kQirnErrNullPtr;
    // Two bytes per pair plus one spare pair, so that a pair can be read at index 0 even when the
    // width is 1. For an image one row high it is also long enough for the vector kernel's reads.
    std::vector<uint8_t> greyRow(grey ? size_t(2 * cw + 2) : 0, 128);
    const bool fast = dstChannels == 4 && HasAvx2();
    for (int32_t y = 0; y < size.height; ++y) {
        const uint8_t* luma = RowAt(srcY, yStep, y);
        // With an odd height the last luma row has no chroma row of its own and reuses the one
        // above: at height 5, row 4 reads chroma row 1.
        const uint8_t* uv = grey ? greyRow.data() : RowAt(srcUV, uvStep, std::min(y >> 1, ch - 1));
        uint8_t* d = RowAt(dst, dstStep, y);
        int32_t x = 0;
        if (fast && (y & 1) == 0) {
            // An even row and the odd one below share the chroma row: the vector part of
            // both is done here.
            const bool pair = y + 1 < size.height;
            x = Avx2_Nv12RowToBgra(luma, pair ? RowAt(srcY, yStep, y + 1) : nullptr, uv, d,
                                   pair ? RowAt(dst, dstStep, y + 1) : nullptr, size.width);
        } else if (fast) {
            // The kernel call for the even row above has already written this part of the row, so
            // only the tail remains. The value must equal what Avx2_Nv12RowToBgra returned for the
            // same width, for example 64 at width 70; a kernel with another block size needs this
            // line changed too.
            x = size.width / 32 * 32;
        }
        for (; x < size.width; ++x) {
            // The inner maximum covers a width of 1, where cw − 1 would be −1; the outer minimum
            // gives an odd last pixel the last pair.
            const uint8_t* pair = uv + 2 * std::min(x / 2, std::max(cw - 1, 0));
            if (dstChannels == 4) ConvertPair<4>(luma + x, pair[0], pair[1], d + 4 * x, 1);
            else ConvertPair<3>(luma + x, pair[0], pair[1], d + 3 * x, 1);
        }
    }
    return kQirnOk;
}

int32_t Qirn_NV12ToYUY2(const uint8_t* srcY, int32_t yStep, const uint8_t* srcUV, int32_t uvStep, uint8_t* dst,
                        int32_t dstStep, QirnSize size)
{
    bool empty;
    if (int32_t r = CheckImages(size, empty, srcY, dst)) return r;
    if (empty) return kQirnOk;
    int32_t cw = size.width / 2, ch = size.height / 2;
    bool grey = cw == 0 || ch == 0;
    if (!grey && !srcUV) return kQirnErrNullPtr;
    std::vector<uint8_t> greyRow(grey ? size_t(2 * cw + 2) : 0, 128);
    for (int32_t y = 0; y < size.height; ++y) {
        const uint8_t* luma = RowAt(srcY, yStep, y);
        const uint8_t* uv = grey ? greyRow.data() : RowAt(srcUV, uvStep, std::min(y >> 1, ch - 1));
        uint8_t* d = RowAt(dst, dstStep, y);
        for (int32_t i = 0; i < cw; ++i) {
            d[4 * i] = luma[2 * i];
            d[4 * i + 1] = uv[2 * i];
            d[4 * i + 2] = luma[2 * i + 1];
            d[4 * i + 3] = uv[2 * i + 1];
        }
        if (size.width & 1) {
            // The grey case is kept apart because cw may be 0 there, which would put the pointer
            // before the buffer. Every grey sample is 128, so the first one serves.
            const uint8_t* last = grey ? uv : uv + 2 * (cw - 1);
            d[2 * size.width - 2] = luma[size.width - 1];
            d[2 * size.width - 1] = last[0];
        }
    }
    return kQirnOk;
}
}
