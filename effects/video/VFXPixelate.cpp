#include "effects/video/VFXPixelate.h"

#include <cstdint>

#include "effects/video/VFXEnvelope.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXPixelate::SetDefaultEnvelope(CSpecEffect* effect)
{
    CSpecEnvelope* envelope = effect ? effect->GetEnvelope() : nullptr;
    if (!envelope) return 1;
    envelope->SetShape(kSpecPresetFlat, kSpecCurveLinear);  // no points, default 100
    // So fine a grid that nothing snaps: the default becomes 50 as it is.
    envelope->SnapValue(0, 50.0f, INT32_MAX);
    envelope->SetValueSteps(1000);
    return 1;
}

int CVFXPixelate::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Pixelation Level: %0.1f%%", double(level));
    return 1;
}

void CVFXPixelate::WriteRecord(CVFXBlob& blob, const VFXPixelateParams& r) const
{
    blob.PutWord(r.version);
    blob.PutInt(r.horizontal);
    blob.PutInt(r.vertical);
    blob.PutInt(r.squarePixels);
    blob.PutFloat(r.left);
    blob.PutFloat(r.top);
    blob.PutFloat(r.right);
    blob.PutFloat(r.bottom);
}

void CVFXPixelate::ReadRecord(CVFXBlob& blob, VFXPixelateParams& r) const
{
    blob.GetWord(r.version);
    blob.GetInt(r.horizontal);
    blob.GetInt(r.vertical);
    blob.GetInt(r.squarePixels);
    blob.GetFloat(r.left);
    blob.GetFloat(r.top);
    blob.GetFloat(r.right);
    blob.GetFloat(r.bottom);
}

}  // namespace velmor
