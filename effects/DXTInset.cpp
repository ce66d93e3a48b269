/*
 * Tests the columns once per frame into m_columns, so that MaskRow only compares its row's centre
 * with p and returns that shared row or AllB.
 */
#include "effects/DXTInset.h"

namespace velmor {

void CDXTInset::BeginFrame(int32_t width, int32_t height, double p)
{
    m_height = height;
    m_p = p;
    m_columns.resize(size_t(width));
    for (int32_t x = 0; x < width; ++x) m_columns[size_t(x)] = DXTMask_Centre(x, width) < p;
}

CDXTMask::RowKind CDXTInset::MaskRow(int32_t y, uint8_t*, const uint8_t*& mask)
{
    if (!(DXTMask_Centre(y, m_height) < m_p)) return RowKind::AllB;
    mask = m_columns.data();
    return RowKind::Mixed;
}

}  // namespace velmor
