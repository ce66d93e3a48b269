// CDXTMask: base of the transforms that take every output pixel whole from input 1
// (frame A) or input 0 (frame B), by a rule of the pixel's place and the progress p.
// p <= 0 gives input 0 and p >= 1 input 1 exactly, whatever the rule says at its ends.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/DXTransform.h"

namespace velmor {

class CDXTMask : public CDXTransform {
public:
    HResult Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, float progress,
                    float duration) final;

protected:
    enum class RowKind { AllB, AllA, Mixed };

    // Once per frame of width x height with 0 < p < 1, before its rows.
    virtual void BeginFrame(int32_t width, int32_t height, double p) = 0;
    // What picture row y (0 the top) takes. For Mixed, mask is set to width bytes, 1 where
    // the pixel takes A: the transform's own row or scratch, which it may fill.
    virtual RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) = 0;

private:
    std::vector<uint8_t> m_scratch;
};

// Pixel centres as fractions of the extent: (i + 0.5) / extent.
inline double DXTMask_Centre(int32_t i, int32_t extent) { return (i + 0.5) / extent; }

// Property readers for Load: each leaves value as it was when the bag lacks the name
// (or, for words, holds a word not in the list); words compare ignoring case.
void DXTMask_ReadInt(const CPropBag& bag, const char16_t* name, int32_t& value);
void DXTMask_ReadWord(const CPropBag& bag, const char16_t* name, const char16_t* const* words, int32_t count,
                      int32_t& index);
// A real that reads whole as a finite number (leading blanks allowed); otherwise, "nan" and
// "inf" included, value stays as it was.
void DXTMask_ReadReal(const CPropBag& bag, const char16_t* name, double& value);

}  // namespace velmor
