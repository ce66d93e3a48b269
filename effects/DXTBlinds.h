// CDXTBlinds: the Blinds transform. With v = (y + 0.5) / H and n = "Bands" (default 10,
// taken within 1..H): A where frac(v * n) < p, so each band fills from its top.
#pragma once

#include "effects/DXTMask.h"

namespace velmor {

class CDXTBlinds final : public CDXTMask {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    void BeginFrame(int32_t width, int32_t height, double p) override;
    RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) override;

private:
    int32_t m_bands = 10;
    int32_t m_height = 0;
    int32_t m_count = 1;  // the bands of this frame
    double m_p = 0;
};

}  // namespace velmor
