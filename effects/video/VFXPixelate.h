// CVFXPixelate: an area of the picture resampled to coarse blocks that grow with the
// level, horizontally, vertically or both.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

struct VFXPixelateParams {
    uint32_t version = 0;
    int32_t horizontal = 1;
    int32_t vertical = 1;
    int32_t squarePixels = 1;
    float left = 0.2f;  // the area, 0..1 of the frame
    float top = 0.2f;
    float right = 0.8f;
    float bottom = 0.8f;
};

class CVFXPixelate : public CVFXFamily<VFXPixelateParams> {
public:
    CVFXPixelate();

    static constexpr int32_t kTableSize = 1000;
    // Entry i is about (i / 999)^0.05, entry 0 exactly 0 and the last exactly 1.
    static float TableEntry(int32_t index);
    // The fraction of the area's size the level removes.
    static float Fraction(float level);
    // The area reduced by the fraction along the flagged directions; never empty when
    // the area is not.
    static CRectV Reduce(const CRectV& area, float fraction, const VFXPixelateParams& params);

    int HasSettingsDialog() override { return 1; }
    // No points, the default value 50.
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;

protected:
    void WriteRecord(CVFXBlob& blob, const VFXPixelateParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXPixelateParams& record) const override;
};

}  // namespace velmor
