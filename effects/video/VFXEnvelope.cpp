/*
 * Gives an effect its starting level curve; the shape goes in before the value steps, and without
 * an envelope nothing changes.
 */
#include "effects/video/VFXEnvelope.h"

#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int VFX_SetEnvelopeShape(CSpecEffect* effect, int32_t preset, int32_t curve, int32_t valueSteps)
{
    CSpecEnvelope* envelope = effect ? effect->GetEnvelope() : nullptr;
    if (!envelope) return 0;
    envelope->SetShape(preset, curve);
    envelope->SetValueSteps(valueSteps);
    return 1;
}

}  // namespace velmor
