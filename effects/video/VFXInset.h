// CVFXInset: the picture grows out of a point as the level rises, scaled into the
// growing rectangle or revealed through it.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXInsetParams {
    uint32_t version = 0;
    float centreX = 0.5f;  // 0..1 of the width
    float centreY = 0.5f;
    int32_t reveal = 0;  // nonzero: a window onto the unscaled picture
};

class CVFXInset : public CVFXFamily<VFXInsetParams> {
public:
    CVFXInset() : CVFXFamily(u"Inset") {}

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;

protected:
    void WriteRecord(CVFXBlob& blob, const VFXInsetParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXInsetParams& record) const override;
};

}  // namespace velmor
