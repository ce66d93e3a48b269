/*
 * Pure arithmetic on plain numbers, with no state kept between calls. The zoom functions convert
 * between slider positions and zooms, the rotation functions work in whole degrees and the fit
 * functions scale one size into another. PanCrop_FitTarget runs first, as its result bounds
 * PanCrop_FitPicture, whose sides then feed the snapping.
 */
#include "editors/PanCropMath.h"

#include <algorithm>
#include <cmath>

#include "shell/picture/PicSize.h"

namespace velmor {
namespace {

constexpr double kSnapStep = 1e-4;

CPointV Normalised(double width, double height)
{
    PicSize size;
    PicSize_SetFloat(size, float(width), float(height));
    PicSize_Normalise(size);
    return CPointV(size.width, size.height);
}

}  // namespace

double PanCrop_ZoomStep(double zoom, bool in)
{
    if (!std::isfinite(zoom)) zoom = 1.0;
    const double next = in ? zoom * 1.06 : zoom - zoom * 0.06;
    if (next <= kPanCropZoomMin) return kPanCropZoomMin;
    if (next >= kPanCropZoomMax) return kPanCropZoomMax;
    return next;
}

double PanCrop_ZoomFromSlider(double position)
{
    if (!std::isfinite(position)) return 1.0;
    position = std::clamp(position, 0.0, 2.0);
    // The upper half of the slider covers nine zoom units: position 1.5 gives 1 + 0.5 x 9 = 5.5.
    const double zoom = position < 1.0 ? position : 1.0 + (position - 1.0) * 9.0;
    return std::clamp(zoom, kPanCropZoomMin, kPanCropZoomMax);
}

double PanCrop_SliderFromZoom(double zoom)
{
    if (!std::isfinite(zoom)) return 1.0;
    zoom = std::clamp(zoom, kPanCropZoomMin, kPanCropZoomMax);
    return zoom < 1.0 ? zoom : 1.0 + (zoom - 1.0) / 9.0;
}

float PanCrop_RotateClockwise(float rotation)
{
    int32_t r = std::isfinite(rotation) ? int32_t(std::clamp(rotation, 0.0f, 360.0f)) : 0;
    // The integer division below drops any part turn: 45 becomes 135, then 90, while 300 wraps to
    // 30 and gives 0.
    r += 90;
    if (r > 360) r -= 360;
    return float(r / 90 * 90);
}

float PanCrop_RotateAnticlockwise(float rotation)
{
    int32_t r = std::isfinite(rotation) ? int32_t(std::clamp(rotation, 0.0f, 360.0f)) : 0;
    // Taking one degree first lets an exact quarter turn move on: 90 becomes 89, then 0, and 0
    // wraps to 359, then 270.
    r -= 1;
    if (r < 0) r += 360;
    return float(r / 90 * 90);
}

CPointV PanCrop_FitTarget(const CPointV& mixer, const CPointV& target)
{
    const CPointV t = Normalised(target.x, target.y);
    const double s = std::min(double(mixer.x) / t.x, double(mixer.y) / t.y);
    return Normalised(t.x * s, t.y * s);
}

CPointV PanCrop_FitPicture(const CPointV& fittedTarget, const CPointV& display)
{
    const CPointV d = Normalised(display.x, display.y);
    const double s = std::min(double(fittedTarget.y) / d.y, double(fittedTarget.x) / d.x);
    return Normalised(d.x * s, d.y * s);
}

// Works on the magnitude and puts the sign back at the end. With output 150, picture 100 and
// offset 0.51 the wanted pixel is 51; 76/150 gives pixel 50, so the loop steps on to 77/150, which
// gives 51. With output 100, picture 300 and offset 0.015, pixel 3 is followed by 6, so the wanted
// 4 is missed and the result is false.
bool PanCrop_SnapOffset(double offset, int32_t outputSide, int32_t pictureSide, double lo, double hi, double& snapped)
{
    if (outputSide < 1 || pictureSide < 1) return false;
    if (!std::isfinite(offset)) offset = 0.0;
    if (!(lo <= hi)) lo = hi = 0.0;
    offset = std::clamp(offset, lo, hi);
    const double a = std::fabs(offset);
    const double W = outputSide, w = pictureSide;
    const int64_t wanted = int64_t(std::trunc(w * a));
    double g = a;
    double m = std::trunc(W * g) / W;
    int64_t pixel = int64_t(std::trunc(w * m));
    // The candidate starts less than one output pixel below the offset and
    // each step adds 1e-4: at most 1 / (outputSide x 1e-4) steps.
    while (pixel < wanted) {
        g += kSnapStep;
        m = std::trunc(W * g) / W;
        pixel = int64_t(std::trunc(w * m));
    }
    if (pixel != wanted) return false;
    snapped = std::clamp(offset < 0.0 ? -m : m, lo, hi);
    return true;
}

}  // namespace velmor
