// CVFXMonoChrome: the saturation scaled down as the level rises. No parameters beyond the version word.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXMonoChromeParams {
    uint32_t version = 0;
};

class CVFXMonoChrome : public CVFXFamily<VFXMonoChromeParams> {
public:
    CVFXMonoChrome() : CVFXFamily(u"MonoChrome") {}

    int HasSettingsDialog() override { return 0; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;

protected:
    void WriteRecord(CVFXBlob& blob, const VFXMonoChromeParams& record) const override { blob.PutWord(record.version); }
    void ReadRecord(CVFXBlob& blob, VFXMonoChromeParams& record) const override { blob.GetWord(record.version); }
};

}  // namespace velmor
