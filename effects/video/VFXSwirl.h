// CVFXSwirl: a whirlpool about a centre point: each pixel turns about it by an angle
// that grows with the level and decays with its distance, weighted by size and skew.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXSwirlParams {
    uint32_t version = 0;
    float centreX = 0.5f;  // 0..1 of the width
    float centreY = 0.5f;
    int32_t clockwise = 1;
    int32_t depth = 25;  // 1..100
    int32_t size = 50;   // 1..100
    int32_t skew = 50;   // 1..100: above 50 narrows the swirl horizontally, below vertically
};

class CVFXSwirl : public CVFXFamily<VFXSwirlParams> {
public:
    CVFXSwirl() : CVFXFamily(u"Swirl") {}

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    // RGB32 frames only; others are left as they are (0). Frames under 2 pixels on a
    // side have no swirl.
    int Transform(CVideoBuffer* frame, float level, double time) override;

    // The size factors, indexed 0..99.
    static const float kSizeFactors[100];

protected:
    void WriteRecord(CVFXBlob& blob, const VFXSwirlParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXSwirlParams& record) const override;
};

}  // namespace velmor
