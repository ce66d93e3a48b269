// CDXTCheckerBoard: the Checker Board transform. With u = (x + 0.5) / W, v = (y + 0.5) / H,
// X = "SquaresX" and Y = "SquaresY" (default 10 each, taken within 1..W and 1..H),
// i = floor(u * X) and j = floor(v * Y): "Direction" "right" (the default):
// s = frac((u * X + (j mod 2)) / 2), A where s < p; "left": A where s > 1 - p; "down" and
// "up" the same with v * Y and (i mod 2). At p = 0.5 the picture is a checker board.
#pragma once

#include <vector>

#include "effects/DXTMask.h"

namespace velmor {

class CDXTCheckerBoard final : public CDXTMask {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    void BeginFrame(int32_t width, int32_t height, double p) override;
    RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) override;

private:
    enum { kUp, kDown, kRight, kLeft };
    // Whether s takes A at this progress.
    bool Shows(double s) const;

    int32_t m_direction = kRight;
    int32_t m_squaresX = 10;
    int32_t m_squaresY = 10;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_countX = 1;
    int32_t m_countY = 1;
    double m_p = 0;
    std::vector<uint8_t> m_rows[2];   // right and left: the row of even and of odd j
    std::vector<uint8_t> m_oddColumn;  // down and up: i mod 2 per column
};

}  // namespace velmor
