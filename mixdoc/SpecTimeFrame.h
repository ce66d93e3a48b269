// The time rules of a mix: every time lies in 0..28800 seconds, two times closer than
// 0.0001 s are equal, and a range shorter than 0.05 s is empty.
#pragma once

#include <algorithm>
#include <cmath>

#include "mixdoc/SpecEnvelope.h"

namespace velmor {

inline constexpr double kSpecTimeTolerance = 0.0001;
inline constexpr double kSpecMinSpan = 0.05;

// Into 0..28800; a time that is no number becomes 0.
inline double SpecTime_Clamp(double time) { return std::isnan(time) ? 0.0 : std::clamp(time, 0.0, kSpecMaxTime); }

// At least 0.05 s long. The hair of slack absorbs the rounding of start + 0.05.
inline bool SpecSpan_IsValid(double start, double end) { return end - start >= kSpecMinSpan - 1e-9; }

// Rate factors lie in 0.1..10; one that is no number becomes 1.
inline float SpecRate_Clamp(float rate) { return std::isnan(rate) ? 1.0f : std::clamp(rate, 0.1f, 10.0f); }

}  // namespace velmor
