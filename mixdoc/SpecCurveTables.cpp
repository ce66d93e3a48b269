#include "mixdoc/SpecCurveTables.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velmor {
namespace {

constexpr int kLast = kSpecCurveSteps - 1;

float g_tables[kSpecCurveCount][kSpecCurveSteps];
std::once_flag g_built;

float* Table(int32_t shape) { return g_tables[shape - 1]; }

void ClampEnds(float* t)
{
    t[0] = std::max(t[0], 0.0f);
    t[kLast] = std::min(t[kLast], 1.0f);
}

// 1 - rising(999 - i), as a running sum of the rising table's steps taken from its end,
// so the mirrored curve starts at exactly 0; the sum may pass 1 by a rounding step.
void BuildMirrored(float* t, const float* rising)
{
    float sum = 0.0f;
    t[0] = 0.0f;
    for (int i = 1; i < kSpecCurveSteps; ++i) {
        sum += rising[kSpecCurveSteps - i] - rising[kLast - i];
        t[i] = sum;
    }
    ClampEnds(t);
}

// Stairs of period entries: each stair holds the value that a single-precision running
// sum of 0.001 per entry reaches at the stair's last entry.
void BuildStairs(float* t, int period)
{
    float sum = 0.0f;
    for (int i = 0; i < kSpecCurveSteps; ++i) {
        sum += 0.001f;
        if ((i + 1) % period == 0) std::fill(t + i + 1 - period, t + i + 1, sum);
    }
    ClampEnds(t);
}

void Build()
{
    float* linear = Table(kSpecCurveLinear);
    float sum = 0.0f;
    for (int i = 0; i < kSpecCurveSteps; ++i) {
        linear[i] = sum;
        sum += 0.001001001f;
    }
    ClampEnds(linear);

    float* fast = Table(kSpecCurveFast);
    for (int i = 0; i < kSpecCurveSteps; ++i) fast[i] = float(std::log10(1.0 + i * 0.009009009));
    ClampEnds(fast);
    BuildMirrored(Table(kSpecCurveSlow), fast);

    float* verySlow = Table(kSpecCurveVerySlow);
    const double verySlowTop = std::exp(0.007 * kLast) - 1.0;
    for (int i = 0; i < kSpecCurveSteps; ++i) verySlow[i] = float((std::exp(0.007 * i) - 1.0) / verySlowTop);
    ClampEnds(verySlow);
    BuildMirrored(Table(kSpecCurveVeryFast), verySlow);

    // (1 - cos(pi u)) / 2 as a sum of half the steps of the cosine (0.0031447373 = pi / 999).
    float* smooth = Table(kSpecCurveSmooth);
    sum = 0.0f;
    smooth[0] = 0.0f;
    for (int i = 1; i < kSpecCurveSteps; ++i) {
        sum += float(0.5 * std::fabs(std::cos(i * 0.0031447373) - std::cos((i - 1) * 0.0031447373)));
        smooth[i] = sum;
    }
    ClampEnds(smooth);

    // Two exponential halves: slow out of 0 towards the middle, then fast up to 1.
    float* sharp = Table(kSpecCurveSharp);
    const int half = kSpecCurveSteps / 2;
    const double sharpTop = std::exp(0.008 * (half - 1)) - 1.0;
    auto n = [sharpTop](int k) { return (std::exp(0.008 * k) - 1.0) / sharpTop; };
    for (int i = 0; i < half; ++i) sharp[i] = float(0.5 * (1.0 - n(half - 1 - i)));
    for (int i = half; i < kSpecCurveSteps; ++i) sharp[i] = float(0.5 + 0.5 * n(i - half));
    ClampEnds(sharp);

    float* single = Table(kSpecCurveSingleStep);
    std::fill(single, single + kLast, 1.0f);
    single[kLast] = 0.0f;

    BuildStairs(Table(kSpecCurve5Step), 200);
    BuildStairs(Table(kSpecCurve10Step), 100);
    BuildStairs(Table(kSpecCurve20Step), 50);
}

}  // namespace

void SpecCurve_Init() { std::call_once(g_built, Build); }

const float* SpecCurve_GetTable(int32_t shape)
{
    SpecCurve_Init();
    if (shape < 1 || shape > kSpecCurveCount) shape = kSpecCurveLinear;
    return Table(shape);
}

}  // namespace velmor
