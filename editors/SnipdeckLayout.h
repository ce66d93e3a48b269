// The Snipdeck window's splitter and page arithmetic, kept apart so that stored and
// dragged values are checked in one place.
#pragma once

#include <cstdint>

namespace velmor {

inline constexpr int32_t kSnipdeckSplitterWidth = 4;
inline constexpr float kSnipdeckDefaultFraction = 0.2f;

// The splitter bar's left edge for a window spanning left..right: left + width x fraction,
// held within left..right - 4 whatever the fraction (one read from a chunk that is not
// finite counts as 0.2).
int32_t Snipdeck_SplitterLeft(float fraction, int32_t left, int32_t right);
// The fraction a drag ends at: the bar's place within the width, held within 0.05..0.95.
float Snipdeck_FractionAfterDrag(int32_t barLeft, int32_t left, int32_t right);
// The keyboard's page: seconds per pixel x the track panel's width (below 0 as 0), within
// 0..28800 s. A distance: the mix start is no part of it.
double Snipdeck_PageStep(double secondsPerPixel, int32_t panelWidth);

}  // namespace velmor
