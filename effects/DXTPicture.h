// CDXTPicture: base of the transforms that compute each output picture from both inputs
// (frame B in input 0, frame A in input 1) at a progress p strictly between 0 and 1;
// p <= 0 (or NaN) gives input 0 and p >= 1 input 1 exactly.
#pragma once

#include <cstdint>

#include "effects/DXTransform.h"

namespace velmor {

class CDXTPicture : public CDXTransform {
public:
    HResult Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, float progress,
                    float duration) final;

protected:
    // Frames of one size, at least 1 x 1, 0 < p < 1.
    virtual HResult Draw(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, double p) = 0;
};

// Whether the three frames are RGB32 of one size, at least 1 x 1.
bool DXTPicture_Fits(const CVideoBuffer& input0, const CVideoBuffer& input1, const CVideoBuffer& output);
// Picture row y (0 the top) of an RGB32 frame, whichever way up it is stored.
uint8_t* DXTPicture_Row(const CVideoBuffer& frame, int32_t y);
// The whole picture of source into output of the same size.
void DXTPicture_Copy(const CVideoBuffer& source, CVideoBuffer& output);

}  // namespace velmor
