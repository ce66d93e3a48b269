// CVFXVibrate: shakes the picture by a new random offset on every frame, within a range
// of the frame size scaled by the level.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXVibrateParams {
    uint32_t version = 0;
    float horizontal = 5.0f;  // percent of the width, 0..99.99
    float vertical = 5.0f;    // percent of the height, 0..99.99
};

class CVFXVibrate : public CVFXFamily<VFXVibrateParams> {
public:
    static constexpr float kMostRange = 99.99f;

    CVFXVibrate() : CVFXFamily(u"Vibrate") {}

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    // The ranges of this instance's own record at the level.
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;
    // The next offset for a w × h frame, from two fresh draws of the program's generator.
    static void DrawOffset(const VFXVibrateParams& params, float level, int32_t w, int32_t h, int32_t& dx, int32_t& dy);

protected:
    void WriteRecord(CVFXBlob& blob, const VFXVibrateParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXVibrateParams& record) const override;
};

}  // namespace velmor
