// CVFXMirror: flips the picture by level band: unchanged, upside down, left-right, both.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXMirrorParams {
    // The whole stored record: WriteRecord puts this one word and ReadRecord takes it back, so a
    // field added here needs a line in both, in the same order.
    uint32_t version = 0;
};

class CVFXMirror : public CVFXFamily<VFXMirrorParams> {
public:
    CVFXMirror() : CVFXFamily(u"Mirror") {}

    // 0 because the record holds nothing for a user to set.
    int HasSettingsDialog() override { return 0; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;

protected:
    void WriteRecord(CVFXBlob& blob, const VFXMirrorParams& record) const override { blob.PutWord(record.version); }
    void ReadRecord(CVFXBlob& blob, VFXMirrorParams& record) const override { blob.GetWord(record.version); }
};

}  // namespace velmor
