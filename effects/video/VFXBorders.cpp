#include "effects/video/VFXBorders.h"

#include <algorithm>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXBorders::SetDefaultEnvelope(CSpecEffect* effect)
{
    CSpecEnvelope* envelope = effect ? effect->GetEnvelope() : nullptr;
    if (!envelope) return 1;
    // 100, 0, 100: down on the fast curve, back up on the slow one.
    envelope->SetShape(kSpecPresetTriangleDown, kSpecCurveSlow);
    if (envelope->GetPointCount() > 1)
        envelope->SetPointShape(1, CSpecEnvelope::GetShapeCommand(CSpecEnvelope::FindShapeRow(kSpecCurveFast)));
    envelope->SetValueSteps(1000);
    return 1;
}

void CVFXBorders::WriteRecord(CVFXBlob& blob, const VFXBordersParams& r) const
{
    blob.PutWord(r.version);
    blob.PutInt(r.colour);
    blob.PutInt(r.shape);
    blob.PutInt(r.fill);
    blob.PutFloat(r.width);
    blob.PutFloat(r.softness);
    blob.PutFloat(r.centreX);
    blob.PutFloat(r.centreY);
}

void CVFXBorders::ReadRecord(CVFXBlob& blob, VFXBordersParams& r) const
{
    blob.GetWord(r.version);
    blob.GetInt(r.colour);
    blob.GetInt(r.shape);
    blob.GetInt(r.fill);
    blob.GetFloat(r.width);
    blob.GetFloat(r.softness);
    blob.GetFloat(r.centreX);
    blob.GetFloat(r.centreY);
    // The width scales the shape and the softness sizes a filter; the centres become
    // pixel positions.
    const VFXBordersParams defaults;
    r.width = VFX_Limit(r.width, 0.0f, 2.0f, defaults.width);
    r.softness = VFX_Limit(r.softness, 0.0f, 1.0f, defaults.softness);
    r.centreX = VFX_Limit(r.centreX, 0.0f, 1.0f, defaults.centreX);
    r.centreY = VFX_Limit(r.centreY, 0.0f, 1.0f, defaults.centreY);
}

}  // namespace velmor
