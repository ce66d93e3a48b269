/*
 * Wipes diagonally by adding a column term and a row term for each pixel. BeginFrame stores the
 * column terms, the size and p, which MaskRow needs for its rows.
 */
#include "effects/DXTStrips.h"

namespace velmor {

HResult CDXTStrips::Load(const CPropBag& bag)
{
    static const char16_t* const kMotions[] = {u"leftdown", u"leftup", u"rightdown", u"rightup"};
    m_motion = kLeftDown;
    DXTMask_ReadWord(bag, u"Motion", kMotions, 4, m_motion);
    return kHrOk;
}

void CDXTStrips::BeginFrame(int32_t width, int32_t height, double p)
{
    m_width = width;
    m_height = height;
    m_p = p;
    const bool right = m_motion == kRightDown || m_motion == kRightUp;
    m_columnTerm.resize(size_t(width));
    for (int32_t x = 0; x < width; ++x) {
        const double u = DXTMask_Centre(x, width);
        // Mirrored for the left motions, so the right side gets the smallest terms and turns to A
        // first.
        m_columnTerm[size_t(x)] = right ? u : 1 - u;
    }
}

CDXTMask::RowKind CDXTStrips::MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask)
{
    const double v = DXTMask_Centre(y, m_height);
    const bool down = m_motion == kLeftDown || m_motion == kRightDown;
    const double rowTerm = down ? v : 1 - v;
    // For leftdown with u = 0.25 and v = 0.5, (0.75 + 0.5) / 2 = 0.625, so the pixel shows A once
    // p exceeds 0.625.
    for (int32_t x = 0; x < m_width; ++x) scratch[x] = (m_columnTerm[size_t(x)] + rowTerm) / 2 < m_p;
    mask = scratch;
    return RowKind::Mixed;
}

}  // namespace velmor
