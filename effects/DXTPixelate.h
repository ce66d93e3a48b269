// CDXTPixelate: the Pixelate transform. s = 1 + round((M - 1) (1 - |2p - 1|)) with
// M = "MaxSquare" (default 20, taken within 1..min(W, H)); the output is made of the means
// of s x s blocks counted from the top-left (blocks cut by the right and bottom edges
// averaged over their own pixels), of frame B while p < 0.5 and of frame A from 0.5 on.
#pragma once

#include <vector>

#include "effects/DXTPicture.h"

namespace velmor {

class CDXTPixelate final : public CDXTPicture {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    HResult Draw(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, double p) override;

private:
    int32_t m_maxSquare = 20;
    std::vector<uint32_t> m_sums;  // per column and channel, over the rows of one block row
    std::vector<uint8_t> m_block;  // one row of block means
};

// The square size at progress p for the largest square (already clamped).
int32_t DXTPixelate_Square(int32_t maxSquare, double p);

}  // namespace velmor
