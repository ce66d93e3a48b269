// CDXTWheel: the Wheel transform. With t the clockwise angle from straight up about the
// picture's centre, in turns, measured on pixel centres, and n = "Spokes" (default 4,
// taken within 1..2 (W + H), so no spoke is thinner than a pixel of the border): A where
// frac(t n) < p, each spoke sweeping clockwise.
#pragma once

#include <vector>

#include "effects/DXTMask.h"

namespace velmor {

class CDXTWheel final : public CDXTMask {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    void BeginFrame(int32_t width, int32_t height, double p) override;
    RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) override;

private:
    int32_t m_spokes = 4;
    float m_p = 0;
    // frac(t n) of every pixel, made again when the size or the count changes, so a frame
    // costs no trigonometry.
    std::vector<float> m_field;
    int32_t m_fieldWidth = 0;
    int32_t m_fieldHeight = 0;
    int32_t m_fieldSpokes = 0;
};

}  // namespace velmor
