// CVFXSlideOut: the picture leaves toward one of eight directions as the level rises.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"
#include "effects/video/VFXSlideTable.h"

namespace velmor {

struct VFXSlideOutParams {
    uint32_t version = 0;
    int32_t direction = 4;  // a code of the slide direction table
};

class CVFXSlideOut : public CVFXFamily<VFXSlideOutParams> {
public:
    CVFXSlideOut() : CVFXFamily(u"Slide Out") {}

    static CStr GetDisplayName() { return CStr(u"Slide Out"); }
    // The dialog's rows and the codes they store.
    static const VFXSlideDirection kDirections[kVFXSlideDirectionCount];

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;

protected:
    void WriteRecord(CVFXBlob& blob, const VFXSlideOutParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXSlideOutParams& record) const override;
};

}  // namespace velmor
