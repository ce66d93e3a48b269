#include "effects/video/VFXSlideIn.h"

#include "effects/video/VFXEnvelope.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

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
