/*
 * Turns a frame by an angle taken from the level and the clockwise flag. Angle counts
 * anticlockwise while the frame's own turn counts clockwise, so Transform negates it.
 */
#include "effects/video/VFXRotate.h"

#include <algorithm>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

double CVFXRotate::Angle(const VFXRotateParams& params, float level)
{
    // Level 25 gives 90 with the flag set and 270 with it clear.
    float a = level * 0.01f * 360.0f;
    if (!params.clockwise) a = 360.0f - a;
    return std::clamp(a, 0.0f, 360.0f);
}

int CVFXRotate::SetDefaultEnvelope(CSpecEffect* effect)
{
    // (0, 0) to (1, 100), steps of 0.01 degree.
    VFX_SetEnvelopeShape(effect, kSpecPresetRampUp, kSpecCurveLinear, 36000);
    return 1;
}

int CVFXRotate::GetLevelText(const CSpecEffect* effect, float level, int, CStr& text)
{
    // The flag is read from the given effect through a temporary object, so this object's own
    // record is neither used nor changed.
    CVFXRotate stored;
    stored.LoadParams(effect);
    // Level 25 reads as 270 degrees; with the flag set that is 270 clockwise, the same position as
    // Angle's 90 anticlockwise.
    const double degrees = std::clamp(360.0f - 3.6f * level, 0.0f, 360.0f);
    text.Format(stored.GetParamsRecord().clockwise ? u"Rotate %0.02f degrees clockwise"
                                                   : u"Rotate %0.02f degrees anticlockwise",
                degrees);
    return 1;
}

int CVFXRotate::Transform(CVideoBuffer* frame, float level, double)
{
    VFXPicture picture;
    if (!frame || !VFX_GetPicture(*frame, picture)) return 0;
    // The frame's turn is clockwise for positive angles.
    frame->Rotate(-Angle(GetParamsRecord(), VFX_ClampLevel(level)));
    return 1;
}

void CVFXRotate::WriteRecord(CVFXBlob& blob, const VFXRotateParams& r) const
{
    blob.PutWord(r.version);
    blob.PutInt(r.clockwise);
}

void CVFXRotate::ReadRecord(CVFXBlob& blob, VFXRotateParams& r) const
{
    blob.GetWord(r.version);
    blob.GetInt(r.clockwise);
}

}  // namespace velmor
