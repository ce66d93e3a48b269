/*
 * Turns p into a mask cell by cell. BeginFrame keeps edges, ranks and directions between frames,
 * rebuilding them only when the frame size or the cell counts change, and splits the progress into
 * m_whole and m_part. MaskRow compares the ranks in its grid row with m_whole: lower ones are A,
 * higher ones B, and the equal one is filled partway.
 */
#include "effects/DXTGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmor {

HResult CDXTGrid::Load(const CPropBag& bag)
{
    // Starting from the defaults keeps a count from an earlier Load from surviving when the bag
    // lacks the name.
    m_columns = m_defaultColumns;
    m_rows = m_defaultRows;
    DXTMask_ReadInt(bag, u"GridSizeX", m_columns);
    DXTMask_ReadInt(bag, u"GridSizeY", m_rows);
    return kHrOk;
}

void CDXTGrid::BeginFrame(int32_t width, int32_t height, double p)
{
    // Counts come from a document: at least one cell, none narrower than a pixel.
    const int32_t columns = std::clamp(m_columns, 1, width), rows = std::clamp(m_rows, 1, height);
    if (width != m_width || height != m_height || columns != m_gridColumns || rows != m_gridRows) {
        // Marks the tables stale before they are resized. Real counts are at least 1, so if an
        // allocation throws, the next frame still sees a mismatch and rebuilds.
        m_gridColumns = 0;
        m_xEdges.resize(size_t(columns) + 1);
        // The product is taken in 64 bits so it cannot overflow. Width 10 with 3 columns gives
        // edges 0, 3, 6, 10.
        for (int32_t i = 0; i <= columns; ++i) m_xEdges[size_t(i)] = int32_t(int64_t(i) * width / columns);
        m_yEdges.resize(size_t(rows) + 1);
        m_cellRowOf.resize(size_t(height));
        for (int32_t j = 0; j <= rows; ++j) m_yEdges[size_t(j)] = int32_t(int64_t(j) * height / rows);
        for (int32_t j = 0; j < rows; ++j)
            std::fill(m_cellRowOf.begin() + m_yEdges[size_t(j)], m_cellRowOf.begin() + m_yEdges[size_t(j) + 1], j);
        const std::vector<GridCell> order = Order(columns, rows);
        m_rank.assign(size_t(columns) * size_t(rows), 0);
        m_step.assign(m_rank.size(), GridStep::Right);
        // Order lists cells by turn; this inverts it to a turn per cell, which MaskRow can index
        // directly.
        for (size_t r = 0; r < order.size(); ++r) {
            m_rank[size_t(order[r].index)] = int32_t(r);
            m_step[size_t(order[r].index)] = order[r].step;
        }
        m_width = width;
        m_height = height;
        m_gridColumns = columns;
        m_gridRows = rows;
    }
    // With 4 cells and p 0.625, q is 2.5: ranks 0 and 1 are A, rank 2 is half done and rank 3 is
    // still B.
    const double q = p * double(m_rank.size());
    m_whole = int64_t(std::floor(q));
    m_part = q - double(m_whole);
}

CDXTMask::RowKind CDXTGrid::MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask)
{
    const int32_t j = m_cellRowOf[size_t(y)];
    const int32_t top = m_yEdges[size_t(j)], bottom = m_yEdges[size_t(j) + 1];
    const int32_t* rank = m_rank.data() + size_t(j) * size_t(m_gridColumns);
    const GridStep* step = m_step.data() + size_t(j) * size_t(m_gridColumns);
    for (int32_t i = 0; i < m_gridColumns; ++i) {
        const int32_t left = m_xEdges[size_t(i)], right = m_xEdges[size_t(i) + 1];
        uint8_t* cell = scratch + left;
        const size_t span = size_t(right - left);
        if (rank[i] != m_whole) {
            std::memset(cell, rank[i] < m_whole, span);
            continue;
        }
        const double width = right - left, height = bottom - top;
        switch (step[i]) {
        case GridStep::Right:
            for (int32_t x = left; x < right; ++x) scratch[x] = (x - left + 0.5) / width < m_part;
            break;
        case GridStep::Left:
            for (int32_t x = left; x < right; ++x) scratch[x] = (right - x - 0.5) / width < m_part;
            break;
        case GridStep::Down: std::memset(cell, (y - top + 0.5) / height < m_part, span); break;
        case GridStep::Up: std::memset(cell, (bottom - y - 0.5) / height < m_part, span); break;
        }
    }
    mask = scratch;
    return RowKind::Mixed;
}

}  // namespace velmor
