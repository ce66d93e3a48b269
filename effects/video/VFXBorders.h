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

// A shape of the table: its name and the skin picture that draws it, white on black.
struct VFXBordersShape {
    const char16_t* name;
    int32_t image;
};

// Where the shape pictures come from: the skin picture of an index as a pooled RGB32
// frame with one reference for the caller, or null. The skin lies above the effects,
// so the program connects it at start; until then Borders has no shapes.
using VFXShapeFrameSource = CVideoBuffer* (*)(int32_t image);
void VFX_SetShapeFrameSource(VFXShapeFrameSource source);

class CVFXBorders : public CVFXFamily<VFXBordersParams> {
public:
    static constexpr int32_t kShapeCount = 9;
    static const VFXBordersShape kShapes[kShapeCount];

    CVFXBorders() : CVFXFamily(u"Borders") {}

    // Keeps the picture inside the shape and makes the rest transparent. 0 with the
    // frame unchanged when it is not RGB32 or the shape or a working frame cannot be had.
    int Transform(CVideoBuffer* frame, float level, double time) override;
    // The shape of a stored type; one outside the table is the circle.
    static const VFXBordersShape& ShapeOf(int32_t type);
    // The ramp of the soft edge in mask pixels: round(softness × 150), made even.
    static int32_t SoftBorder(float softness);

    int HasSettingsDialog() override { return 1; }
    int SetDefaultEnvelope(CSpecEffect* effect) override;
    // Leaves the text as given.
    int GetLevelText(const CSpecEffect*, float, int, CStr&) override { return 1; }

protected:
    void WriteRecord(CVFXBlob& blob, const VFXBordersParams& record) const override;
    void ReadRecord(CVFXBlob& blob, VFXBordersParams& record) const override;
};

}  // namespace velmor
