/*
 * Tints a frame by giving every pixel one hue and one saturation while keeping its brightness,
 * then blends the tinted copy in by the level. Transform needs two pooled buffers, one for the HSV
 * values and one for the tinted picture.
 */
#include "effects/video/VFXSepia.h"

#include <algorithm>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "qirn/QirnImage.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXSepia::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXSepia::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Sepia Level: %0.1f%%", double(level));
    return 1;
}

int CVFXSepia::Transform(CVideoBuffer* frame, float level, double)
{
    if (!frame || frame->GetPixelFormat() != kPixelRgb32) return 0;
    VFXPicture picture;
    if (!VFX_GetPicture(*frame, picture)) return 0;
    CVideoBuffer* hsv = VFX_GetPooledFrame(picture.width, picture.height, kPixelRgb32);
    CVideoBuffer* sepia = hsv ? VFX_GetPooledFrame(picture.width, picture.height, kPixelRgb32) : nullptr;
    // The second buffer is requested only after the first succeeds, so this test covers both
    // failures and only the first can need releasing.
    if (!sepia) {
        if (hsv) hsv->Release();
        return 0;
    }
    // Memory rows throughout: every step works pixel by pixel.
    const QirnSize size{picture.width, picture.height};
    // Hue and saturation are set, not scaled, so greys take the tint as well. The frame is only
    // read until the final blend, so a failure before that leaves it unchanged.
    bool done = Qirn_ImageRGBToHSV(frame->GetPlane(0), frame->GetPitch(0), hsv->GetPlane(0), hsv->GetPitch(0), size,
                                   4) == kQirnOk &&
                Qirn_ImageSetChannelC4(130, 0, hsv->GetPlane(0), hsv->GetPitch(0), size) == kQirnOk &&
                Qirn_ImageSetChannelC4(150, 1, hsv->GetPlane(0), hsv->GetPitch(0), size) == kQirnOk &&
                sepia->CopyFrom(*frame);
    done = done && Qirn_ImageHSVToRGB(hsv->GetPlane(0), hsv->GetPitch(0), sepia->GetPlane(0), sepia->GetPitch(0), size,
                                      4) == kQirnOk;
    done = done && frame->BlendConst(double(VFX_ClampLevel(level)), *sepia);
    hsv->Release();
    sepia->Release();
    return done ? 1 : 0;
}

}  // namespace velmor
