#include "effects/video/VFXVibrate.h"

#include <algorithm>

#include "effects/video/VFXEnvelope.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXVibrate::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXVibrate::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    const VFXVibrateParams p = GetParamsRecord();
    text.Format(u"Vibrate Range: Horizontal = %0.02f%%, Vertical = %0.02f%%", double(p.horizontal * level / 100.0f),
                double(p.vertical * level / 100.0f));
    return 1;
}

void CVFXVibrate::WriteRecord(CVFXBlob& blob, const VFXVibrateParams& r) const
{
    blob.PutWord(r.version);
    blob.PutFloat(r.horizontal);
    blob.PutFloat(r.vertical);
}

void CVFXVibrate::ReadRecord(CVFXBlob& blob, VFXVibrateParams& r) const
{
    blob.GetWord(r.version);
    blob.GetFloat(r.horizontal);
    blob.GetFloat(r.vertical);
    // The offsets become pixel counts.
    r.horizontal = std::clamp(r.horizontal, 0.0f, kMostRange);
    r.vertical = std::clamp(r.vertical, 0.0f, kMostRange);
}

}  // namespace velmor
