// CDXTFade: the Fade transform. With overlap v (0..1, property "Overlap", default 1) and
// progress p, frame B (input 0) fades out linearly over p in 0..(1 + v) / 2 and frame A
// (input 1) fades in linearly over p in (1 - v) / 2..1; the output is their sum. So v = 1
// is a straight cross-fade and v = 0 fades through black.
#pragma once

#include "effects/DXTransform.h"

namespace velmor {

class CDXTFade : public CDXTransform {
public:
    HResult Load(const CPropBag& bag) override;
    HResult Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, float progress,
                    float duration) override;
    bool IsPointwise() const override { return true; }

    double GetOverlap() const { return m_overlap; }

private:
    double m_overlap = 1.0;
};

}  // namespace velmor
