/*
 * Gives each pixel a radius r and compares it with the progress. BeginFrame stores |a| per column,
 * since it is the same in every row; MaskRow works out b for its row, picks the formula for r and
 * has FillRow write the mask into scratch.
 */
#include "effects/DXTIris.h"

#include <algorithm>
#include <cmath>

namespace velmor {
namespace {

constexpr double kSqrt2 = 1.4142135623730951;

// The row's mask by r of |a|: out A where r < p, in A where r > 1 - p.
template <class Radius>
void FillRow(uint8_t* mask, const double* absA, int32_t width, bool out, double p, Radius r)
{
    if (out) {
        for (int32_t x = 0; x < width; ++x) mask[x] = r(absA[x]) < p;
    } else {
        // At p 0.25, q is 0.75, so this motion starts at the largest r and works inwards.
        const double q = 1.0 - p;
        for (int32_t x = 0; x < width; ++x) mask[x] = r(absA[x]) > q;
    }
}

}  // namespace

HResult CDXTIris::Load(const CPropBag& bag)
{
    static const char16_t* const kStyles[] = {u"DIAMOND", u"CIRCLE", u"CROSS", u"PLUS", u"SQUARE", u"STAR"};
    static const char16_t* const kMotions[] = {u"out", u"in"};
    // Set first, because DXTMask_ReadWord leaves its argument alone for a missing or unknown word.
    m_style = kPlus;
    m_motion = 0;
    DXTMask_ReadWord(bag, u"IrisStyle", kStyles, 6, m_style);
    DXTMask_ReadWord(bag, u"Motion", kMotions, 2, m_motion);
    return kHrOk;
}

void CDXTIris::BeginFrame(int32_t width, int32_t height, double p)
{
    m_width = width;
    m_height = height;
    m_p = p;
    m_absA.resize(size_t(width));
    for (int32_t x = 0; x < width; ++x) m_absA[size_t(x)] = std::fabs(2 * DXTMask_Centre(x, width) - 1);
}

CDXTMask::RowKind CDXTIris::MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask)
{
    const double b = 2 * DXTMask_Centre(y, m_height) - 1, absB = std::fabs(b), b2 = b * b;
    const bool out = m_motion == 0;
    const double* absA = m_absA.data();
    switch (m_style) {
    case kDiamond: FillRow(scratch, absA, m_width, out, m_p, [=](double a) { return (a + absB) / 2; }); break;
    case kCircle:
        FillRow(scratch, absA, m_width, out, m_p, [=](double a) { return std::sqrt(a * a + b2) / kSqrt2; });
        break;
    case kCross: FillRow(scratch, absA, m_width, out, m_p, [=](double a) { return std::fabs(a - absB); }); break;
    case kPlus: FillRow(scratch, absA, m_width, out, m_p, [=](double a) { return std::min(a, absB); }); break;
    case kSquare: FillRow(scratch, absA, m_width, out, m_p, [=](double a) { return std::max(a, absB); }); break;
    case kStar:
        FillRow(scratch, absA, m_width, out, m_p, [=](double a) {
            const double rho = std::sqrt(a * a + b2);
            // At the exact centre, which a frame of odd width and height has, -b / rho would be 0
            // / 0.
            if (!(rho > 0)) return 0.0;
            // |sin(5 phi / 2)| = sqrt((1 - cos 5 phi) / 2), cos 5 phi by its polynomial in cos phi.
            const double c = -b / rho, c2 = c * c;
            // Straight up c is 1 and cos5 is 16 - 20 + 5 = 1, so sinHalf is 0; straight down c is
            // -1 and sinHalf is 1.
            const double cos5 = c * (16 * c2 * c2 - 20 * c2 + 5);
            // Rounding can push cos5 just above 1; the max keeps a negative value out of the
            // square root.
            const double sinHalf = std::sqrt(std::max(0.0, (1 - cos5) / 2));
            return rho / kSqrt2 * (1 + 0.5 * sinHalf) / 1.5;
        });
        break;
    }
    mask = scratch;
    return RowKind::Mixed;
}

}  // namespace velmor
