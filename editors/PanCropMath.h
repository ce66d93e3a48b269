// The arithmetic of the pan, crop and zoom pane: zoom steps and the zoom slider's scale,
// the rotation buttons' quarter turns, the fitted sizes that give the offset sliders
// their ranges, and the snapping of offsets to whole output pixels.
#pragma once

#include <cstdint>

#include "toolkit/draw/PointV.h"

namespace velmor {

inline constexpr double kPanCropZoomMin = 0.05;
inline constexpr double kPanCropZoomMax = 10.0;

// One step of the zoom buttons: in multiplies by 1.06, out takes 6 percent off; the
// result within 0.05..10.
double PanCrop_ZoomStep(double zoom, bool in);
// The zoom slider's position 0..2: below 1 the zoom itself, 1..2 zoom 1..10.
double PanCrop_ZoomFromSlider(double position);
double PanCrop_SliderFromZoom(double zoom);
// The rotation after the clockwise or anticlockwise button: the next quarter turn.
float PanCrop_RotateClockwise(float rotation);
float PanCrop_RotateAnticlockwise(float rotation);

// The output frame fitted into the mixer frame, and the picture's display size fitted
// into that; sides made even and kept within 2..20000.
CPointV PanCrop_FitTarget(const CPointV& mixer, const CPointV& target);
CPointV PanCrop_FitPicture(const CPointV& fittedTarget, const CPointV& display);

// An offset (in fitted picture widths) moved onto a whole pixel of an output of
// outputSide pixels for a fitted picture of pictureSide pixels, within lo..hi. A value
// that is not finite counts as 0; the value is held within lo..hi before snapping too, so
// a huge stored offset costs no more than one inside the range. False when no offset of
// the output's pixel grid lands on the wanted picture pixel: the change is then dropped.
bool PanCrop_SnapOffset(double offset, int32_t outputSide, int32_t pictureSide, double lo, double hi, double& snapped);

}  // namespace velmor
