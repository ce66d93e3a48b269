/*
 * Combines two pictures pixel by pixel with one operation chosen when the properties are loaded.
 * Load reduces the stored code to a supported one, and Execute turns that code into a row function
 * and an operand order, then applies both to each row. The operation is a template argument, so
 * the choice is made once per picture and not per pixel.
 */
#include "effects/DXTCompositor.h"

#include <algorithm>
#include <cstring>

#include "effects/DXTMask.h"
#include "effects/DXTPicture.h"
#include "media/VideoBuffer.h"

namespace velmor {
namespace {

// The order is fixed: the values equal function codes 0 to 10 and index the table in RowOf.
enum Op { kClear, kMinimum, kMaximum, kOnly, kOver, kIn, kOut, kTop, kSubtract, kAdd, kXor };

// round(v / 255) for v within 0..255 * 255 * 2.
inline uint32_t Div255(uint32_t v) { return (v + 127) / 255; }

// One operation over a row of pixels, x its first operand and y its second.
template <int O>
void Row(uint8_t* out, const uint8_t* x, const uint8_t* y, int32_t width)
{
    for (int32_t i = 0; i < width; ++i, x += 4, y += 4, out += 4) {
        // Both alphas are read before any channel is written, so the row also works when out is x
        // or y, where c = 3 overwrites an alpha.
        const uint32_t ax = x[3], ay = y[3];
        for (int32_t c = 0; c < 4; ++c) {
            const uint32_t u = x[c], v = y[c];
            uint32_t r = 0;
            if constexpr (O == kMinimum) r = std::min(u, v);
            else if constexpr (O == kMaximum) r = std::max(u, v);
            else if constexpr (O == kOnly) r = u;
            else if constexpr (O == kOver) r = u + Div255(v * (255 - ax));
            else if constexpr (O == kIn) r = Div255(u * ay);
            else if constexpr (O == kOut) r = Div255(u * (255 - ay));
            else if constexpr (O == kTop) r = Div255(u * ay + v * (255 - ax));
            else if constexpr (O == kSubtract) r = u > v ? u - v : 0;
            else if constexpr (O == kAdd) r = u + v;
            else if constexpr (O == kXor) r = Div255(u * (255 - ay) + v * (255 - ax));
            // Add can reach 510, and over can pass 255 when a colour exceeds its alpha, so the
            // result is capped before it is narrowed.
            out[c] = uint8_t(std::min(r, 255u));
        }
    }
}

using RowFn = void (*)(uint8_t*, const uint8_t*, const uint8_t*, int32_t);

RowFn RowOf(int32_t op)
{
    static const RowFn kRows[] = {Row<kClear>, Row<kMinimum>, Row<kMaximum>, Row<kOnly>, Row<kOver>, Row<kIn>,
                                  Row<kOut>,   Row<kTop>,     Row<kSubtract>, Row<kAdd>, Row<kXor>};
    return kRows[op];
}

// The gap matters: RowOf does not check its index, and codes 11 to 18 would read past its eleven
// entries.
bool IsFunction(int32_t code) { return (code >= 0 && code <= 10) || (code >= 19 && code <= 25); }

}  // namespace

HResult CDXTCompositor::Load(const CPropBag& bag)
{
    int32_t code = 25;
    DXTMask_ReadInt(bag, u"Function", code);
    m_function = IsFunction(code) ? code : 25;
    return kHrOk;
}

HResult CDXTCompositor::Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, float,
                                float)
{
    if (!DXTPicture_Fits(input0, input1, output)) return kHrInvalidArg;
    // Codes from 19 are the operations of 0.. with the operands exchanged.
    const bool exchanged = m_function >= 19;
    // Code 19 maps to kOnly, and 25 to 25 - 19 + 3 = 9, which is kAdd.
    const RowFn row = RowOf(exchanged ? m_function - 19 + kOnly : m_function);
    const int32_t w = output.GetWidth();
    for (int32_t y = 0; y < output.GetHeight(); ++y) {
        const uint8_t* first = DXTPicture_Row(input0, y);
        const uint8_t* second = DXTPicture_Row(input1, y);
        if (exchanged) std::swap(first, second);
        row(DXTPicture_Row(output, y), first, second, w);
    }
    return kHrOk;
}

}  // namespace velmor
