/*
 * Samples one half of a windowed sinc, then derives from it, for each rate except the plain one,
 * the filter rows that turn input samples into output samples. SoloistTables_Get runs the build on
 * its first call and returns the shared result. BuildTables must fill value before diff, and both
 * before BuildTable, whose Lookup interpolates with them. SoloistTables_Index and
 * SoloistTables_Rate map pitch factors to tables and back to rates.
 */
#include "analysis/SoloistTables.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace velmor {
namespace {

constexpr double kBeta = 9.0;
// Cut-off of the sinc against the input rate, leaving room for the window's roll-off.
constexpr double kCutoff = 0.90234375;
constexpr double kPointsPerSample = 256.0;
// Fixed point: 15 fractional bits for positions, 7 for sub-steps between sinc points.
constexpr int64_t kOne = 32768;
constexpr int64_t kSubSteps = 128;
// Ends of the sinc in sub-steps, 768 and 767 points of 128, so that Lookup's index stays within
// diff.
constexpr int64_t kReachBefore = 0x18000;
constexpr int64_t kReachAfter = 0x17f80;
// Table choice tolerates float rounding of a factor equal to a table's rate.
constexpr double kIndexSlack = 1e-4;

float Lookup(const SoloistTables& t, int64_t d)
{
    const auto k = size_t(d / kSubSteps);
    const float f = float(d % kSubSteps) / float(kSubSteps);
    return t.value[k] + f * t.diff[k];
}

void BuildTable(const SoloistTables& t, SoloTable& table)
{
    const double x = table.rate;
    // Up to rate 1 neighbouring taps are 256 points apart; at rate 2 they are 128 apart, which
    // widens the filter and lowers its cut-off against aliasing.
    const auto step = int64_t(std::min(kPointsPerSample / x, kPointsPerSample) * double(kSubSteps) + 0.5);
    table.rows.assign(size_t(kSoloRows), SoloRow{});
    for (int32_t j = 0; j < kSoloRows; ++j) {
        SoloRow& row = table.rows[size_t(j)];
        // At rate 1.5, row 3 lies at 4.5: offset 4 and frac 16384, half a sample.
        const auto c = int64_t(double(j) * x * double(kOne));
        const int64_t frac = c & (kOne - 1);
        row.offset = int32_t(c >> 15);
        // Samples at and before the offset, nearest first.
        int32_t tap = 0;
        for (int64_t d = (frac * step) >> 15; d < kReachBefore && tap <= kSoloTapsBefore; d += step, ++tap)
            row.taps[kSoloTapsBefore - tap] = Lookup(t, d);
        // Samples after it.
        tap = 0;
        int64_t e = (((-c) & (kOne - 1)) * step) >> 15;
        // On a whole position the sample at the offset already has its tap from the loop above.
        if (frac == 0) e += step;
        for (; e < kReachAfter && tap < kSoloTaps - kSoloTapsBefore - 1; e += step, ++tap)
            row.taps[kSoloTapsBefore + 1 + tap] = Lookup(t, e);
    }
}

std::unique_ptr<SoloistTables> g_tables;
std::once_flag g_once;

void BuildTables()
{
    auto t = std::make_unique<SoloistTables>();
    const double i0Beta = SoloistTables_BesselI0(kBeta);
    const double last = kSoloSincPoints - 1;
    for (int32_t i = 0; i < kSoloSincPoints; ++i) {
        const double r = double(i) / last;
        t->window[i] = SoloistTables_BesselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        const double c = std::numbers::pi * double(i) / kPointsPerSample;
        // At 0 the quotient would be 0 / 0, so its limit is used.
        t->sinc[i] = i == 0 ? kCutoff : std::sin(kCutoff * c) / c;
        t->value[i] = float(t->window[i] * t->sinc[i]);
    }
    t->value[kSoloSincPoints] = 0.0f;
    for (int32_t i = 0; i < kSoloSincPoints; ++i) t->diff[i] = t->value[i + 1] - t->value[i];
    for (int32_t k = 0; k < kSoloTableCount; ++k) {
        t->tables[k].rate = SoloistTables_Rate(k);
        if (k != kSoloPlainTable) BuildTable(*t, t->tables[k]);
    }
    g_tables = std::move(t);
}

}  // namespace

double SoloistTables_BesselI0(double x)
{
    const double half = x / 2.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 500; ++k) {
        // Term k is the square of half^k / k!, built from the term before it.
        term *= (half / k) * (half / k);
        sum += term;
        if (term < sum * 1e-21) break;
    }
    return sum;
}

float SoloistTables_Rate(int32_t index)
{
    index = std::clamp(index, 0, kSoloTableCount - 1);
    if (index < kSoloPlainTable) return float(0.5 + index / 24.0);
    return float(1.0 + (index - kSoloPlainTable) / 12.0);
}

int32_t SoloistTables_Index(float factor)
{
    if (!(factor == factor)) return kSoloPlainTable;
    const double x = factor;
    // Factor 0.7 gives 4.8 and so table 4, rate 0.667; factors outside the range end at the first
    // or last table.
    const double raw = x >= 1.0 ? kSoloPlainTable + (x - 1.0) * 12.0 + kIndexSlack : (x - 0.5) * 24.0 + kIndexSlack;
    return int32_t(std::clamp(std::trunc(raw), 0.0, double(kSoloTableCount - 1)));
}

const SoloistTables& SoloistTables_Get()
{
    std::call_once(g_once, BuildTables);
    return *g_tables;
}

}  // namespace velmor
