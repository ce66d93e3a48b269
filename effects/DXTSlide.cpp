#include "effects/DXTSlide.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "effects/DXTMask.h"
#include "media/VideoBuffer.h"

namespace velmor {
namespace {

// Whatever part of the row src, moved by shift pixels, lands within the width.
void Place(uint8_t* out, const uint8_t* src, int32_t shift, int32_t width)
{
    const int32_t from = std::max(0, -shift), to = std::min(width, width - shift);
    if (to > from) std::memcpy(out + size_t(from + shift) * 4, src + size_t(from) * 4, size_t(to - from) * 4);
}

}  // namespace

HResult CDXTSlide::Load(const CPropBag& bag)
{
    static const char16_t* const kStyles[] = {u"HIDE", u"PUSH", u"SWAP"};
    m_style = kHide;
    m_bands = 5;
    DXTMask_ReadWord(bag, u"SlideStyle", kStyles, 3, m_style);
    DXTMask_ReadInt(bag, u"bands", m_bands);
    return kHrOk;
}

HResult CDXTSlide::Draw(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, double p)
{
    const int32_t w = output.GetWidth(), h = output.GetHeight();
    // The count comes from a document: at least one band, none thinner than a row.
    const int32_t bands = std::clamp(m_bands, 1, h);
    const int32_t o = int32_t(std::floor(p * w + 0.5));
    const int32_t q = int32_t(std::floor(std::sin(std::numbers::pi * p) * w / 2 + 0.5));
    const size_t rowBytes = size_t(w) * 4;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t band = int32_t(std::floor(DXTMask_Centre(y, h) * bands));
        const int32_t e = band % 2 ? 1 : -1;
        uint8_t* out = DXTPicture_Row(output, y);
        const uint8_t* a = DXTPicture_Row(input1, y);
        const uint8_t* b = DXTPicture_Row(input0, y);
        switch (m_style) {
        case kHide:
            std::memcpy(out, a, rowBytes);
            Place(out, b, e * o, w);
            break;
        case kPush:
            Place(out, b, e * o, w);
            Place(out, a, e * (o - w), w);
            break;
        default: {
            // The lower picture first, the upper over it; only the middle can stay uncovered.
            std::memset(out, 0, rowBytes);
            const bool aOnTop = p >= 0.5;
            Place(out, aOnTop ? b : a, aOnTop ? e * q : -e * q, w);
            Place(out, aOnTop ? a : b, aOnTop ? -e * q : e * q, w);
            break;
        }
        }
    }
    return kHrOk;
}

}  // namespace velmor
