// CVFXNegative: the inverted colours, blended in by the level. No parameters beyond the version word.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXNegativeParams {
    uint32_t version = 0;
};

class CVFXNegative : public CVFXFamily<VFXNegativeParams> {
public:
    CVFXNegative() : CVFXFamily(u"Negative") {}

    int HasSettingsDialog() override { return 0; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    // RGB32 frames; another format is left as it is (result 0).
    int Transform(CVideoBuffer* frame, float level, double time) override;

protected:
    void WriteRecord(CVFXBlob& blob, const VFXNegativeParams& record) const override { blob.PutWord(record.version); }
    // A stored blob changes nothing: the record keeps the running version.
    void ReadRecord(CVFXBlob&, VFXNegativeParams&) const override {}
};

}  // namespace velmor
