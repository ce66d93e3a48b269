// CDXTCompositor: the Compositor 1 transform, a composite of the two inputs that ignores
// the progress. In the operation names A is input 0 (frame B, the picture beneath) and B
// input 1 (frame A, the item). On premultiplied BGRA with alpha a = alpha / 255, every
// channel alpha included, each result rounded and kept within 0..255: Clear 0; Minimum
// and Maximum per channel; A only; A over B = A + B (1 - aA); A in B = A aB; A out B =
// A (1 - aB); A top B = A aB + B (1 - aA); A - B = max(A - B, 0); A + B = min(A + B, 255);
// A xor B = A (1 - aB) + B (1 - aA); the B rows the same with the inputs exchanged.
// "Function" takes the codes 0..10 and 19..25; any other keeps the default, 25 (B + A).
#pragma once

#include "effects/DXTransform.h"

namespace velmor {

class CDXTCompositor final : public CDXTransform {
public:
    HResult Load(const CPropBag& bag) override;
    HResult Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, float progress,
                    float duration) override;

    int32_t GetFunction() const { return m_function; }

private:
    int32_t m_function = 25;
};

}  // namespace velmor
