#include "effects/DXTSpiral.h"

namespace velmor {

std::vector<GridCell> DXTSpiral_Order(int32_t columns, int32_t rows)
{
    std::vector<GridCell> order;
    if (columns < 1 || rows < 1) return order;
    order.reserve(size_t(columns) * size_t(rows));
    const auto add = [&](int32_t i, int32_t j, GridStep step) { order.push_back({j * columns + i, step}); };
    // Ring by ring: along the top, down the right, back along the bottom, up the left.
    for (int32_t top = 0, left = 0, bottom = rows - 1, right = columns - 1; top <= bottom && left <= right;
         ++top, ++left, --bottom, --right) {
        for (int32_t i = left; i <= right; ++i) add(i, top, GridStep::Right);
        for (int32_t j = top + 1; j <= bottom; ++j) add(right, j, GridStep::Down);
        if (top < bottom)
            for (int32_t i = right - 1; i >= left; --i) add(i, bottom, GridStep::Left);
        if (left < right)
            for (int32_t j = bottom - 1; j > top; --j) add(left, j, GridStep::Up);
    }
    // The first cell is entered by no step: it takes the one that leaves it.
    if (order.size() > 1) order[0].step = order[1].step;
    return order;
}

std::vector<GridCell> CDXTSpiral::Order(int32_t columns, int32_t rows) const { return DXTSpiral_Order(columns, rows); }

}  // namespace velmor
