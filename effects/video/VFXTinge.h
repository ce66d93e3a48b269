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

struct VFXTingePreset {
    const char16_t* name;
    float red;
    float green;
    float blue;
};

class CVFXTinge : public CVFXFamily<VFXTingeParams> {
public:
    CVFXTinge() : CVFXFamily(u"Tinge") {}

    static constexpr float kMostPercent = 199.0f;
    // Blobs up to this version hold three channel flags instead of the percentages.
    static constexpr uint32_t kFlagsUntil = 0x04000113;
    static constexpr int32_t kPresetCount = 12;
    // Row 0 is a separator no parameter set matches.
    static const VFXTingePreset kPresets[kPresetCount];
    // The first row whose three values each differ by less than 0.1; 0 when none does.
    static int32_t MatchPreset(const VFXTingeParams& params);

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    // The gains of this instance's own record at the level.
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;

protected:
    void WriteRecord(CVFXBlob& blob, const VFXTingeParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXTingeParams& record) const override;
};

}  // namespace velmor
