// CVFXWarp: pinches the top or the bottom edge of the picture in perspective, drawing
// the picture into the pinched shape or the pinched part of it out over the frame.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXWarpParams {
    uint32_t version = 0;
    int32_t into = 0;  // nonzero: the pinched part fills the frame
    int32_t top = 1;   // nonzero: the top edge is pinched, else the bottom
};

class CVFXWarp : public CVFXFamily<VFXWarpParams> {
public:
    CVFXWarp() : CVFXFamily(u"Warp") {}

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;

    // The pinched edge's inset at a level for a frame width: both ends of that edge move
    // in by it.
    static int32_t Inset(int32_t width, float level);
    // The quadrilateral the frame is sent to, corners top-left, top-right, bottom-right,
    // bottom-left.
    static void Quad(int32_t width, int32_t height, int32_t inset, bool top, double quad[4][2]);

protected:
    void WriteRecord(CVFXBlob& blob, const VFXWarpParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXWarpParams& record) const override;
};

}  // namespace velmor
