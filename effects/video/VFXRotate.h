// CVFXRotate: turns the picture about the frame centre, once round as the level goes
// from 0 to 100.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXRotateParams {
    uint32_t version = 0;
    int32_t clockwise = 1;
};

class CVFXRotate : public CVFXFamily<VFXRotateParams> {
public:
    CVFXRotate() : CVFXFamily(u"Rotate") {}

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;

    // The turn at a level in degrees anticlockwise, 0..360: the picture then stands as
    // the level text describes it (360 − a degrees clockwise with the flag set, a degrees
    // anticlockwise with it clear).
    static double Angle(const VFXRotateParams& params, float level);

protected:
    void WriteRecord(CVFXBlob& blob, const VFXRotateParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXRotateParams& record) const override;
};

}  // namespace velmor
