/*
 * Supplies the level envelope and caption an effect has unless its class overrides them; both
 * methods return 1, even when a null effect or envelope leaves nothing to set.
 */
#include "effects/AFXBase.h"

#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CAFXBase::SetDefaultEnvelope(CSpecEffect* effect)
{
    if (CSpecEnvelope* envelope = effect ? effect->GetEnvelope() : nullptr) {
        envelope->SetShape(0, 1);
        envelope->SetValueSteps(1000);
    }
    return 1;
}

int CAFXBase::GetLevelText(const CSpecEffect*, float level, int withValue, CStr& text)
{
    if (withValue) text.Format(u"Effect Level: %0.1f%%", double(level));
    else text = u"Effect Level";
    return 1;
}

}  // namespace velmor
