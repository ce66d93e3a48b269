// CDXTZigZag: the Zig Zag transform, a grid of "GridSizeX" x "GridSizeY" cells (default
// 3 x 4) turned to A row by row from the top, left to right in even rows and right to
// left in odd ones; a grid of one column travels down.
#pragma once

#include "effects/DXTGrid.h"

namespace velmor {

class CDXTZigZag final : public CDXTGrid {
public:
    CDXTZigZag() : CDXTGrid(3, 4) {}

protected:
    std::vector<GridCell> Order(int32_t columns, int32_t rows) const override;
};

}  // namespace velmor
