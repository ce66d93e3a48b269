// CDXTSpiral: the Spiral transform, a grid of "GridSizeX" x "GridSizeY" cells (default
// 16 x 16) turned to A clockwise in a spiral from the top-left cell inward. A cell travels
// in the direction of the step that enters it; the first cell in that of the step that
// leaves it (right for a grid of one cell).
#pragma once

#include "effects/DXTGrid.h"

namespace velmor {

class CDXTSpiral final : public CDXTGrid {
public:
    CDXTSpiral() : CDXTGrid(16, 16) {}

protected:
    std::vector<GridCell> Order(int32_t columns, int32_t rows) const override;
};

// The spiral order of a columns x rows grid.
std::vector<GridCell> DXTSpiral_Order(int32_t columns, int32_t rows);

}  // namespace velmor
