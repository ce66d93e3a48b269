#include "effects/video/VFXMonoChrome.h"

#include "effects/video/VFXEnvelope.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXMonoChrome::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXMonoChrome::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"MonoChrome Level: %0.1f%%", double(level));
    return 1;
}

}  // namespace velmor
