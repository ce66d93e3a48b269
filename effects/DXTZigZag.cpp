/*
 * Lists a grid's cells in a snake, row by row, each with the direction in which it is travelled.
 */
#include "effects/DXTZigZag.h"

namespace velmor {

std::vector<GridCell> CDXTZigZag::Order(int32_t columns, int32_t rows) const
{
    std::vector<GridCell> order;
    order.reserve(size_t(columns) * size_t(rows));
    for (int32_t j = 0; j < rows; ++j) {
        const bool back = j % 2 == 1;
        const GridStep step = columns == 1 ? GridStep::Down : back ? GridStep::Left : GridStep::Right;
        // With 3 columns, row 1 yields cells 5, 4, 3.
        for (int32_t k = 0; k < columns; ++k) order.push_back({j * columns + (back ? columns - 1 - k : k), step});
    }
    return order;
}

}  // namespace velmor
