#include "effects/video/VFXBlur.h"

#include "effects/video/VFXEnvelope.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXBlur::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXBlur::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Blur Level: %0.1f%%", double(level));
    return 1;
}

}  // namespace velmor
