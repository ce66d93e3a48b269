// CVFXZoom: magnifies the picture about a point or shrinks it about the frame centre,
// the factor moving from the zoom-out to the zoom-in percentage as the level rises.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXZoomParams {
    uint32_t version = 0;
    int32_t zoomOut = 10;  // percent at level 0
    int32_t zoomIn = 200;  // percent at level 100
    float centreX = 0.5f;  // 0..1 of the width
    float centreY = 0.5f;
};

class CVFXZoom : public CVFXFamily<VFXZoomParams> {
public:
    // Records up to this version have no centre.
    static constexpr uint32_t kCentreSince = 0x0200006C;

    CVFXZoom() : CVFXFamily(u"Zoom") {}

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;

    // The zoom factor at a level (single precision).
    static float Factor(const VFXZoomParams& params, float level);

protected:
    void WriteRecord(CVFXBlob& blob, const VFXZoomParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXZoomParams& record) const override;
};

}  // namespace velmor
