// CVFXHix: blends a high-pass copy of the picture over it by the level. No parameters beyond the version word.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXHixParams {
    uint32_t version = 0;
};

class CVFXHix : public CVFXFamily<VFXHixParams> {
public:
    CVFXHix() : CVFXFamily(u"Hix") {}

    int HasSettingsDialog() override { return 0; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    // RGB32 frames; another format is left as it is (result 0).
    int Transform(CVideoBuffer* frame, float level, double time) override;

protected:
    void WriteRecord(CVFXBlob& blob, const VFXHixParams& record) const override { blob.PutWord(record.version); }
    void ReadRecord(CVFXBlob& blob, VFXHixParams& record) const override { blob.GetWord(record.version); }
};

}  // namespace velmor
