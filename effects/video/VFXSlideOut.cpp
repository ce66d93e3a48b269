#include "effects/video/VFXSlideOut.h"

#include "effects/video/VFXEnvelope.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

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
    VFX_SkipVersion(blob);
    blob.GetInt(r.direction);
}

}  // namespace velmor
