/*
 * Blends a frame with its own negative by the level. Transform copies the frame to a pooled
 * buffer, inverts the visible part of the copy and blends the copy back, so pixels outside that
 * part meet their own values.
 */
#include "effects/video/VFXNegative.h"

#include <algorithm>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXNegative::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXNegative::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Negative Level: %0.1f%%", double(level));
    return 1;
}

int CVFXNegative::Transform(CVideoBuffer* frame, float level, double)
{
    if (!frame || frame->GetPixelFormat() != kPixelRgb32) return 0;
    VFXPicture picture;
    if (!VFX_GetPicture(*frame, picture)) return 0;
    // Not cleared: the copy below takes every pixel.
    CVideoBuffer* work = VFX_GetPooledFrame(frame->GetWidth(), frame->GetHeight(), kPixelRgb32);
    if (!work) return 0;
    const int32_t w = frame->GetWidth(), h = frame->GetHeight();
    const int32_t vw = std::clamp(frame->GetVisibleWidth(), 0, w), vh = std::clamp(frame->GetVisibleHeight(), 0, h);
    // The visible part is taken as centred: with w 720 and vw 704, x0 is 8 and the inverted
    // rectangle runs from 8 to 712.
    const int32_t x0 = (w - vw) / 2, y0 = (h - vh) / 2;
    const bool done = work->CopyFrom(*frame) && work->InvertRect(CRectV(x0, y0, x0 + vw, y0 + vh)) &&
                      frame->BlendConst(double(VFX_ClampLevel(level)), *work);
    work->Release();
    return done ? 1 : 0;
}

}  // namespace velmor
