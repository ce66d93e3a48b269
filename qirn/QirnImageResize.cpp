// Resampling: resizing a rectangle into an image, scaling about a point and rotating
// about a point, by nearest neighbour or bilinear interpolation with 8-bit weights.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qirn/QirnImage.h"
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

struct Tap {
    int32_t i0;
    int32_t i1;
    int32_t w1;  // weight of i1 in 1/256
};

Tap LinearTap(const AxisMap& m, int32_t d)
{
    double s = d * m.scale + m.offset;
    double base = std::floor(s);
    auto i = int32_t(base);
    auto w = int32_t(std::lround((s - base) * kWeightOne));
    if (w == kWeightOne) ++i, w = 0;
    if (i < m.lo) return {m.lo, m.lo, 0};
    if (i >= m.hi - 1) return {m.hi - 1, m.hi - 1, 0};
    return {i, i + 1, w};
}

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

// One source row interpolated horizontally into 16-bit sums (value × 256).
template <int N>
QIRN_IMAGE_VECTOR void HorizontalRow(const uint8_t* __restrict s, const Tap* __restrict taps, int32_t count,
                                     uint16_t* __restrict out)
{
    for (int32_t x = 0; x < count; ++x) {
        const uint8_t* a = s + N * taps[x].i0;
        const uint8_t* b = s + N * taps[x].i1;
        int32_t w1 = taps[x].w1, w0 = kWeightOne - w1;
        for (int c = 0; c < N; ++c) out[N * x + c] = uint16_t(a[c] * w0 + b[c] * w1);
    }
}

QIRN_IMAGE_VECTOR void VerticalRow(const uint16_t* __restrict a, const uint16_t* __restrict b, int32_t w1,
                                   uint8_t* __restrict d, int32_t count)
{
    uint32_t w0 = uint32_t(kWeightOne - w1);
    for (int32_t i = 0; i < count; ++i) d[i] = uint8_t((a[i] * w0 + b[i] * uint32_t(w1) + (1u << 15)) >> 16);
}

template <int N>
void ResampleLinear(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, const AxisMap& mx,
                    const AxisMap& my, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    int32_t count = x1 - x0;
    std::vector<Tap> taps(static_cast<size_t>(count));
    for (int32_t x = x0; x < x1; ++x) taps[size_t(x - x0)] = LinearTap(mx, x);
    // The two interpolated source rows of the previous destination row: the mapping only
    // moves down, so they are reused or swapped instead of recomputed.
    std::vector<uint16_t> upper(size_t(count) * N), lower(size_t(count) * N);
    int32_t upperRow = -1, lowerRow = -1;
    for (int32_t y = y0; y < y1; ++y) {
        Tap t = LinearTap(my, y);
        if (upperRow != t.i0) {
            if (lowerRow == t.i0) {
                std::swap(upper, lower);
                std::swap(upperRow, lowerRow);
            } else {
                HorizontalRow<N>(RowAt(src, srcStep, t.i0), taps.data(), count, upper.data());
                upperRow = t.i0;
            }
        }
        if (t.w1 && lowerRow != t.i1) {
            HorizontalRow<N>(RowAt(src, srcStep, t.i1), taps.data(), count, lower.data());
            lowerRow = t.i1;
        }
        VerticalRow(upper.data(), t.w1 ? lower.data() : upper.data(), t.w1, RowAt(dst, dstStep, y) + int64_t(N) * x0,
                    count * N);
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

// Bilinear sample of one pixel at index coordinates (sx, sy), clamped to the image.
template <int N>
void SampleLinear(const uint8_t* src, int32_t srcStep, QirnSize size, double sx, double sy, uint8_t* d)
{
    double fx0 = std::floor(sx), fy0 = std::floor(sy);
    auto x0 = int32_t(fx0), y0 = int32_t(fy0);
    auto wx = int32_t(std::lround((sx - fx0) * kWeightOne));
    auto wy = int32_t(std::lround((sy - fy0) * kWeightOne));
    int32_t x1 = std::clamp(x0 + 1, 0, size.width - 1), y1 = std::clamp(y0 + 1, 0, size.height - 1);
    x0 = std::clamp(x0, 0, size.width - 1);
    y0 = std::clamp(y0, 0, size.height - 1);
    const uint8_t* r0 = RowAt(src, srcStep, y0);
    const uint8_t* r1 = RowAt(src, srcStep, y1);
    for (int c = 0; c < N; ++c) {
        int32_t top = r0[N * x0 + c] * (kWeightOne - wx) + r0[N * x1 + c] * wx;
        int32_t bottom = r1[N * x0 + c] * (kWeightOne - wx) + r1[N * x1 + c] * wx;
        d[c] = uint8_t((top * (kWeightOne - wy) + bottom * wy + (1 << 15)) >> 16);
    }
}

template <int N>
void Rotate(const uint8_t* src, int32_t srcStep, QirnSize srcSize, uint8_t* dst, int32_t dstStep, QirnSize dstSize,
            double angle, double cx, double cy, int32_t interpolation)
{
    double radians = angle * M_PI / 180.0;
    double c = std::cos(radians), s = std::sin(radians);
    for (int32_t y = 0; y < dstSize.height; ++y) {
        uint8_t* d = RowAt(dst, dstStep, y);
        double dy = y + 0.5 - cy;
        for (int32_t x = 0; x < dstSize.width; ++x) {
            // The inverse turn: where this destination pixel's centre comes from.
            double dx = x + 0.5 - cx;
            double sx = cx + dx * c + dy * s - 0.5;
            double sy = cy - dx * s + dy * c - 0.5;
            if (sx < -0.5 || sy < -0.5 || sx > srcSize.width - 0.5 || sy > srcSize.height - 0.5) continue;
            if (interpolation == kQirnInterLinear) {
                SampleLinear<N>(src, srcStep, srcSize, sx, sy, d + N * x);
            } else {
                int32_t ix = std::clamp(int32_t(std::floor(sx + 0.5)), 0, srcSize.width - 1);
                int32_t iy = std::clamp(int32_t(std::floor(sy + 0.5)), 0, srcSize.height - 1);
                std::memcpy(d + N * x, RowAt(src, srcStep, iy) + N * ix, N);
            }
        }
    }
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
    switch (channels) {
    case 1: Rotate<1>(src, srcStep, srcSize, dst, dstStep, dstSize, angle, cx, cy, interpolation); break;
    case 3: Rotate<3>(src, srcStep, srcSize, dst, dstStep, dstSize, angle, cx, cy, interpolation); break;
    default: Rotate<4>(src, srcStep, srcSize, dst, dstStep, dstSize, angle, cx, cy, interpolation); break;
    }
    return kQirnOk;
}
}
