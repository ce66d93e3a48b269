#include "effects/video/VFXTinge.h"

#include "effects/video/VFXEnvelope.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXTinge::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXTinge::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    const VFXTingeParams p = GetParamsRecord();
    auto at = [level](float percent) { return double(100.0f + (percent - 100.0f) * level / 100.0f); };
    text.Format(u"%0.01f%% Red : %0.01f%% Green : %0.01f%% Blue", at(p.red), at(p.green), at(p.blue));
    return 1;
}

void CVFXTinge::WriteRecord(CVFXBlob& blob, const VFXTingeParams& r) const
{
    blob.PutWord(r.version);
    blob.PutFloat(r.red);
    blob.PutFloat(r.green);
    blob.PutFloat(r.blue);
}

void CVFXTinge::ReadRecord(CVFXBlob& blob, VFXTingeParams& r) const
{
    blob.GetWord(r.version);
    blob.GetFloat(r.red);
    blob.GetFloat(r.green);
    blob.GetFloat(r.blue);
}

}  // namespace velmor
