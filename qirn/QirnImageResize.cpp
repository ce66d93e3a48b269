// Resampling: resizing a rectangle into an image, scaling about a point and rotating
// about a point, by nearest neighbour or bilinear interpolation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qirn/QirnImage.h"
#include "qirn/QirnImageAvx2.h"
#include "qirn/QirnImageCore.h"

using namespace qirn;

namespace {

constexpr int32_t kWeightOne = 256;

// Where each destination column or row samples its source along one axis:
// source = dst × scale + offset, in pixel-index coordinates (integers at pixel centres).
struct AxisMap {
    double scale;
    double offset;
    int32_t lo;  // first source index samples may use
    int32_t hi;  // one past the last
};

int32_t NearestIndex(const AxisMap& m, int32_t d)
{
    double s = std::floor(d * m.scale + m.offset + 0.5);
    return int32_t(std::clamp<double>(s, m.lo, m.hi - 1));
}

// The destination range [first, last) whose samples fall within the source's extent
// [lo − 0.5, hi − 0.5]; empty when none does.
void CoveredRange(const AxisMap& m, int32_t count, int32_t& first, int32_t& last)
{
    first = count;
    last = 0;
    for (int32_t d = 0; d < count; ++d) {
        double s = d * m.scale + m.offset;
        if (s < m.lo - 0.5 || s > m.hi - 0.5) continue;
        first = std::min(first, d);
        last = d + 1;
    }
}

// The linear pass works vertically first: the two source rows of a destination row are
// blended at full source width into 15-bit values (v × 128, weight in 1/32768), then
// each destination pixel interpolates two neighbours of that row with 14-bit weights.
// Positions come from the mapping by arithmetic, never from a table of taps.
constexpr int32_t kRowWeightBits = 15;

struct RowTap {
    int32_t i0;
    int32_t i1;
    int32_t w1;  // weight of i1 in 1/32768
};

RowTap RowTapOf(const AxisMap& m, int32_t d)
{
    double s = d * m.scale + m.offset;
    double base = std::floor(s);
    auto i = int32_t(base);
    auto w = int32_t(std::lround((s - base) * (1 << kRowWeightBits)));
    if (w == 1 << kRowWeightBits) ++i, w = 0;
    if (i < m.lo) return {m.lo, m.lo, 0};
    if (i >= m.hi - 1) return {m.hi - 1, m.hi - 1, 0};
    return {i, i + 1, w};
}

QIRN_IMAGE_VECTOR void BlendRowsPortable(const uint8_t* __restrict a, const uint8_t* __restrict b, int32_t w,
                                         uint16_t* __restrict out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t va = a[i] * 128, vb = b[i] * 128;
        out[i] = uint16_t(va + kBlendHalf + (((vb - va) * w + (1 << 14)) >> 15));
    }
}

void BlendRows(const uint8_t* a, const uint8_t* b, int32_t w, uint16_t* out, int32_t count)
{
    int32_t done = HasAvx2() ? Avx2_BlendRows(a, b, w, out, count) : 0;
    BlendRowsPortable(a + done, b + done, w, out + done, count - done);
}

// One destination pixel of a blended row at a position (32 fraction bits, relative to
// the row) clamped to the row's len pixels: the same arithmetic as the vector kernels.
template <int N>
inline void HorizontalPixel(const uint16_t* row, int64_t pos, int32_t len, uint8_t* d)
{
    int64_t i = pos >> 32;
    int32_t w1 = int32_t((uint64_t(uint32_t(pos)) + (1u << 17)) >> 18);
    if (i < 0) i = 0, w1 = 0;
    if (i >= len - 1) i = len - 1, w1 = 0;
    const uint16_t* a = row + N * i;
    const uint16_t* b = a + (w1 ? N : 0);
    for (int c = 0; c < N; ++c) d[c] = uint8_t((a[c] * (16384 - w1) + b[c] * w1) >> 21);
}

// Destination pixels [0, count) of a blended row of len pixels, pixel k at pos + k × dx.
template <int N>
void HorizontalRow(const uint16_t* row, int32_t len, int64_t pos, int64_t dx, uint8_t* d, int32_t count)
{
    int32_t k = 0;
    // Pixels left of the first source pixel, then the run whose left neighbour lies
    // inside the row (its right one at most the padding pixel), then the rest.
    while (k < count && pos + k * dx < 0) HorizontalPixel<N>(row, pos + k * dx, len, d + N * k), ++k;
    int32_t end = count;
    while (end > k && ((pos + (end - 1) * dx) >> 32) > len - 1) --end;
    if (HasAvx2() && (N == 4 || N == 1)) {
        const int64_t at = pos + k * dx;
        k += N == 4 ? Avx2_HorizontalC4(row, at, dx, d + N * k, end - k) : Avx2_HorizontalC1(row, at, dx, d + N * k, end - k);
    }
    for (; k < count; ++k) HorizontalPixel<N>(row, pos + k * dx, len, d + N * k);
}

// Destination rows of one linear pass, computed one at a time in any order the caller
// chooses. Source rows come from rowOf, so that an in-place pass can serve some of them
// from a saved copy.
template <int N, class RowOf>
class LinearRows {
public:
    LinearRows(RowOf rowOf, uint8_t* dst, int32_t dstStep, const AxisMap& mx, const AxisMap& my, int32_t x0,
               int32_t x1)
        : m_rowOf(rowOf), m_dst(dst), m_dstStep(dstStep), m_mx(mx), m_my(my), m_x0(x0), m_count(x1 - x0),
          m_len(mx.hi - mx.lo),
          // The blended row of the source columns in use, and one padding pixel repeating
          // the last so that a right neighbour of weight 0 can always be read; the vector
          // kernels read a little further.
          m_row(size_t(m_len + 1) * N + 16),
          m_pos(std::llround((x0 * mx.scale + mx.offset - mx.lo) * 4294967296.0)),
          m_dx(std::llround(mx.scale * 4294967296.0))
    {
    }

    void Row(int32_t y)
    {
        RowTap t = RowTapOf(m_my, y);
        if (t.i0 != m_blended.i0 || t.i1 != m_blended.i1 || t.w1 != m_blended.w1) {
            const uint8_t* a = m_rowOf(t.i0) + int64_t(N) * m_mx.lo;
            const uint8_t* b = m_rowOf(t.i1) + int64_t(N) * m_mx.lo;
            BlendRows(a, b, t.w1, m_row.data(), m_len * N);
            std::copy_n(m_row.data() + size_t(m_len - 1) * N, N, m_row.data() + size_t(m_len) * N);
            m_blended = t;
        }
        HorizontalRow<N>(m_row.data(), m_len, m_pos, m_dx, RowAt(m_dst, m_dstStep, y) + int64_t(N) * m_x0, m_count);
    }

private:
    RowOf m_rowOf;
    uint8_t* m_dst;
    int32_t m_dstStep;
    AxisMap m_mx, m_my;
    int32_t m_x0, m_count, m_len;
    std::vector<uint16_t> m_row;
    int64_t m_pos, m_dx;
    RowTap m_blended{-1, -1, -1};
};

template <int N>
void ResampleLinear(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, const AxisMap& mx,
                    const AxisMap& my, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    auto rowOf = [=](int32_t i) { return RowAt(src, srcStep, i); };
    LinearRows<N, decltype(rowOf)> rows(rowOf, dst, dstStep, mx, my, x0, x1);
    for (int32_t y = y0; y < y1; ++y) rows.Row(y);
}

// The same pass with the destination over the source, for a mapping that scales about a
// fixed row (s = y at y*). Rows on each side of y* are computed in the order in which no
// row is written before every row that reads it has been computed: towards y* when the
// picture grows (each row reads rows nearer y*), away from it when it shrinks. The few
// rows about y* that both sides read are served from a saved copy.
template <int N>
void ResampleLinearInPlace(uint8_t* image, int32_t step, int32_t width, int32_t height, const AxisMap& mx,
                           const AxisMap& my, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    const double fixed = my.scale == 1.0 ? 0.0 : my.offset / (1.0 - my.scale);
    const auto m = int32_t(std::clamp(std::floor(fixed), double(y0 - 1), double(y1 - 1)));
    const int32_t savedFirst = std::max(m - 1, 0), savedEnd = std::min(m + 3, height);
    const auto rowBytes = size_t(width) * N;
    std::vector<uint8_t> saved(rowBytes * size_t(std::max(savedEnd - savedFirst, 0)));
    for (int32_t i = savedFirst; i < savedEnd; ++i)
        std::memcpy(saved.data() + size_t(i - savedFirst) * rowBytes, RowAt(image, step, i), rowBytes);
    auto rowOf = [&](int32_t i) -> const uint8_t* {
        if (i >= savedFirst && i < savedEnd) return saved.data() + size_t(i - savedFirst) * rowBytes;
        return RowAt(image, step, i);
    };
    LinearRows<N, decltype(rowOf)> rows(rowOf, image, step, mx, my, x0, x1);
    if (my.scale <= 1.0) {
        for (int32_t y = y0; y <= m; ++y) rows.Row(y);
        for (int32_t y = y1 - 1; y > m; --y) rows.Row(y);
    } else {
        for (int32_t y = m; y >= y0; --y) rows.Row(y);
        for (int32_t y = m + 1; y < y1; ++y) rows.Row(y);
    }
}

void ResampleNearest(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t channels,
                     const AxisMap& mx, const AxisMap& my, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    std::vector<int32_t> offsets(size_t(x1 - x0));
    for (int32_t x = x0; x < x1; ++x) offsets[size_t(x - x0)] = NearestIndex(mx, x) * channels;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* s = RowAt(src, srcStep, NearestIndex(my, y));
        uint8_t* d = RowAt(dst, dstStep, y) + int64_t(channels) * x0;
        for (size_t i = 0; i < offsets.size(); ++i) std::memcpy(d + channels * int64_t(i), s + offsets[i], size_t(channels));
    }
}

void Resample(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t channels,
              int32_t interpolation, const AxisMap& mx, const AxisMap& my, int32_t x0, int32_t x1, int32_t y0,
              int32_t y1)
{
    if (x0 >= x1 || y0 >= y1) return;
    if (interpolation == kQirnInterNearest) {
        ResampleNearest(src, srcStep, dst, dstStep, channels, mx, my, x0, x1, y0, y1);
        return;
    }
    switch (channels) {
    case 1: ResampleLinear<1>(src, srcStep, dst, dstStep, mx, my, x0, x1, y0, y1); break;
    case 3: ResampleLinear<3>(src, srcStep, dst, dstStep, mx, my, x0, x1, y0, y1); break;
    default: ResampleLinear<4>(src, srcStep, dst, dstStep, mx, my, x0, x1, y0, y1); break;
    }
}

bool IsImageChannels(int32_t channels) { return channels == 1 || channels == 3 || channels == 4; }
bool IsInterpolation(int32_t mode) { return mode == kQirnInterNearest || mode == kQirnInterLinear; }

// Bilinear sample of one pixel at index coordinates (sx, sy), clamped to the image;
// rowOf gives the source rows.
template <int N, class RowOf>
void SampleLinear(RowOf& rowOf, QirnSize size, double sx, double sy, uint8_t* d)
{
    // Callers sample within half a pixel of the image, above −1: truncation after adding
    // 1 is the floor, and the weights are positive, where adding a half rounds.
    auto x0 = int32_t(sx + 1.0) - 1, y0 = int32_t(sy + 1.0) - 1;
    auto wx = int32_t((sx - x0) * kWeightOne + 0.5);
    auto wy = int32_t((sy - y0) * kWeightOne + 0.5);
    int32_t x1 = std::clamp(x0 + 1, 0, size.width - 1), y1 = std::clamp(y0 + 1, 0, size.height - 1);
    x0 = std::clamp(x0, 0, size.width - 1);
    y0 = std::clamp(y0, 0, size.height - 1);
    const uint8_t* r0 = rowOf(y0);
    const uint8_t* r1 = rowOf(y1);
    for (int c = 0; c < N; ++c) {
        int32_t top = r0[N * x0 + c] * (kWeightOne - wx) + r0[N * x1 + c] * wx;
        int32_t bottom = r1[N * x0 + c] * (kWeightOne - wx) + r1[N * x1 + c] * wx;
        d[c] = uint8_t((top * (kWeightOne - wy) + bottom * wy + (1 << 15)) >> 16);
    }
}

// The turn by (c, s) = (cos, sin) about (cx, cy).
struct Turn {
    double c, s, cx, cy;
    int32_t interpolation;
};

Turn TurnOf(double angle, double cx, double cy, int32_t interpolation)
{
    double radians = angle * M_PI / 180.0;
    return {std::cos(radians), std::sin(radians), cx, cy, interpolation};
}

// One destination row y of a turn: pixels whose centre comes from inside the source are
// sampled, the others left as they are.
template <int N, class RowOf>
void RotateRow(RowOf& rowOf, QirnSize srcSize, uint8_t* d, int32_t y, int32_t width, const Turn& t)
{
    double dy = y + 0.5 - t.cy;
    for (int32_t x = 0; x < width; ++x) {
        // The inverse turn: where this destination pixel's centre comes from.
        double dx = x + 0.5 - t.cx;
        double sx = t.cx + dx * t.c + dy * t.s - 0.5;
        double sy = t.cy - dx * t.s + dy * t.c - 0.5;
        if (sx < -0.5 || sy < -0.5 || sx > srcSize.width - 0.5 || sy > srcSize.height - 0.5) continue;
        if (t.interpolation == kQirnInterLinear) {
            SampleLinear<N>(rowOf, srcSize, sx, sy, d + N * x);
        } else {
            int32_t ix = std::clamp(int32_t(sx + 0.5), 0, srcSize.width - 1);
            int32_t iy = std::clamp(int32_t(sy + 0.5), 0, srcSize.height - 1);
            std::memcpy(d + N * x, rowOf(iy) + N * ix, N);
        }
    }
}

template <int N>
void Rotate(const uint8_t* src, int32_t srcStep, QirnSize srcSize, uint8_t* dst, int32_t dstStep, QirnSize dstSize,
            const Turn& t)
{
    auto rowOf = [=](int32_t i) { return RowAt(src, srcStep, i); };
    for (int32_t y = 0; y < dstSize.height; ++y) RotateRow<N>(rowOf, srcSize, RowAt(dst, dstStep, y), y, dstSize.width, t);
}

// The turn in place, rows computed top down. Each source row is saved in a ring as it is
// overwritten, for the rows below that still read it: a small turn reads each row from a
// narrow band about it. A turn that would need more than maxSaved rows saved (large
// angles; past a quarter turn rows run the other way) refuses with kQirnErrInPlace
// before touching the image.
template <int N>
int32_t RotateInPlace(uint8_t* image, int32_t step, QirnSize size, const Turn& t, const uint8_t* value,
                      int32_t maxSaved)
{
    // Rows read by destination row y lie between the source rows of its two end pixels;
    // those above y have been overwritten when it is computed.
    int32_t need = 0;
    for (int32_t y = 0; y < size.height; ++y) {
        double base = t.cy + (y + 0.5 - t.cy) * t.c - 0.5;
        double e0 = base - t.s * (0.5 - t.cx), e1 = base - t.s * (size.width - 0.5 - t.cx);
        auto lo = int32_t(std::clamp(std::floor(std::min(e0, e1)), 0.0, size.height - 1.0));
        need = std::max(need, y - lo);
    }
    const int32_t ring = need + 1;
    if (ring > maxSaved) return kQirnErrInPlace;
    const auto rowBytes = size_t(size.width) * N;
    std::vector<uint8_t> saved(rowBytes * size_t(ring)), out(rowBytes);
    int32_t current = 0;
    auto rowOf = [&](int32_t r) -> const uint8_t* {
        return r < current ? saved.data() + size_t(r % ring) * rowBytes : RowAt(image, step, r);
    };
    for (; current < size.height; ++current) {
        Qirn_ImageSet(value, N, out.data(), 0, QirnSize{size.width, 1});
        RotateRow<N>(rowOf, size, out.data(), current, size.width, t);
        uint8_t* row = RowAt(image, step, current);
        std::memcpy(saved.data() + size_t(current % ring) * rowBytes, row, rowBytes);
        std::memcpy(row, out.data(), rowBytes);
    }
    return kQirnOk;
}

}  // namespace

extern "C" {

int32_t Qirn_ImageResize(const uint8_t* src, int32_t srcStep, QirnSize srcSize, QirnRect srcRect, uint8_t* dst,
                         int32_t dstStep, QirnSize dstSize, QirnRect dstRect, int32_t channels, int32_t interpolation)
{
    if (!IsImageChannels(channels) || !IsInterpolation(interpolation)) return kQirnErrArg;
    bool srcEmpty, dstEmpty;
    if (int32_t r = CheckImages(srcSize, srcEmpty, src)) return r;
    if (int32_t r = CheckImages(dstSize, dstEmpty, dst)) return r;
    if (srcRect.width < 0 || srcRect.height < 0 || dstRect.width < 0 || dstRect.height < 0) return kQirnErrSize;
    if (srcRect.x < 0 || srcRect.y < 0 || int64_t(srcRect.x) + srcRect.width > srcSize.width ||
        int64_t(srcRect.y) + srcRect.height > srcSize.height)
        return kQirnErrArg;
    if (dstEmpty || srcRect.width == 0 || srcRect.height == 0 || dstRect.width == 0 || dstRect.height == 0)
        return kQirnOk;
    double sx = double(srcRect.width) / dstRect.width, sy = double(srcRect.height) / dstRect.height;
    // Pixel centres map onto pixel centres: s = (d − dstRect origin + 0.5) × scale − 0.5
    // + srcRect origin.
    AxisMap mx{sx, (0.5 - double(dstRect.x)) * sx - 0.5 + srcRect.x, srcRect.x, srcRect.x + srcRect.width};
    AxisMap my{sy, (0.5 - double(dstRect.y)) * sy - 0.5 + srcRect.y, srcRect.y, srcRect.y + srcRect.height};
    auto x0 = int32_t(std::clamp<int64_t>(dstRect.x, 0, dstSize.width));
    auto x1 = int32_t(std::clamp<int64_t>(int64_t(dstRect.x) + dstRect.width, 0, dstSize.width));
    auto y0 = int32_t(std::clamp<int64_t>(dstRect.y, 0, dstSize.height));
    auto y1 = int32_t(std::clamp<int64_t>(int64_t(dstRect.y) + dstRect.height, 0, dstSize.height));
    Resample(src, srcStep, dst, dstStep, channels, interpolation, mx, my, x0, x1, y0, y1);
    return kQirnOk;
}

int32_t Qirn_ImageResizeCenter(const uint8_t* src, int32_t srcStep, QirnSize srcSize, uint8_t* dst, int32_t dstStep,
                               QirnSize dstSize, int32_t channels, double factor, double cx, double cy,
                               int32_t interpolation)
{
    if (!IsImageChannels(channels) || !IsInterpolation(interpolation) || !(factor > 0.0) || !std::isfinite(factor) ||
        !std::isfinite(cx) || !std::isfinite(cy))
        return kQirnErrArg;
    bool srcEmpty, dstEmpty;
    if (int32_t r = CheckImages(srcSize, srcEmpty, src)) return r;
    if (int32_t r = CheckImages(dstSize, dstEmpty, dst)) return r;
    if (srcEmpty || dstEmpty) return kQirnOk;
    double scale = 1.0 / factor;
    // s = (d + 0.5 − c) / factor + c − 0.5.
    AxisMap mx{scale, (0.5 - cx) * scale + cx - 0.5, 0, srcSize.width};
    AxisMap my{scale, (0.5 - cy) * scale + cy - 0.5, 0, srcSize.height};
    int32_t x0, x1, y0, y1;
    CoveredRange(mx, dstSize.width, x0, x1);
    CoveredRange(my, dstSize.height, y0, y1);
    Resample(src, srcStep, dst, dstStep, channels, interpolation, mx, my, x0, x1, y0, y1);
    return kQirnOk;
}

int32_t Qirn_ImageResizeCenterInPlace(uint8_t* srcDst, int32_t step, QirnSize size, int32_t channels, double factor,
                                      double cx, double cy, const uint8_t* value)
{
    if (!IsImageChannels(channels) || !(factor > 0.0) || !std::isfinite(factor) || !std::isfinite(cx) ||
        !std::isfinite(cy))
        return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, srcDst, value)) return r;
    if (empty) return kQirnOk;
    double scale = 1.0 / factor;
    AxisMap mx{scale, (0.5 - cx) * scale + cx - 0.5, 0, size.width};
    AxisMap my{scale, (0.5 - cy) * scale + cy - 0.5, 0, size.height};
    int32_t x0, x1, y0, y1;
    CoveredRange(mx, size.width, x0, x1);
    CoveredRange(my, size.height, y0, y1);
    if (x0 < x1 && y0 < y1) {
        switch (channels) {
        case 1: ResampleLinearInPlace<1>(srcDst, step, size.width, size.height, mx, my, x0, x1, y0, y1); break;
        case 3: ResampleLinearInPlace<3>(srcDst, step, size.width, size.height, mx, my, x0, x1, y0, y1); break;
        default: ResampleLinearInPlace<4>(srcDst, step, size.width, size.height, mx, my, x0, x1, y0, y1); break;
        }
    } else {
        y0 = y1 = 0;
    }
    // The uncovered border, once every row has been read.
    Qirn_ImageSet(value, channels, srcDst, step, QirnSize{size.width, y0});
    Qirn_ImageSet(value, channels, RowAt(srcDst, step, y1), step, QirnSize{size.width, size.height - y1});
    Qirn_ImageSet(value, channels, RowAt(srcDst, step, y0), step, QirnSize{x0, y1 - y0});
    Qirn_ImageSet(value, channels, RowAt(srcDst, step, y0) + int64_t(channels) * x1, step,
                  QirnSize{size.width - x1, y1 - y0});
    return kQirnOk;
}

int32_t Qirn_ImageRotateCenter(const uint8_t* src, int32_t srcStep, QirnSize srcSize, uint8_t* dst, int32_t dstStep,
                               QirnSize dstSize, int32_t channels, double angle, double cx, double cy,
                               int32_t interpolation)
{
    if (!IsImageChannels(channels) || !IsInterpolation(interpolation) || !std::isfinite(angle) ||
        !std::isfinite(cx) || !std::isfinite(cy))
        return kQirnErrArg;
    bool srcEmpty, dstEmpty;
    if (int32_t r = CheckImages(srcSize, srcEmpty, src)) return r;
    if (int32_t r = CheckImages(dstSize, dstEmpty, dst)) return r;
    if (srcEmpty || dstEmpty) return kQirnOk;
    const Turn t = TurnOf(angle, cx, cy, interpolation);
    switch (channels) {
    case 1: Rotate<1>(src, srcStep, srcSize, dst, dstStep, dstSize, t); break;
    case 3: Rotate<3>(src, srcStep, srcSize, dst, dstStep, dstSize, t); break;
    default: Rotate<4>(src, srcStep, srcSize, dst, dstStep, dstSize, t); break;
    }
    return kQirnOk;
}

int32_t Qirn_ImageRotateCenterInPlace(uint8_t* srcDst, int32_t step, QirnSize size, int32_t channels, double angle,
                                      double cx, double cy, int32_t interpolation, const uint8_t* value,
                                      int32_t maxSavedRows)
{
    if (!IsImageChannels(channels) || !IsInterpolation(interpolation) || !std::isfinite(angle) ||
        !std::isfinite(cx) || !std::isfinite(cy))
        return kQirnErrArg;
    bool empty;
    if (int32_t r = CheckImages(size, empty, srcDst, value)) return r;
    if (empty) return kQirnOk;
    const Turn t = TurnOf(angle, cx, cy, interpolation);
    switch (channels) {
    case 1: return RotateInPlace<1>(srcDst, step, size, t, value, maxSavedRows);
    case 3: return RotateInPlace<3>(srcDst, step, size, t, value, maxSavedRows);
    default: return RotateInPlace<4>(srcDst, step, size, t, value, maxSavedRows);
    }
}
}
