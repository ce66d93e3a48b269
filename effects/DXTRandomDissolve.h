// CDXTRandomDissolve: the Random Dissolve transform, without properties. Every pixel has a
// fixed threshold h(x, y) = H(x, y) / 2^32 in [0, 1), H a 32-bit integer hash of x and y;
// A where h < p, so a pixel that shows A keeps showing it as p grows.
#pragma once

#include "effects/DXTMask.h"

namespace velmor {

class CDXTRandomDissolve final : public CDXTMask {
public:
    HResult Load(const CPropBag&) override { return kHrOk; }

protected:
    void BeginFrame(int32_t width, int32_t height, double p) override;
    RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) override;

private:
    int32_t m_width = 0;
    uint64_t m_limit = 0;  // A where H < m_limit
};

// H(x, y): a mixing hash of x keyed by a hash of y.
uint32_t DXTRandomDissolve_Hash(int32_t x, int32_t y);

}  // namespace velmor
