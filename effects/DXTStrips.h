// CDXTStrips: the Strips transform, a diagonal wipe. With u = (x + 0.5) / W and
// v = (y + 0.5) / H, s = (1 - u + v) / 2 for "Motion" "leftdown" (the default),
// (2 - u - v) / 2 for "leftup", (u + v) / 2 for "rightdown" and (u + 1 - v) / 2 for
// "rightup": A where s < p.
#pragma once

#include <vector>

#include "effects/DXTMask.h"

namespace velmor {

class CDXTStrips final : public CDXTMask {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    void BeginFrame(int32_t width, int32_t height, double p) override;
    RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) override;

private:
    enum { kLeftDown, kLeftUp, kRightDown, kRightUp };

    int32_t m_motion = kLeftDown;
    int32_t m_width = 0;
    int32_t m_height = 0;
    double m_p = 0;
    std::vector<double> m_columnTerm;  // the part of 2s that depends on x
};

}  // namespace velmor
