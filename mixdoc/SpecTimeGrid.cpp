/*
 * Rounds times to milliseconds and picks snapping steps that keep grid lines roughly 20 to 60
 * pixels apart.
 */
#include "mixdoc/SpecTimeGrid.h"

#include <cmath>

namespace velmor {

double RoundToMs(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

double GetGridStep(double scale)
{
    if (!(scale > 0.0) || !std::isfinite(scale)) return 0.5;
    const double x = 0.5 / scale;  // pixels per half second
    // At 0.005 s per pixel x is 100, so the half second is split in 3 and lines lie 33.3 pixels
    // apart.
    if (x > 40.0) return 0.5 / (1.0 + std::floor(x / 40.0));
    if (x < 30.0) return 0.5 * (1.0 + std::floor(30.0 / x));
    return 0.5;
}

}  // namespace velmor
