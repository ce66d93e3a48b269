#include "effects/video/VFXNegative.h"

#include "effects/video/VFXEnvelope.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXNegative::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXNegative::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Negative Level: %0.1f%%", double(level));
    return 1;
}

}  // namespace velmor
