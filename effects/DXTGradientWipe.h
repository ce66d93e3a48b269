// CDXTGradientWipe: the Gradient Wipe transform, a wipe with a soft edge. w = u for
// "WipeStyle" 0 (the default) or v for 1, 1 - w for "Motion" "reverse"; g = "GradientSize"
// within 0..1 (default 0.25, also for a value that is not a finite number). The weight of
// A is m = clamp((p (1 + g) - w) / g, 0, 1), or for g = 0 1 where w < p and 0 elsewhere;
// the output is A m + B (1 - m), rounded.
#pragma once

#include <vector>

#include "effects/DXTPicture.h"

namespace velmor {

class CDXTGradientWipe final : public CDXTPicture {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    HResult Draw(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, double p) override;

private:
    int32_t m_style = 0;  // 0 across, 1 down
    bool m_reverse = false;
    double m_size = 0.25;
    std::vector<uint16_t> m_weights;  // A's weight in 1/256ths per column or row
};

}  // namespace velmor
