/*
 * Computes once, for a given size and spoke count, how far round its spoke each pixel lies, then
 * makes a frame's mask by comparing those stored fractions with the progress. BeginFrame must run
 * before MaskRow, which reads the field and width it leaves.
 */
#include "effects/DXTWheel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmor {

HResult CDXTWheel::Load(const CPropBag& bag)
{
    m_spokes = 4;
    DXTMask_ReadInt(bag, u"Spokes", m_spokes);
    return kHrOk;
}

void CDXTWheel::BeginFrame(int32_t width, int32_t height, double p)
{
    m_p = float(p);
    // The count comes from a document: at least one spoke, none thinner than a border pixel.
    const int32_t spokes = int32_t(std::clamp<int64_t>(m_spokes, 1, 2 * (int64_t(width) + height)));
    if (width == m_fieldWidth && height == m_fieldHeight && spokes == m_fieldSpokes) return;
    // A count of 0 matches no clamped count, so if the resize throws, the next frame builds the
    // field again.
    m_fieldSpokes = 0;
    m_field.resize(size_t(width) * size_t(height));
    float* field = m_field.data();
    for (int32_t y = 0; y < height; ++y) {
        const double up = height / 2.0 - (y + 0.5);
        for (int32_t x = 0; x < width; ++x, ++field) {
            // atan2(right, up) turns clockwise from straight up.
            double t = std::atan2(x + 0.5 - width / 2.0, up) / (2 * std::numbers::pi);
            if (t < 0) t += 1;
            // With 4 spokes, t = 0.3 gives 1.2 turns, stored as 0.2: the pixel turns once p
            // exceeds 0.2.
            const double turns = t * spokes;
            *field = float(turns - std::floor(turns));
        }
    }
    m_fieldWidth = width;
    m_fieldHeight = height;
    m_fieldSpokes = spokes;
}

CDXTMask::RowKind CDXTWheel::MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask)
{
    const float* field = m_field.data() + size_t(y) * size_t(m_fieldWidth);
    for (int32_t x = 0; x < m_fieldWidth; ++x) scratch[x] = field[x] < m_p;
    mask = scratch;
    return RowKind::Mixed;
}

}  // namespace velmor
