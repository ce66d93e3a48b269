/*
 * Moves the picture out of view by offsetting the frame, with the level as the percentage already
 * gone. It hands VFX_SlideFrame the fraction still visible, so a rising level lowers that
 * fraction.
 */
#include "effects/video/VFXSlideOut.h"

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

const VFXSlideDirection CVFXSlideOut::kDirections[kVFXSlideDirectionCount] = {
    {u"Top", 6},      {u"Bottom", 7},    {u"Left", 1},        {u"Right", 4},
    {u"Top Left", 0}, {u"Top Right", 3}, {u"Bottom Left", 2}, {u"Bottom Right", 5},
};

int CVFXSlideOut::Transform(CVideoBuffer* frame, float level, double)
{
    level = VFX_ClampLevel(level);
    // Level 25 leaves 0.75 in view: with code 4 a frame 800 wide moves 200 to the right. Level 0
    // moves nothing.
    return VFX_SlideFrame(frame, GetParamsRecord().direction, 1.0f - level / 100.0f);
}

int CVFXSlideOut::SetDefaultEnvelope(CSpecEffect* effect)
{
    // 0 to 100 on the smooth curve: the movement takes the whole effect.
    VFX_SetEnvelopeShape(effect, kSpecPresetRampUp, kSpecCurveSmooth, 1000);
    return 1;
}

int CVFXSlideOut::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"%s Level: %0.1f%%", u"Slide Out", double(level));
    return 1;
}

void CVFXSlideOut::WriteRecord(CVFXBlob& blob, const VFXSlideOutParams& r) const
{
    blob.PutWord(r.version);
    blob.PutInt(r.direction);
}

void CVFXSlideOut::ReadRecord(CVFXBlob& blob, VFXSlideOutParams& r) const
{
    // The stored version is not put in the record, which keeps its own; the direction must still
    // follow it, as WriteRecord lays them out.
    VFX_SkipVersion(blob);
    blob.GetInt(r.direction);
}

}  // namespace velmor
