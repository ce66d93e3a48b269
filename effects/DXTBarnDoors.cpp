/*
 * Picks A or B by a pixel's distance from the centre line, with BeginFrame storing the progress,
 * height and, for vertical doors, the column mask that MaskRow then hands out for each row.
 */
#include "effects/DXTBarnDoors.h"

#include <cmath>

namespace velmor {

HResult CDXTBarnDoors::Load(const CPropBag& bag)
{
    static const char16_t* const kOrientations[] = {u"horizontal", u"vertical"};
    static const char16_t* const kMotions[] = {u"out", u"in"};
    m_orientation = 0;
    m_motion = 0;
    DXTMask_ReadWord(bag, u"Orientation", kOrientations, 2, m_orientation);
    DXTMask_ReadWord(bag, u"Motion", kMotions, 2, m_motion);
    return kHrOk;
}

void CDXTBarnDoors::BeginFrame(int32_t width, int32_t height, double p)
{
    m_height = height;
    m_p = p;
    if (m_orientation != 1) return;
    m_columns.resize(size_t(width));
    // At width 4 the distances are 0.75, 0.25, 0.25 and 0.75, so with motion out and p = 0.5 the
    // two middle columns take A.
    for (int32_t x = 0; x < width; ++x) m_columns[size_t(x)] = Opens(std::fabs(2 * DXTMask_Centre(x, width) - 1));
}

CDXTMask::RowKind CDXTBarnDoors::MaskRow(int32_t y, uint8_t*, const uint8_t*& mask)
{
    if (m_orientation == 1) {
        mask = m_columns.data();
        return RowKind::Mixed;
    }
    return Opens(std::fabs(2 * DXTMask_Centre(y, m_height) - 1)) ? RowKind::AllA : RowKind::AllB;
}

}  // namespace velmor
