// The curve shapes of envelope points and fades, and their process-wide tables of 1000
// steps, so that evaluating a curve on the audio or video path is one lookup.
#pragma once

#include <cstdint>

namespace velmor {

// Curve shapes: how a point's value is reached from the point before it.
enum : int32_t {
    kSpecCurveLinear = 1,
    kSpecCurveSlow = 2,
    kSpecCurveFast = 3,
    kSpecCurveVerySlow = 4,
    kSpecCurveVeryFast = 5,
    kSpecCurveSmooth = 6,
    kSpecCurveSharp = 7,
    kSpecCurveSingleStep = 8,
    kSpecCurve5Step = 9,
    kSpecCurve10Step = 10,
    kSpecCurve20Step = 11,
};
inline constexpr int32_t kSpecCurveCount = 11;
inline constexpr int kSpecCurveSteps = 1000;

// Builds the tables once; any thread may call it, the first caller builds.
void SpecCurve_Init();

// The 1000 steps of a shape, rising from about 0 to about 1 (Single Step holds 1 and
// drops to 0 at its last entry). A number that is no shape gives the Linear table.
const float* SpecCurve_GetTable(int32_t shape);

}  // namespace velmor
