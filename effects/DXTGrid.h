// CDXTGrid: base of the transforms that turn the cells of a grid to A one after another.
// The grid has "GridSizeX" columns and "GridSizeY" rows (taken within 1..W and 1..H),
// edges at floor(i W / columns) and floor(j H / rows). With N cells and q = p N, the cells
// ranked below floor(q) show A, and the cell ranked floor(q) shows A over the first
// frac(q) of its extent in the direction the order travels through it (pixel centres).
#pragma once

#include <vector>

#include "effects/DXTMask.h"

namespace velmor {

enum class GridStep : uint8_t { Right, Down, Left, Up };

struct GridCell {
    int32_t index;  // row * columns + column
    GridStep step;  // the direction the order travels through the cell
};

class CDXTGrid : public CDXTMask {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    CDXTGrid(int32_t columns, int32_t rows)
        : m_defaultColumns(columns), m_defaultRows(rows), m_columns(columns), m_rows(rows)
    {
    }

    // The cells of a columns x rows grid in the order they turn to A.
    virtual std::vector<GridCell> Order(int32_t columns, int32_t rows) const = 0;

    void BeginFrame(int32_t width, int32_t height, double p) override;
    RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) override;

private:
    int32_t m_defaultColumns, m_defaultRows;
    int32_t m_columns, m_rows;
    // Made again when the size or the grid changes.
    int32_t m_width = 0, m_height = 0, m_gridColumns = 0, m_gridRows = 0;
    std::vector<int32_t> m_xEdges, m_yEdges;  // columns + 1 and rows + 1 edges
    std::vector<int32_t> m_cellRowOf;        // the grid row of every picture row
    std::vector<int32_t> m_rank;             // per cell
    std::vector<GridStep> m_step;            // per cell
    int64_t m_whole = 0;                     // floor(q)
    double m_part = 0;                       // frac(q)
};

}  // namespace velmor
