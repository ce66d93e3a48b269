/*
 * Wipes by angle, comparing a stored angle for each pixel with p. BeginFrame must run before
 * MaskRow, as it sets m_p and rebuilds the field when size or style differs from the one it was
 * made for.
 */
#include "effects/DXTRadialWipe.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmor {

HResult CDXTRadialWipe::Load(const CPropBag& bag)
{
    static const char16_t* const kStyles[] = {u"CLOCK", u"WEDGE", u"RADIAL"};
    m_style = kClock;
    DXTMask_ReadWord(bag, u"WipeStyle", kStyles, 3, m_style);
    return kHrOk;
}

void CDXTRadialWipe::BeginFrame(int32_t width, int32_t height, double p)
{
    m_p = float(p);
    if (width == m_fieldWidth && height == m_fieldHeight && m_style == m_fieldStyle) return;
    // Marks the field as matching no style until it is complete, so a resize that throws cannot
    // leave a half-made field in use.
    m_fieldStyle = -1;
    m_field.resize(size_t(width) * size_t(height));
    float* field = m_field.data();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, ++field) {
            if (m_style == kRadial) {
                *field = float(std::atan2(y + 0.5, x + 0.5) / (std::numbers::pi / 2));
                continue;
            }
            // Right and up from the centre, so atan2(right, up) turns clockwise from up.
            const double right = x + 0.5 - width / 2.0, up = height / 2.0 - (y + 0.5);
            double t = std::atan2(right, up) / (2 * std::numbers::pi);
            // Pixels left of the centre have a negative angle: -0.25 turns becomes 0.75. WEDGE
            // then folds it to 2 * 0.25 = 0.5, the same as its mirror image at 0.25.
            if (t < 0) t += 1;
            *field = float(m_style == kWedge ? 2 * std::min(t, 1 - t) : t);
        }
    }
    m_fieldWidth = width;
    m_fieldHeight = height;
    m_fieldStyle = m_style;
}

CDXTMask::RowKind CDXTRadialWipe::MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask)
{
    const float* field = m_field.data() + size_t(y) * size_t(m_fieldWidth);
    // The test is strict and no angle is negative, so p = 0 selects no pixel.
    for (int32_t x = 0; x < m_fieldWidth; ++x) scratch[x] = field[x] < m_p;
    mask = scratch;
    return RowKind::Mixed;
}

}  // namespace velmor
