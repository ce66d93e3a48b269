/*
 * Moves the whole frame by a random offset whose range is a percentage of the frame size, scaled
 * by the level. Transform asks DrawOffset for the pixel offset and leaves the shifting to the
 * frame itself. No offset is remembered between frames, but the generator behind the draws keeps
 * its own state, so the result depends on how often it was called before.
 */
#include "effects/video/VFXVibrate.h"

#include <algorithm>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "foundation/Random15.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXVibrate::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXVibrate::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    const VFXVibrateParams p = GetParamsRecord();
    text.Format(u"Vibrate Range: Horizontal = %0.02f%%, Vertical = %0.02f%%", double(p.horizontal * level / 100.0f),
                double(p.vertical * level / 100.0f));
    return 1;
}

void CVFXVibrate::DrawOffset(const VFXVibrateParams& p, float level, int32_t w, int32_t h, int32_t& dx, int32_t& dy)
{
    const float k = VFX_ClampLevel(level) / 100.0f;
    // Separate statements fix the order, horizontal before vertical. Both draws happen even at
    // level 0, so each call advances the generator by two.
    const float r1 = float(Random_Next15());
    const float r2 = float(Random_Next15());
    // Maps a draw of 0..32767 onto -range up to just under +range. With 5 percent, level 100 and
    // width 1920, a draw of 0 gives -96 and 16384 gives 0.
    dx = VFX_Round((r1 * (2.0f * p.horizontal / 32768.0f) - p.horizontal) * k * 0.01f * float(w));
    dy = VFX_Round((r2 * (2.0f * p.vertical / 32768.0f) - p.vertical) * k * 0.01f * float(h));
}

int CVFXVibrate::Transform(CVideoBuffer* frame, float level, double)
{
    if (!frame) return 0;
    int32_t dx, dy;
    DrawOffset(GetParamsRecord(), level, frame->GetWidth(), frame->GetHeight(), dx, dy);
    // No movement counts as success, and the frame is left untouched.
    if (dx == 0 && dy == 0) return 1;
    return frame->Offset(dx, dy) ? 1 : 0;
}

void CVFXVibrate::WriteRecord(CVFXBlob& blob, const VFXVibrateParams& r) const
{
    blob.PutWord(r.version);
    blob.PutFloat(r.horizontal);
    blob.PutFloat(r.vertical);
}

void CVFXVibrate::ReadRecord(CVFXBlob& blob, VFXVibrateParams& r) const
{
    blob.GetWord(r.version);
    blob.GetFloat(r.horizontal);
    blob.GetFloat(r.vertical);
    // The offsets become pixel counts.
    const VFXVibrateParams defaults;
    r.horizontal = VFX_Limit(r.horizontal, 0.0f, kMostRange, defaults.horizontal);
    r.vertical = VFX_Limit(r.vertical, 0.0f, kMostRange, defaults.vertical);
}

}  // namespace velmor
