#include "effects/video/VFXHix.h"

#include "effects/video/VFXEnvelope.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXHix::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXHix::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Hix Level: %0.1f%%", double(level));
    return 1;
}

}  // namespace velmor
