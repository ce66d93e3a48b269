// CDXTRadialWipe: the Radial Wipe transform. With t the clockwise angle from straight up
// about the picture's centre, in turns, measured on pixel centres: "WipeStyle" CLOCK (the
// default): A where t < p; WEDGE: A where min(t, 1 - t) < p / 2; RADIAL, about the top-left
// corner: psi = atan2(y + 0.5, x + 0.5) / (pi / 2), A where psi < p.
#pragma once

#include <vector>

#include "effects/DXTMask.h"

namespace velmor {

class CDXTRadialWipe final : public CDXTMask {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    void BeginFrame(int32_t width, int32_t height, double p) override;
    RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) override;

private:
    enum { kClock, kWedge, kRadial };

    int32_t m_style = kClock;
    float m_p = 0;
    // The angle of every pixel, in the form compared with p (WEDGE: 2 min(t, 1 - t)); made
    // again when the size or the style changes, so a frame costs no trigonometry.
    std::vector<float> m_field;
    int32_t m_fieldWidth = 0;
    int32_t m_fieldHeight = 0;
    int32_t m_fieldStyle = -1;
};

}  // namespace velmor
