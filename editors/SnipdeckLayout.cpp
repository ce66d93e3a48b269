/*
 * Turns stored fractions, dragged bar positions and time scales into values held within fixed
 * limits, keeping no state between calls.
 */
#include "editors/SnipdeckLayout.h"

#include <algorithm>
#include <cmath>

namespace velmor {
namespace {

constexpr double kMaxPage = 28800.0;

}  // namespace

int32_t Snipdeck_SplitterLeft(float fraction, int32_t left, int32_t right)
{
    if (!std::isfinite(fraction)) fraction = kSnipdeckDefaultFraction;
    // In a window narrower than the bar this equals left, which keeps the clamp's bounds in order.
    const int32_t last = std::max(left, right - kSnipdeckSplitterWidth);
    // In doubles and held before converting: a stored 1e30 converts to no integer.
    const double x = std::trunc(double(left) + double(right - left) * double(fraction));
    // For 0..800, a fraction of 0.2 gives 160, and 1.0 gives 800, held to 796.
    return int32_t(std::clamp(x, double(left), double(last)));
}

float Snipdeck_FractionAfterDrag(int32_t barLeft, int32_t left, int32_t right)
{
    // An empty width would divide by zero.
    if (right <= left) return kSnipdeckDefaultFraction;
    const double fraction = double(barLeft - left) / double(right - left);
    return float(std::clamp(fraction, 0.05, 0.95));
}

double Snipdeck_PageStep(double secondsPerPixel, int32_t panelWidth)
{
    if (!std::isfinite(secondsPerPixel)) return 0.0;
    return std::clamp(secondsPerPixel * std::max(panelWidth, 0), 0.0, kMaxPage);
}

}  // namespace velmor
