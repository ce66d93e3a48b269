// Perspective warps and remapping: the coefficients that send a rectangle onto a
// quadrilateral, the forward warp (optionally with smooth, coverage-weighted edges), the
// inverse warp, and the remap through two float maps.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qirn/QirnImage.h"
#include "qirn/QirnImageCore.h"

using namespace qirn;

namespace {

// The part of the source samples may come from, in pixel indices: pixel (i, j) lies at
// (i, j) and covers half a pixel about it, so the part spans [lo − 0.5, hi + 0.5].
struct SourceArea {
    const uint8_t* base;
    int32_t step;
    int32_t x0, y0, x1, y1;  // first and last pixel, inclusive
    double left, top, right, bottom;

    SourceArea(const uint8_t* src, int32_t srcStep, QirnRect roi)
        : base(src), step(srcStep), x0(roi.x), y0(roi.y), x1(roi.x + roi.width - 1), y1(roi.y + roi.height - 1),
          left(roi.x - 0.5), top(roi.y - 0.5), right(roi.x + roi.width - 0.5), bottom(roi.y + roi.height - 0.5)
    {
    }
    bool Contains(double x, double y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// One pixel of N (3 or 4) channels as a word, channel 0 in the low byte.
template <int N>
inline uint32_t LoadPixel(const uint8_t* p)
{
    if constexpr (N == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
}

// Bilinear between four pixels, the right ones weighted fx, the lower ones fy (0..1),
// rounded to nearest (ties to even). The four products are summed in single precision.
template <int N>
inline void Bilinear(const uint8_t* p00, const uint8_t* p01, const uint8_t* p10, const uint8_t* p11, float fx,
                     float fy, uint8_t* out)
{
    const float w11 = fx * fy, w01 = fx - w11, w10 = fy - w11, w00 = 1.0f - fx - w10;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto channels = [zero](uint32_t v) {
        const __m128i bytes = _mm_cvtsi32_si128(int32_t(v));
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
    };
    const __m128 upper = _mm_add_ps(_mm_mul_ps(channels(LoadPixel<N>(p00)), _mm_set1_ps(w00)),
                                    _mm_mul_ps(channels(LoadPixel<N>(p01)), _mm_set1_ps(w01)));
    const __m128 lower = _mm_add_ps(_mm_mul_ps(channels(LoadPixel<N>(p10)), _mm_set1_ps(w10)),
                                    _mm_mul_ps(channels(LoadPixel<N>(p11)), _mm_set1_ps(w11)));
    __m128i v = _mm_cvtps_epi32(_mm_add_ps(upper, lower));
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    const auto word = uint32_t(_mm_cvtsi128_si32(v));
#else
    uint32_t word = 0;
    for (int c = 0; c < N; ++c) {
        auto at = [c](const uint8_t* p) { return float(p[c]); };
        const float upper = at(p00) * w00 + at(p01) * w01, lower = at(p10) * w10 + at(p11) * w11;
        word |= uint32_t(std::clamp(std::nearbyint(upper + lower), 0.0f, 255.0f)) << (8 * c);
    }
#endif
    out[0] = uint8_t(word);
    out[1] = uint8_t(word >> 8);
    out[2] = uint8_t(word >> 16);
    if constexpr (N == 4) out[3] = uint8_t(word >> 24);
}

template <int N>
inline void BilinearAt(const uint8_t* r0, const uint8_t* r1, int32_t xa, int32_t xb, float fx, float fy, uint8_t* out)
{
    Bilinear<N>(r0 + N * int64_t(xa), r0 + N * int64_t(xb), r1 + N * int64_t(xa), r1 + N * int64_t(xb), fx, fy, out);
}

// The source at (sx, sy) inside the area: bilinear between the four pixels about it
// (indices clamped to the area), or the nearest pixel. Inside the area both coordinates
// are above −1, where truncation after adding 1 is the floor.
template <int N>
inline void Sample(const SourceArea& a, double sx, double sy, bool linear, uint8_t* out)
{
    if (!linear) {
        const int32_t ix = std::clamp(int32_t(sx + 0.5), a.x0, a.x1);
        const int32_t iy = std::clamp(int32_t(sy + 0.5), a.y0, a.y1);
        std::memcpy(out, RowAt(a.base, a.step, iy) + N * int64_t(ix), N);
        return;
    }
    const int32_t ix = int32_t(sx + 1.0) - 1, iy = int32_t(sy + 1.0) - 1;
    const int32_t xa = std::clamp(ix, a.x0, a.x1), xb = std::clamp(ix + 1, a.x0, a.x1);
    const int32_t ya = std::clamp(iy, a.y0, a.y1), yb = std::clamp(iy + 1, a.y0, a.y1);
    BilinearAt<N>(RowAt(a.base, a.step, ya), RowAt(a.base, a.step, yb), xa, xb, float(sx - ix), float(sy - iy), out);
}

// The same for a point whose four pixels all lie inside the area: x0 <= sx < x1 and
// y0 <= sy < y1 (x1, y1 the last pixels).
template <int N>
inline void SampleInside(const SourceArea& a, double sx, double sy, uint8_t* out)
{
    const auto ix = int32_t(sx), iy = int32_t(sy);
    const uint8_t* r0 = RowAt(a.base, a.step, iy);
    BilinearAt<N>(r0, r0 + a.step, ix, ix + 1, float(sx - ix), float(sy - iy), out);
}

// A destination rectangle clipped to the destination image; empty when nothing is left.
QirnRect ClipRect(QirnRect r, QirnSize size)
{
    const int64_t l = std::max<int64_t>(r.x, 0), t = std::max<int64_t>(r.y, 0);
    const int64_t rr = std::min<int64_t>(int64_t(r.x) + r.width, size.width);
    const int64_t b = std::min<int64_t>(int64_t(r.y) + r.height, size.height);
    if (rr <= l || b <= t) return QirnRect{0, 0, 0, 0};
    return QirnRect{int32_t(l), int32_t(t), int32_t(rr - l), int32_t(b - t)};
}

bool RoiInside(QirnRect roi, QirnSize size)
{
    return roi.width > 0 && roi.height > 0 && roi.x >= 0 && roi.y >= 0 && int64_t(roi.x) + roi.width <= size.width &&
           int64_t(roi.y) + roi.height <= size.height;
}

bool AllFinite(const double c[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(c[i][j])) return false;
    return true;
}

// The inverse of a 3 × 3 matrix; false when it has none.
bool Invert(const double m[3][3], double inv[3][3])
{
    const double a = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double b = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * a + m[0][1] * b + m[0][2] * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) return false;
    const double r = 1.0 / det;
    inv[0][0] = a * r;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
    inv[1][0] = b * r;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
    inv[2][0] = c * r;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
    return AllFinite(inv);
}

// How much of a destination pixel lies inside one edge of the source area, from the
// distance d (source units, positive inside) of its centre and the gradient of that
// source coordinate over the destination: 1 half a pixel or more inside, 0 half a pixel
// or more outside, linear between.
inline double EdgeCover(double d, double gx, double gy)
{
    const double g2 = gx * gx + gy * gy;
    if (d >= 0 && d * d >= 0.25 * g2) return 1.0;
    if (d <= 0 && d * d >= 0.25 * g2) return 0.0;
    return std::clamp(d / std::sqrt(g2) + 0.5, 0.0, 1.0);
}

// Each destination pixel of the rectangle maps through m (homogeneous, destination to
// source, in area coordinates: the centre of pixel (i, j) at (i + 0.5, j + 0.5)) to the
// source; pixels that map outside the source area, or from behind the projection, stay as
// they are. With smooth, pixels across the area's outline are blended over the
// destination by the part of them the mapped source covers.
template <int N>
void WarpRows(const SourceArea& a, uint8_t* dst, int32_t dstStep, QirnRect d, const double m[3][3], bool linear,
              bool smooth)
{
    for (int32_t y = d.y; y < d.y + d.height; ++y) {
        uint8_t* row = RowAt(dst, dstStep, y);
        const double cy = y + 0.5;
        for (int32_t x = d.x; x < d.x + d.width; ++x) {
            const double cx = x + 0.5;
            const double w = m[2][0] * cx + m[2][1] * cy + m[2][2];
            if (!(w > 0)) continue;
            const double r = 1.0 / w;
            // Back to pixel indices.
            const double sx = (m[0][0] * cx + m[0][1] * cy + m[0][2]) * r - 0.5;
            const double sy = (m[1][0] * cx + m[1][1] * cy + m[1][2]) * r - 0.5;
            uint8_t* p = row + N * int64_t(x);
            // Well inside, no clamping: the common case.
            const bool inner = linear && sx >= a.x0 && sx < a.x1 && sy >= a.y0 && sy < a.y1;
            if (!smooth) {
                if (inner) SampleInside<N>(a, sx, sy, p);
                else if (a.Contains(sx, sy)) Sample<N>(a, sx, sy, linear, p);
                continue;
            }
            // The gradients of sx and sy over the destination.
            const double ax = sx + 0.5, ay = sy + 0.5;
            const double gxx = (m[0][0] - ax * m[2][0]) * r, gxy = (m[0][1] - ax * m[2][1]) * r;
            const double gyx = (m[1][0] - ay * m[2][0]) * r, gyy = (m[1][1] - ay * m[2][1]) * r;
            // Half a pixel from every edge (by the larger norm of the gradients): covered.
            const double hx = 0.5 * (std::fabs(gxx) + std::fabs(gxy)), hy = 0.5 * (std::fabs(gyx) + std::fabs(gyy));
            if (inner && sx - a.left >= hx && a.right - sx >= hx && sy - a.top >= hy && a.bottom - sy >= hy) {
                SampleInside<N>(a, sx, sy, p);
                continue;
            }
            const double cover = EdgeCover(sx - a.left, gxx, gxy) * EdgeCover(a.right - sx, gxx, gxy) *
                                 EdgeCover(sy - a.top, gyx, gyy) * EdgeCover(a.bottom - sy, gyx, gyy);
            if (cover <= 0) continue;
            uint8_t s[N];
            Sample<N>(a, std::clamp(sx, a.left, a.right), std::clamp(sy, a.top, a.bottom), linear, s);
            const auto k = int32_t(cover * 256 + 0.5);
            if (k >= 256) {
                std::memcpy(p, s, N);
                continue;
            }
            for (int c = 0; c < N; ++c) p[c] = uint8_t((s[c] * k + p[c] * (256 - k) + 128) >> 8);
        }
    }
}

template <int N>
void RemapRows(const SourceArea& a, const uint8_t* xMap, int32_t xMapStep, const uint8_t* yMap, int32_t yMapStep,
               uint8_t* dst, int32_t dstStep, QirnSize size, bool linear)
{
    for (int32_t y = 0; y < size.height; ++y) {
        const auto* mx = reinterpret_cast<const float*>(RowAt(xMap, xMapStep, y));
        const auto* my = reinterpret_cast<const float*>(RowAt(yMap, yMapStep, y));
        uint8_t* row = RowAt(dst, dstStep, y);
        for (int32_t x = 0; x < size.width; ++x) {
            const double sx = mx[x], sy = my[x];
            if (linear && sx >= a.x0 && sx < a.x1 && sy >= a.y0 && sy < a.y1) SampleInside<N>(a, sx, sy, row + N * int64_t(x));
            else if (a.Contains(sx, sy)) Sample<N>(a, sx, sy, linear, row + N * int64_t(x));
        }
    }
}

int32_t CheckWarp(const uint8_t* src, QirnSize srcSize, QirnRect srcRoi, const uint8_t* dst, QirnSize dstSize,
                  const double coeffs[3][3], int32_t channels, int32_t interpolation, bool& empty)
{
    const int32_t mode = interpolation & ~kQirnSmoothEdge;
    if ((channels != 3 && channels != 4) || (mode != kQirnInterNearest && mode != kQirnInterLinear) || !coeffs)
        return kQirnErrArg;
    bool srcEmpty, dstEmpty;
    if (int32_t r = CheckImages(srcSize, srcEmpty, src)) return r;
    if (int32_t r = CheckImages(dstSize, dstEmpty, dst)) return r;
    empty = srcEmpty || dstEmpty;
    if (empty) return kQirnOk;
    if (!RoiInside(srcRoi, srcSize) || !AllFinite(coeffs)) return kQirnErrArg;
    return kQirnOk;
}

}  // namespace

extern "C" {

int32_t Qirn_GetPerspectiveTransform(QirnRect rect, const double quad[4][2], double coeffs[3][3])
{
    if (!quad || !coeffs) return kQirnErrNullPtr;
    if (rect.width <= 0 || rect.height <= 0) return kQirnErrArg;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(quad[i][0]) || !std::isfinite(quad[i][1])) return kQirnErrArg;
    // The unit square onto the quadrilateral (u, v) -> (X, Y) with corners in the order
    // (0, 0), (1, 0), (1, 1), (0, 1).
    const double x0 = quad[0][0], y0 = quad[0][1], x1 = quad[1][0], y1 = quad[1][1];
    const double x2 = quad[2][0], y2 = quad[2][1], x3 = quad[3][0], y3 = quad[3][1];
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    double g = 0, h = 0;
    if (sx != 0 || sy != 0) {
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const double det = dx1 * dy2 - dx2 * dy1;
        if (det == 0) return kQirnErrArg;
        g = (sx * dy2 - dx2 * sy) / det;
        h = (dx1 * sy - sx * dy1) / det;
    }
    const double a = x1 - x0 + g * x1, b = x3 - x0 + h * x3, c = x0;
    const double d = y1 - y0 + g * y1, e = y3 - y0 + h * y3, f = y0;
    // Then the rectangle onto the unit square: u = (x − rect.x) / width, likewise v.
    const double iw = 1.0 / rect.width, ih = 1.0 / rect.height;
    const double m[3][3] = {
        {a * iw, b * ih, c - a * rect.x * iw - b * rect.y * ih},
        {d * iw, e * ih, f - d * rect.x * iw - e * rect.y * ih},
        {g * iw, h * ih, 1.0 - g * rect.x * iw - h * rect.y * ih},
    };
    // A folded quadrilateral sends part of the rectangle through infinity: the
    // denominator must keep its sign over the rectangle, which for a linear function
    // means at its corners.
    const double cx[4] = {double(rect.x), double(rect.x) + rect.width, double(rect.x) + rect.width, double(rect.x)};
    const double cy[4] = {double(rect.y), double(rect.y), double(rect.y) + rect.height, double(rect.y) + rect.height};
    for (int i = 0; i < 4; ++i)
        if (!(m[2][0] * cx[i] + m[2][1] * cy[i] + m[2][2] > 0)) return kQirnErrArg;
    double inverse[3][3];
    if (!AllFinite(m) || !Invert(m, inverse)) return kQirnErrArg;
    std::memcpy(coeffs, m, sizeof m);
    return kQirnOk;
}

int32_t Qirn_WarpPerspective(const uint8_t* src, int32_t srcStep, QirnSize srcSize, QirnRect srcRoi, uint8_t* dst,
                             int32_t dstStep, QirnSize dstSize, QirnRect dstRoi, const double coeffs[3][3],
                             int32_t channels, int32_t interpolation)
{
    bool empty = false;
    if (int32_t r = CheckWarp(src, srcSize, srcRoi, dst, dstSize, coeffs, channels, interpolation, empty)) return r;
    if (empty) return kQirnOk;
    double inverse[3][3];
    if (!Invert(coeffs, inverse)) return kQirnErrArg;
    const QirnRect d = ClipRect(dstRoi, dstSize);
    const SourceArea area(src, srcStep, srcRoi);
    const bool linear = (interpolation & ~kQirnSmoothEdge) == kQirnInterLinear;
    const bool smooth = (interpolation & kQirnSmoothEdge) != 0;
    if (channels == 3) WarpRows<3>(area, dst, dstStep, d, inverse, linear, smooth);
    else WarpRows<4>(area, dst, dstStep, d, inverse, linear, smooth);
    return kQirnOk;
}

int32_t Qirn_WarpPerspectiveBack(const uint8_t* src, int32_t srcStep, QirnSize srcSize, QirnRect srcRoi, uint8_t* dst,
                                 int32_t dstStep, QirnSize dstSize, QirnRect dstRoi, const double coeffs[3][3],
                                 int32_t channels, int32_t interpolation)
{
    if (interpolation & kQirnSmoothEdge) return kQirnErrArg;
    bool empty = false;
    if (int32_t r = CheckWarp(src, srcSize, srcRoi, dst, dstSize, coeffs, channels, interpolation, empty)) return r;
    if (empty) return kQirnOk;
    const QirnRect d = ClipRect(dstRoi, dstSize);
    const SourceArea area(src, srcStep, srcRoi);
    const bool linear = interpolation == kQirnInterLinear;
    if (channels == 3) WarpRows<3>(area, dst, dstStep, d, coeffs, linear, false);
    else WarpRows<4>(area, dst, dstStep, d, coeffs, linear, false);
    return kQirnOk;
}

int32_t Qirn_Remap(const uint8_t* src, int32_t srcStep, QirnSize srcSize, QirnRect srcRoi, const float* xMap,
                   int32_t xMapStep, const float* yMap, int32_t yMapStep, uint8_t* dst, int32_t dstStep,
                   QirnSize dstSize, int32_t channels, int32_t interpolation)
{
    if ((channels != 3 && channels != 4) || (interpolation != kQirnInterNearest && interpolation != kQirnInterLinear))
        return kQirnErrArg;
    bool srcEmpty, dstEmpty;
    if (int32_t r = CheckImages(srcSize, srcEmpty, src)) return r;
    if (int32_t r = CheckImages(dstSize, dstEmpty, dst, xMap, yMap)) return r;
    if (srcEmpty || dstEmpty) return kQirnOk;
    if (!RoiInside(srcRoi, srcSize)) return kQirnErrArg;
    const SourceArea area(src, srcStep, srcRoi);
    const auto* xm = reinterpret_cast<const uint8_t*>(xMap);
    const auto* ym = reinterpret_cast<const uint8_t*>(yMap);
    const bool linear = interpolation == kQirnInterLinear;
    if (channels == 3) RemapRows<3>(area, xm, xMapStep, ym, yMapStep, dst, dstStep, dstSize, linear);
    else RemapRows<4>(area, xm, xMapStep, ym, yMapStep, dst, dstStep, dstSize, linear);
    return kQirnOk;
}
}
