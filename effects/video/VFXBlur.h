// CVFXBlur: a box blur whose size grows with the level. No parameters beyond the version word.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXBlurParams {
    uint32_t version = 0;
};

class CVFXBlur : public CVFXFamily<VFXBlurParams> {
public:
    CVFXBlur() : CVFXFamily(u"Blur") {}

    int HasSettingsDialog() override { return 0; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;
    // The largest borders of a w × h frame and those of the level.
    static void Borders(int32_t w, int32_t h, float level, int32_t& bxm, int32_t& bym, int32_t& bx, int32_t& by);

protected:
    void WriteRecord(CVFXBlob& blob, const VFXBlurParams& record) const override { blob.PutWord(record.version); }
    void ReadRecord(CVFXBlob& blob, VFXBlurParams& record) const override { blob.GetWord(record.version); }
};

}  // namespace velmor
