#include "effects/video/VFXInset.h"

#include <algorithm>

#include "effects/video/VFXEnvelope.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXInset::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXInset::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Inset Level: %0.1f%%", double(level));
    return 1;
}

void CVFXInset::WriteRecord(CVFXBlob& blob, const VFXInsetParams& r) const
{
    blob.PutWord(r.version);
    blob.PutFloat(r.centreX);
    blob.PutFloat(r.centreY);
    blob.PutInt(r.reveal);
}

void CVFXInset::ReadRecord(CVFXBlob& blob, VFXInsetParams& r) const
{
    VFX_SkipVersion(blob);
    blob.GetFloat(r.centreX);
    blob.GetFloat(r.centreY);
    blob.GetInt(r.reveal);
    // They become pixel positions.
    r.centreX = std::clamp(r.centreX, 0.0f, 1.0f);
    r.centreY = std::clamp(r.centreY, 0.0f, 1.0f);
}

}  // namespace velmor
