// Colour-space and neighbourhood primitives of the effects: RGB and HSV both ways, the
// box filter over a region with its surroundings, and the 5 × 5 high-pass.
#include <algorithm>
#include <cmath>
#include <vector>

#include "qirn/QirnImage.h"
#include "qirn/QirnImageCore.h"

using namespace qirn;

namespace {

bool IsColourChannels(int32_t channels) { return channels == 3 || channels == 4; }

// Halves go up, so 63.75 gives 64 and 0.5 gives 1. The clamp comes before the cast because
// converting an out-of-range double to an integer is undefined.
inline uint8_t RoundByte(double v) { return uint8_t(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

// Non-negative values below 2^31 rounded as RoundByte does, without its floor.
inline uint8_t RoundUpByte(double v) { return uint8_t(std::min(int32_t(v + 0.5), 255)); }

// What the conversions would divide by per pixel, worked out once with the same
// arithmetic: the saturation of every (V, V − min) and the hue sector and saturation
// fraction of every byte.
struct HsvTables {
    // Row 0 is never filled: its zeros give black a saturation of 0 without a division by zero.
    // Entries with delta above v also stay 0 and are never looked up, as a pixel's spread can't
    // exceed its maximum.
    uint8_t saturation[256][256] = {};
    double sector[256];
    double fraction[256];
    HsvTables()
    {
        for (int32_t v = 1; v < 256; ++v)
            for (int32_t delta = 0; delta <= v; ++delta) saturation[v][delta] = RoundByte(255.0 * delta / v);
        for (int32_t i = 0; i < 256; ++i) {
            // Hue 0..255 spans the full circle as 0..6, so byte 255 lands on 6.0, one past the
            // last sector; FromHsv caps it.
            sector[i] = i * 360.0 / 255.0 / 60.0;
            fraction[i] = i / 255.0;
        }
    }
};

const HsvTables& Hsv()
{
    // Built on the first call, once even if several threads arrive together. The entry points
    // fetch the reference before their loops, which keeps the initialisation check out of the
    // per-pixel work.
    static const HsvTables tables;
    return tables;
}

// For (200, 50, 100), delta is 150 and the hue −20 becomes 340 degrees, stored as 241; saturation
// is 191 and value 200. All inputs are read before the first write, so p and q may be the same
// pixel. A fourth channel is not written.
void ToHsv(const HsvTables& t, const uint8_t* p, uint8_t* q)
{
    const int32_t r = p[0], g = p[1], b = p[2];
    const int32_t v = std::max({r, g, b}), lo = std::min({r, g, b}), delta = v - lo;
    q[2] = uint8_t(v);
    q[1] = t.saturation[v][delta];
    if (!delta) {
        q[0] = 0;
        return;
    }
    double h;
    // When two channels tie for the maximum, both formulas agree (r == g gives 60 degrees either
    // way), so the order of the tests doesn't matter.
    if (v == r) h = 60.0 * (g - b) / delta;
    else if (v == g) h = 120.0 + 60.0 * (b - r) / delta;
    else h = 240.0 + 60.0 * (r - g) / delta;
    // Red with more blue than green comes out negative; RoundUpByte needs a value of at least 0.
    if (h < 0) h += 360.0;
    const uint8_t hue = RoundUpByte(h * 255.0 / 360.0);
    // Byte 255 would mean 360 degrees, the same red as 0, so each hue keeps one code: (255, 0, 1)
    // scales to 254.83, rounds to 255 and is stored as 0.
    q[0] = hue == 255 ? 0 : hue;
}

// Undoes ToHsv up to rounding: (241, 191, 200) has c = 149.8, m = 50.2 and x = 49.3 in sector 5,
// which gives back (200, 50, 100).
void FromHsv(const HsvTables& t, const uint8_t* q, uint8_t* p)
{
    const double v = q[2], s = t.fraction[q[1]], h = t.sector[q[0]];
    const double c = v * s, m = v - c;
    // Hue 255 gives h = 6, taken as the end of sector 5, where x is 0: pure red, as for hue 0.
    const int32_t sector = std::min(int32_t(h), 5);
    // h modulo 2, exactly.
    const double x = c * (1.0 - std::fabs((h - double(sector & ~1)) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
    }
    // Every channel lies in 0..v.
    p[0] = RoundUpByte(r + m);
    p[1] = RoundUpByte(g + m);
    p[2] = RoundUpByte(b + m);
}

template <class Pixel>
int32_t EachPixel(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size, int32_t channels,
                  Pixel pixel)
{
    if (!IsColourChannels(channels)) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, src, dst)) return r;
    // Testing empty here keeps null pointers, which CheckImages accepts for an empty image, out of
    // the row arithmetic.
    for (int32_t y = 0; y < size.height && !empty; ++y) {
        const uint8_t* s = RowAt(src, srcStep, y);
        uint8_t* d = RowAt(dst, dstStep, y);
        for (int32_t x = 0; x < size.width; ++x) pixel(s + int64_t(x) * channels, d + int64_t(x) * channels);
    }
    return kQirnOk;
}

}  // namespace

int32_t Qirn_ImageRGBToHSV(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                           int32_t channels)
{
    const HsvTables& t = Hsv();
    return EachPixel(src, srcStep, dst, dstStep, size, channels, [&t](const uint8_t* p, uint8_t* q) { ToHsv(t, p, q); });
}

int32_t Qirn_ImageHSVToRGB(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                           int32_t channels)
{
    const HsvTables& t = Hsv();
    return EachPixel(src, srcStep, dst, dstStep, size, channels,
                     [&t](const uint8_t* q, uint8_t* p) { FromHsv(t, q, p); });
}

// srcDst points at the region's first pixel, not the image's. The caller must own the surroundings
// the mask reaches: anchorX pixels to the left, mask.width − 1 − anchorX to the right, and
// likewise above and below. They are read but never written.
int32_t Qirn_ImageFilterBoxInPlace(uint8_t* srcDst, int32_t step, QirnSize roi, QirnSize mask, int32_t anchorX,
                                   int32_t anchorY, int32_t channels)
{
    if (!IsColourChannels(channels) && channels != 1) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(roi, empty, srcDst)) return r;
    if (mask.width < 1 || mask.height < 1 || anchorX < 0 || anchorY < 0 || anchorX >= mask.width ||
        anchorY >= mask.height)
        return kQirnErrSize;
    if (empty) return kQirnOk;
    // The source window of every result, read before any result is written.
    const int32_t sh = roi.height + mask.height - 1;
    // Top left of the first result's window; row y of the sums below starts the window of result
    // row y.
    const uint8_t* origin = srcDst - int64_t(anchorY) * step - int64_t(anchorX) * channels;
    // Column sums of mask.height rows, then a running sum along each row.
    std::vector<uint32_t> rows(size_t(sh) * size_t(roi.width) * size_t(channels));
    for (int32_t y = 0; y < sh; ++y) {
        const uint8_t* s = RowAt(origin, step, y);
        uint32_t* d = rows.data() + size_t(y) * size_t(roi.width) * size_t(channels);
        for (int32_t c = 0; c < channels; ++c) {
            uint32_t sum = 0;
            for (int32_t x = 0; x < mask.width; ++x) sum += s[int64_t(x) * channels + c];
            d[c] = sum;
            // Sliding the window costs one addition and one subtraction whatever the mask's width:
            // with width 3, going to x = 1 adds pixel 3 and drops pixel 0.
            for (int32_t x = 1; x < roi.width; ++x) {
                sum += s[int64_t(x + mask.width - 1) * channels + c];
                sum -= s[int64_t(x - 1) * channels + c];
                d[int64_t(x) * channels + c] = sum;
            }
        }
    }
    const uint32_t n = uint32_t(mask.width) * uint32_t(mask.height);
    const size_t rowLen = size_t(roi.width) * size_t(channels);
    std::vector<uint32_t> column(rowLen, 0);
    for (int32_t y = 0; y < mask.height; ++y)
        for (size_t i = 0; i < rowLen; ++i) column[i] += rows[size_t(y) * rowLen + i];
    for (int32_t y = 0; y < roi.height; ++y) {
        // The difference of the entering and leaving rows may wrap below zero; unsigned arithmetic
        // is modulo 2^32, so the total still comes out right.
        if (y > 0)
            for (size_t i = 0; i < rowLen; ++i)
                column[i] += rows[size_t(y + mask.height - 1) * rowLen + i] - rows[size_t(y - 1) * rowLen + i];
        uint8_t* d = RowAt(srcDst, step, y);
        // Adding n / 2 rounds to nearest: with n = 9, a sum of 13 gives 1 and 14 gives 2.
        for (size_t i = 0; i < rowLen; ++i) d[i] = uint8_t((column[i] + n / 2) / n);
    }
    return kQirnOk;
}

// Each result is 25 times the centre minus its 5 × 5 sum, so flat areas become 0 and a 101 among
// 100s gives 2525 − 2501 = 24. Two pixels beyond the region are read on every side. dst must not
// overlay src, since later rows still read the rows above them.
int32_t Qirn_ImageFilterHighPass5x5(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize roi,
                                    int32_t channels)
{
    if (!IsColourChannels(channels) && channels != 1) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(roi, empty, src, dst)) return r;
    if (empty) return kQirnOk;
    const int64_t rowLen = int64_t(roi.width) * channels;
    // Two extra columns on each side: entry i belongs to the pixel two to the left of result i, so
    // u = 2 below is the centre column.
    std::vector<int32_t> sums(size_t(roi.width + 4) * size_t(channels));
    for (int32_t y = 0; y < roi.height; ++y) {
        // Sums of the five rows around y, column by column, then across five columns.
        std::fill(sums.begin(), sums.end(), 0);
        for (int32_t v = -2; v <= 2; ++v) {
            const uint8_t* s = RowAt(src, srcStep, y + v) - 2 * channels;
            for (size_t i = 0; i < sums.size(); ++i) sums[i] += s[i];
        }
        const uint8_t* centre = RowAt(src, srcStep, y);
        uint8_t* d = RowAt(dst, dstStep, y);
        for (int64_t i = 0; i < rowLen; ++i) {
            int32_t window = 0;
            for (int32_t u = 0; u < 5; ++u) window += sums[size_t(i + int64_t(u) * channels)];
            // A centre darker than its surroundings goes negative and is cut to 0.
            d[i] = Clamp255(25 * centre[i] - window);
        }
    }
    return kQirnOk;
}

// alpha weighs srcA and 255 − alpha srcB, in every channel including a fourth. The ends are exact:
// 255 returns srcA and 0 returns srcB.
int32_t Qirn_ImageBlendConst(const uint8_t* srcA, int32_t stepA, const uint8_t* srcB, int32_t stepB, uint8_t alpha,
                             uint8_t* dst, int32_t dstStep, QirnSize size, int32_t channels)
{
    if (!IsColourChannels(channels) && channels != 1) return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, srcA, srcB, dst)) return r;
    const int32_t a = alpha, b = 255 - alpha;
    for (int32_t y = 0; y < size.height && !empty; ++y) {
        const uint8_t* p = RowAt(srcA, stepA, y);
        const uint8_t* q = RowAt(srcB, stepB, y);
        uint8_t* d = RowAt(dst, dstStep, y);
        // Adding 127 rounds to nearest; a tie can't occur with an odd divisor. For 100 and 200 at
        // alpha 64, (6400 + 38200 + 127) / 255 = 175.
        for (int64_t i = 0; i < int64_t(size.width) * channels; ++i) d[i] = uint8_t((p[i] * a + q[i] * b + 127) / 255);
    }
    return kQirnOk;
}
