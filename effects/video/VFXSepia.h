// CVFXSepia: a fixed brownish hue and saturation, blended in by the level. No parameters beyond the version word.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXSepiaParams {
    uint32_t version = 0;
};

class CVFXSepia : public CVFXFamily<VFXSepiaParams> {
public:
    CVFXSepia() : CVFXFamily(u"Sepia") {}

    int HasSettingsDialog() override { return 0; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    // RGB32 frames; another format is left as it is (result 0).
    int Transform(CVideoBuffer* frame, float level, double time) override;

protected:
    void WriteRecord(CVFXBlob& blob, const VFXSepiaParams& record) const override { blob.PutWord(record.version); }
    void ReadRecord(CVFXBlob& blob, VFXSepiaParams& record) const override { blob.GetWord(record.version); }
};

}  // namespace velmor
