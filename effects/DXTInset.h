// CDXTInset: the Inset transform, without properties. With u = (x + 0.5) / W and
// v = (y + 0.5) / H: A where u < p and v < p, a rectangle growing from the top-left corner.
#pragma once

#include <vector>

#include "effects/DXTMask.h"

namespace velmor {

class CDXTInset final : public CDXTMask {
public:
    HResult Load(const CPropBag&) override { return kHrOk; }

protected:
    void BeginFrame(int32_t width, int32_t height, double p) override;
    RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) override;

private:
    int32_t m_height = 0;
    double m_p = 0;
    std::vector<uint8_t> m_columns;
};

}  // namespace velmor
