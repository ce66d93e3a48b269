/*
 * Small conversions that keep no state here: an angle becomes a table index, a 15-bit random
 * number is scaled into a range, and the clock's output parameter becomes a return value.
 */
#include "toolkit/draw/ValueHelpers.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "foundation/Random15.h"
#include "foundation/TimeValues.h"
#include "foundation/TrigTables.h"

namespace velmor {

int32_t Angle_ToTableIndex(double radians)
{
    constexpr double kTurn = 2.0 * std::numbers::pi;
    double angle = std::fabs(radians);
    if (!std::isfinite(angle)) return 0;
    // A remainder, not repeated subtraction: that would take forever for large angles.
    if (angle >= kTurn) angle = std::fmod(angle, kTurn);
    // The factor is rounded slightly above 18000 / 2π: π/2 gives 4500, but an angle just under 2π
    // can reach 18000.0001, which the upper limit below brings back to 17999.
    double index = angle * 2864.789;
    if (index < 0) return 0;
    if (index > kTrigTableSize - 1) return kTrigTableSize - 1;
    return int32_t(index);
}

float Random_Float(float low, float high)
{
    const int32_t r = Random_Next15();
    return low + float(r) * (high - low) / 32768.0f;
}

int64_t Time_Now()
{
    int64_t now = 0;
    Time64_Now(now);
    return now;
}

}  // namespace velmor
