// CDXTIris: the Iris transform. With a = 2u - 1 and b = 2v - 1 (u = (x + 0.5) / W,
// v = (y + 0.5) / H), "IrisStyle" gives r: DIAMOND (|a| + |b|) / 2; CIRCLE
// sqrt(a^2 + b^2) / sqrt(2); CROSS ||a| - |b||; PLUS (the default) min(|a|, |b|); SQUARE
// max(|a|, |b|); STAR the CIRCLE value * (1 + 0.5 |sin(5 phi / 2)|) / 1.5, phi the angle
// from straight up. "Motion" "out" (the default): A where r < p; "in": A where r > 1 - p.
#pragma once

#include <vector>

#include "effects/DXTMask.h"

namespace velmor {

class CDXTIris final : public CDXTMask {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    void BeginFrame(int32_t width, int32_t height, double p) override;
    RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) override;

private:
    enum { kDiamond, kCircle, kCross, kPlus, kSquare, kStar };

    int32_t m_style = kPlus;
    int32_t m_motion = 0;  // out, in
    int32_t m_width = 0;
    int32_t m_height = 0;
    double m_p = 0;
    std::vector<double> m_absA;  // |a| per column
};

}  // namespace velmor
