/*
 * Reveals whole rows or columns in a shuffled order that is the same for every run with the same
 * number of bars. BeginFrame prepares the ranks and the count of bars shown, which MaskRow then
 * reads.
 */
#include "effects/DXTRandomBars.h"

#include <cmath>
#include <utility>

namespace velmor {
namespace {

uint64_t SplitMix64(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// Shuffles the bar numbers, then inverts the result, so that a bar's turn is found by its index:
// order {2, 0, 1} gives rank {1, 2, 0}. A count of zero or less gives an empty list.
std::vector<int32_t> DXTRandomBars_Ranks(int32_t count)
{
    std::vector<int32_t> order(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) order[size_t(i)] = i;
    uint64_t state = uint64_t(count);
    for (int32_t i = count - 1; i > 0; --i) std::swap(order[size_t(i)], order[SplitMix64(state) % uint64_t(i + 1)]);
    std::vector<int32_t> rank(order.size());
    for (int32_t i = 0; i < count; ++i) rank[size_t(order[size_t(i)])] = i;
    return rank;
}

HResult CDXTRandomBars::Load(const CPropBag& bag)
{
    static const char16_t* const kOrientations[] = {u"horizontal", u"vertical"};
    m_orientation = 0;
    DXTMask_ReadWord(bag, u"Orientation", kOrientations, 2, m_orientation);
    return kHrOk;
}

void CDXTRandomBars::BeginFrame(int32_t width, int32_t height, double p)
{
    const int32_t count = m_orientation == 1 ? width : height;
    // Ranks depend on the count alone, so comparing sizes is enough, even after a change of
    // orientation.
    if (m_rank.size() != size_t(count)) m_rank = DXTRandomBars_Ranks(count);
    // Rounds down: 9 bars at p = 0.5 show ranks 0 to 3.
    m_shown = int64_t(std::floor(p * count));
    if (m_orientation != 1) return;
    m_columns.resize(size_t(width));
    for (int32_t x = 0; x < width; ++x) m_columns[size_t(x)] = m_rank[size_t(x)] < m_shown;
}

CDXTMask::RowKind CDXTRandomBars::MaskRow(int32_t y, uint8_t*, const uint8_t*& mask)
{
    if (m_orientation == 1) {
        // Every row has the same column mask, made once in BeginFrame, so scratch stays unused.
        mask = m_columns.data();
        return RowKind::Mixed;
    }
    return m_rank[size_t(y)] < m_shown ? RowKind::AllA : RowKind::AllB;
}

}  // namespace velmor
