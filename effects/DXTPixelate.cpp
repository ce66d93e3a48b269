/*
 * Draws a transition as square blocks of mean colour that grow until half way and shrink again,
 * switching input at the middle, where they are largest. Load sets the largest size and Draw
 * limits it to the picture. Draw then takes one block row at a time: it sums the columns into
 * m_sums, forms the means from those sums, and copies one finished row to each line.
 */
#include "effects/DXTPixelate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/DXTMask.h"
#include "media/VideoBuffer.h"

namespace velmor {

int32_t DXTPixelate_Square(int32_t maxSquare, double p)
{
    // The second factor climbs from 0 at p = 0 to 1 at p = 0.5 and falls back. For maxSquare = 20
    // and p = 0.25, 19 * 0.5 = 9.5 gives 1 + 10 = 11.
    const double scaled = (maxSquare - 1) * (1 - std::fabs(2 * p - 1));
    return 1 + int32_t(std::floor(scaled + 0.5));
}

HResult CDXTPixelate::Load(const CPropBag& bag)
{
    m_maxSquare = 20;
    DXTMask_ReadInt(bag, u"MaxSquare", m_maxSquare);
    return kHrOk;
}

HResult CDXTPixelate::Draw(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, double p)
{
    const int32_t w = output.GetWidth(), h = output.GetHeight();
    const CVideoBuffer& source = p < 0.5 ? input0 : input1;
    // The size comes from a document: at least a pixel, never larger than the picture.
    const int32_t s = DXTPixelate_Square(std::clamp(m_maxSquare, 1, std::min(w, h)), p);
    if (s <= 1) {
        DXTPicture_Copy(source, output);
        return kHrOk;
    }
    const size_t rowBytes = size_t(w) * 4;
    m_sums.resize(rowBytes);
    m_block.resize(rowBytes);
    for (int32_t top = 0; top < h; top += s) {
        const int32_t bottom = std::min(top + s, h);
        // The sums belong to one block row; left uncleared, they would carry the rows above into
        // its means.
        std::fill(m_sums.begin(), m_sums.end(), 0u);
        for (int32_t y = top; y < bottom; ++y) {
            const uint8_t* row = DXTPicture_Row(source, y);
            for (size_t i = 0; i < rowBytes; ++i) m_sums[i] += row[i];
        }
        // One row of block means, then copied to every row of the block row.
        for (int32_t left = 0; left < w; left += s) {
            const int32_t right = std::min(left + s, w);
            // Counts only pixels inside the picture: with w = 50 and s = 20 the last block is 10
            // wide.
            const uint64_t count = uint64_t(right - left) * uint64_t(bottom - top);
            uint64_t total[4] = {0, 0, 0, 0};
            for (int32_t x = left; x < right; ++x)
                for (int32_t c = 0; c < 4; ++c) total[c] += m_sums[size_t(x) * 4 + size_t(c)];
            uint8_t mean[4];
            // Adding half the count rounds to nearest: a total of 7 over 4 pixels gives 9 / 4 = 2,
            // not 1.
            for (int32_t c = 0; c < 4; ++c) mean[c] = uint8_t((total[c] + count / 2) / count);
            for (int32_t x = left; x < right; ++x) std::memcpy(m_block.data() + size_t(x) * 4, mean, 4);
        }
        for (int32_t y = top; y < bottom; ++y) std::memcpy(DXTPicture_Row(output, y), m_block.data(), rowBytes);
    }
    return kHrOk;
}

}  // namespace velmor
