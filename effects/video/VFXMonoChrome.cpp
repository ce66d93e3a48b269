/*
 * Drains the colour from a frame in proportion to the level. Transform converts the frame to HSV
 * in a pooled buffer, scales the saturation there and converts the result back over the frame.
 */
#include "effects/video/VFXMonoChrome.h"

#include <algorithm>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "qirn/QirnImage.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXMonoChrome::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXMonoChrome::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"MonoChrome Level: %0.1f%%", double(level));
    return 1;
}

int CVFXMonoChrome::Transform(CVideoBuffer* frame, float level, double)
{
    VFXPicture picture;
    if (!frame || !VFX_GetPicture(*frame, picture)) return 0;
    CVideoBuffer* hsv = VFX_GetPooledFrame(picture.width, picture.height, frame->GetPixelFormat());
    if (!hsv) return 0;
    const float k = 1.0f - VFX_ClampLevel(level) / 100.0f;
    // Fixed-point factors for the shift by 7 below, so 128 means times one. At level 25 k is 0.75
    // and the saturation factor 96; at level 100 it is 0 and only greys remain.
    const uint16_t factor[4] = {128, uint16_t(128.0f * k), 128, 128};
    // Memory rows throughout: every step works pixel by pixel.
    const QirnSize size{picture.width, picture.height};
    const int32_t c = picture.channels;
    // The chain stops at the first failure, and only its last step writes to the frame.
    const bool done =
        Qirn_ImageRGBToHSV(frame->GetPlane(0), frame->GetPitch(0), hsv->GetPlane(0), hsv->GetPitch(0), size, c) ==
            kQirnOk &&
        Qirn_ImageMulScale(factor, c, 7, hsv->GetPlane(0), hsv->GetPitch(0), size) == kQirnOk &&
        Qirn_ImageHSVToRGB(hsv->GetPlane(0), hsv->GetPitch(0), frame->GetPlane(0), frame->GetPitch(0), size, c) ==
            kQirnOk;
    hsv->Release();
    return done ? 1 : 0;
}

}  // namespace velmor
