// Time helpers shared by the document model: rounding to milliseconds and the snapping
// grid of a zoom.
#pragma once

namespace velmor {

// Seconds rounded to whole milliseconds, halves away from zero.
double RoundToMs(double seconds);

// The snapping step in seconds for a zoom of scale seconds per pixel: half a second,
// divided while half a second is wider than 40 pixels, multiplied while it is narrower
// than 30. A scale that is no scale gives half a second.
double GetGridStep(double scale);

}  // namespace velmor
