// CDXTRandomBars: the Random Bars transform. The bars are the rows ("Orientation"
// "horizontal", the default) or the columns ("vertical"); their n ranks are a permutation
// fixed by n (a Fisher-Yates shuffle driven by a SplitMix64 generator seeded with n).
// A where a bar's rank < floor(p * n).
#pragma once

#include <vector>

#include "effects/DXTMask.h"

namespace velmor {

class CDXTRandomBars final : public CDXTMask {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    void BeginFrame(int32_t width, int32_t height, double p) override;
    RowKind MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask) override;

private:
    int32_t m_orientation = 0;  // horizontal, vertical
    int64_t m_shown = 0;        // bars of rank below this show A
    std::vector<int32_t> m_rank;
    std::vector<uint8_t> m_columns;
};

// The rank of each of count bars.
std::vector<int32_t> DXTRandomBars_Ranks(int32_t count);

}  // namespace velmor
