// CVFXClone: the picture repeated in a grid whose rows and columns grow with the level
// up to their maximum counts.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXCloneParams {
    uint32_t version = 0;
    int32_t maxRows = 4;     // 1..32
    int32_t maxColumns = 4;  // 1..32
};

class CVFXClone : public CVFXFamily<VFXCloneParams> {
public:
    static constexpr int32_t kMostCells = 32;

    CVFXClone() : CVFXFamily(u"Clone") {}

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    // The counts of the effect's own parameters at the level.
    int GetLevelText(const CSpecEffect* effect, float level, int withValue, CStr& text) override;
    int Transform(CVideoBuffer* frame, float level, double time) override;

    // Rows and columns at a level: one more for each full share of the level, never
    // above the maximum.
    static void Counts(const VFXCloneParams& params, float level, int32_t& rows, int32_t& columns);

protected:
    void WriteRecord(CVFXBlob& blob, const VFXCloneParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXCloneParams& record) const override;
};

}  // namespace velmor
