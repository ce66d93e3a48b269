/*
 * Sweeps A across a grid in cycles two squares long, with neighbouring lines of squares half a
 * cycle apart. BeginFrame clamps the counts and prepares what depends on x, so it must run before
 * MaskRow is asked for rows. Sideways motion needs two ready-made rows, while vertical motion can
 * settle a whole row without a mask.
 */
#include "effects/DXTCheckerBoard.h"

#include <algorithm>
#include <cmath>

namespace velmor {
namespace {

double Frac(double z) { return z - std::floor(z); }

}  // namespace

HResult CDXTCheckerBoard::Load(const CPropBag& bag)
{
    static const char16_t* const kDirections[] = {u"up", u"down", u"right", u"left"};
    m_direction = kRight;
    m_squaresX = m_squaresY = 10;
    DXTMask_ReadWord(bag, u"Direction", kDirections, 4, m_direction);
    DXTMask_ReadInt(bag, u"SquaresX", m_squaresX);
    DXTMask_ReadInt(bag, u"SquaresY", m_squaresY);
    return kHrOk;
}

bool CDXTCheckerBoard::Shows(double s) const
{
    return m_direction == kRight || m_direction == kDown ? s < m_p : s > 1.0 - m_p;
}

void CDXTCheckerBoard::BeginFrame(int32_t width, int32_t height, double p)
{
    m_width = width;
    m_height = height;
    // Counts come from a document: at least one square, none narrower than a pixel.
    m_countX = std::clamp(m_squaresX, 1, width);
    m_countY = std::clamp(m_squaresY, 1, height);
    m_p = p;
    if (m_direction == kRight || m_direction == kLeft) {
        // Width 4 with 2 squares gives s = 0.125, 0.375, 0.625, 0.875 for even j; direction right
        // at p = 0.5 shows A A B B, and odd j B B A A.
        for (int32_t odd = 0; odd < 2; ++odd) {
            m_rows[odd].resize(size_t(width));
            for (int32_t x = 0; x < width; ++x)
                m_rows[odd][size_t(x)] = Shows(Frac((DXTMask_Centre(x, width) * m_countX + odd) / 2));
        }
    } else {
        m_oddColumn.resize(size_t(width));
        for (int32_t x = 0; x < width; ++x)
            m_oddColumn[size_t(x)] = uint8_t(int64_t(std::floor(DXTMask_Centre(x, width) * m_countX)) & 1);
    }
}

CDXTMask::RowKind CDXTCheckerBoard::MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask)
{
    const double vy = DXTMask_Centre(y, m_height) * m_countY;
    if (m_direction == kRight || m_direction == kLeft) {
        mask = m_rows[int64_t(std::floor(vy)) & 1].data();
        return RowKind::Mixed;
    }
    // Within one pixel row s has two values, chosen by column parity. Moving down at vy = 0.5 they
    // are 0.25 and 0.75: p = 0.5 gives a mixed row, p = 0.8 a row of A.
    const bool even = Shows(Frac(vy / 2)), odd = Shows(Frac((vy + 1) / 2));
    if (even == odd) return even ? RowKind::AllA : RowKind::AllB;
    for (int32_t x = 0; x < m_width; ++x) scratch[x] = m_oddColumn[size_t(x)] ? odd : even;
    mask = scratch;
    return RowKind::Mixed;
}

}  // namespace velmor
