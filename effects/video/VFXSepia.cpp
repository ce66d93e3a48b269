#include "effects/video/VFXSepia.h"

#include "effects/video/VFXEnvelope.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXSepia::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXSepia::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Sepia Level: %0.1f%%", double(level));
    return 1;
}

}  // namespace velmor
