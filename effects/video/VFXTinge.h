// CVFXTinge: per-channel gains on red, green and blue, reached from the unchanged
// picture as the level rises.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXTingeParams {
    uint32_t version = 0;
    float red = 100.0f;  // percent, 0..199; 100 leaves the channel as it is
    float green = 0.0f;
    float blue = 0.0f;
};

class CVFXTinge : public CVFXFamily<VFXTingeParams> {
public:
    CVFXTinge() : CVFXFamily(u"Tinge") {}

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    // The gains of this instance's own record at the level.
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;

protected:
    void WriteRecord(CVFXBlob& blob, const VFXTingeParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXTingeParams& record) const override;
};

}  // namespace velmor
