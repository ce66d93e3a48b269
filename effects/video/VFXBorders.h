// CVFXBorders: a soft-edged shape about a centre that keeps the picture inside it and
// makes the rest transparent. Made by the factory only, never offered in the menus.
#pragma once

#include <cstdint>

#include "effects/video/VFXFamily.h"

namespace velmor {

struct VFXBordersParams {
    uint32_t version = 0;
    int32_t colour = 255;  // the dialog's colour button
    int32_t shape = 1;     // a type of the shape table
    int32_t fill = 0;
    float width = 1.0f;     // 0..2
    float softness = 0.5f;  // 0..1
    float centreX = 0.5f;   // 0..1 of the width
    float centreY = 0.5f;
};

class CVFXBorders : public CVFXFamily<VFXBordersParams> {
public:
    CVFXBorders() : CVFXFamily(u"Borders") {}

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    // Leaves the text as given.
    int GetLevelText(const CSpecEffect*, float, int, CStr&) override { return 1; }

protected:
    void WriteRecord(CVFXBlob& blob, const VFXBordersParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXBordersParams& record) const override;
};

}  // namespace velmor
