/*
 * Brings the picture into view by offsetting the frame, with the level as the percentage already
 * visible. The stored direction code goes to VFX_SlideFrame, which does the moving.
 */
#include "effects/video/VFXSlideIn.h"

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

// Rows and codes are numbered differently: the first row, Top, stores 6. A row index must be
// translated through this table before it is stored.
const VFXSlideDirection CVFXSlideIn::kDirections[kVFXSlideDirectionCount] = {
    {u"Top", 6},      {u"Bottom", 7},    {u"Left", 1},        {u"Right", 4},
    {u"Top Left", 0}, {u"Top Right", 3}, {u"Bottom Left", 2}, {u"Bottom Right", 5},
};

int CVFXSlideIn::Transform(CVideoBuffer* frame, float level, double)
{
    level = VFX_ClampLevel(level);
    // Level 0 gives fraction 0, a shift by the full size; level 100 gives 1 and no shift.
    return VFX_SlideFrame(frame, GetParamsRecord().direction, level / 100.0f);
}

int CVFXSlideIn::SetDefaultEnvelope(CSpecEffect* effect)
{
    // 0 to 100 on the smooth curve: the movement takes the whole effect.
    VFX_SetEnvelopeShape(effect, kSpecPresetRampUp, kSpecCurveSmooth, 1000);
    return 1;
}

int CVFXSlideIn::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"%s Level: %0.1f%%", u"Slide In", double(level));
    return 1;
}

void CVFXSlideIn::WriteRecord(CVFXBlob& blob, const VFXSlideInParams& r) const
{
    blob.PutWord(r.version);
    blob.PutInt(r.direction);
}

void CVFXSlideIn::ReadRecord(CVFXBlob& blob, VFXSlideInParams& r) const
{
    VFX_SkipVersion(blob);
    blob.GetInt(r.direction);
}

}  // namespace velmor
