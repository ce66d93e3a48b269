/*
 * Mixes the two inputs with a weight that varies along one axis only. Load fixes the axis,
 * direction and edge width; Draw turns them and p into m_weights, and BlendRow applies those row
 * by row. Each Draw overwrites m_weights, so one object can work on one frame at a time.
 */
#include "effects/DXTGradientWipe.h"

#include <algorithm>
#include <cmath>

#include "effects/DXTMask.h"
#include "media/VideoBuffer.h"

namespace velmor {
namespace {

void BlendRow(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint16_t* weightPerPixel, uint32_t weight,
              int32_t width)
{
    // The two weights add up to 256 and the 128 rounds: bytes 200 and 100 at wa 64 give 32128 >> 8
    // = 125.
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t wa = weightPerPixel ? weightPerPixel[x] : weight, wb = 256 - wa;
        for (int32_t c = 0; c < 4; ++c) {
            const size_t i = size_t(x) * 4 + size_t(c);
            out[i] = uint8_t((a[i] * wa + b[i] * wb + 128) >> 8);
        }
    }
}

}  // namespace

HResult CDXTGradientWipe::Load(const CPropBag& bag)
{
    static const char16_t* const kMotions[] = {u"forward", u"reverse"};
    m_style = 0;
    DXTMask_ReadInt(bag, u"WipeStyle", m_style);
    if (m_style != 1) m_style = 0;
    int32_t motion = 0;
    DXTMask_ReadWord(bag, u"Motion", kMotions, 2, motion);
    m_reverse = motion == 1;
    m_size = 0.25;
    DXTMask_ReadReal(bag, u"GradientSize", m_size);
    m_size = std::clamp(m_size, 0.0, 1.0);
    return kHrOk;
}

HResult CDXTGradientWipe::Draw(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, double p)
{
    const int32_t w = output.GetWidth(), h = output.GetHeight();
    const int32_t extent = m_style == 1 ? h : w;
    m_weights.resize(size_t(extent));
    for (int32_t i = 0; i < extent; ++i) {
        double along = DXTMask_Centre(i, extent);
        if (m_reverse) along = 1 - along;
        // Stretching p by 1 + m_size lets the ramp clear the far edge by p = 1. With p 0.5 and
        // size 0.25, along 0.5 gives 0.5, hence weight 128.
        const double m = m_size > 0 ? std::clamp((p * (1 + m_size) - along) / m_size, 0.0, 1.0) : along < p ? 1.0 : 0.0;
        m_weights[size_t(i)] = uint16_t(std::lround(m * 256));
    }
    for (int32_t y = 0; y < h; ++y) {
        const bool across = m_style != 1;
        BlendRow(DXTPicture_Row(output, y), DXTPicture_Row(input1, y), DXTPicture_Row(input0, y),
                 across ? m_weights.data() : nullptr, across ? 0 : m_weights[size_t(y)], w);
    }
    return kHrOk;
}

}  // namespace velmor
