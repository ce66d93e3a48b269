// CDXTBarnDoors: the Barn Doors transform. With u = (x + 0.5) / W and v = (y + 0.5) / H,
// d = |2u - 1| for "Orientation" "vertical" (the doors part along the vertical centre
// line) or |2v - 1| for "horizontal" (the default); "Motion" "out" (the default): A where
// d < p; "in": A where d > 1 - p.
#pragma once

#include <vector>

#include "effects/DXTMask.h"

namespace velmor {

class CDXTBarnDoors final : public CDXTMask {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    void BeginFrame(int32_t width, int32_t height, double p) override;
    RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) override;

private:
    bool Opens(double d) const { return m_motion == 0 ? d < m_p : d > 1.0 - m_p; }

    int32_t m_orientation = 0;  // horizontal, vertical
    int32_t m_motion = 0;       // out, in
    int32_t m_height = 0;
    double m_p = 0;
    std::vector<uint8_t> m_columns;  // the one row mask of vertical doors
};

}  // namespace velmor
