/*
 * Resizes the inputs sideways to widths that follow p, laying them over one another, side by side
 * or over a cleared picture. Load picks the style; Draw places the pieces through Stretch and
 * returns kHrFail if a resize fails.
 */
#include "effects/DXTStretch.h"

#include <cmath>
#include <cstring>

#include "effects/DXTMask.h"
#include "effects/PropBag.h"
#include "media/VideoBuffer.h"

namespace velmor {
namespace {

int32_t Round(double value) { return int32_t(std::floor(value + 0.5)); }

// The whole source stretched over columns left..left + width of the output; nothing for
// no width.
bool Stretch(const CVideoBuffer& source, CVideoBuffer& output, int32_t left, int32_t width)
{
    if (width <= 0) return true;
    return output.ResizeRect(false, source.GetRect(), source, CRectV(left, 0, left + width, output.GetHeight()));
}

}  // namespace

HResult CDXTStretch::Load(const CPropBag& bag)
{
    static const char16_t* const kStyles[] = {u"HIDE", u"PUSH", u"SPIN"};
    m_style = kSpin;
    DXTMask_ReadWord(bag, u"StretchStyle", kStyles, 3, m_style);
    return kHrOk;
}

HResult CDXTStretch::Draw(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, double p)
{
    const int32_t w = output.GetWidth(), h = output.GetHeight();
    // PUSH uses this one rounded value for both pieces, so they meet without gap or overlap: w =
    // 101 at p = 0.5 gives 51 and 50.
    const int32_t a = Round(p * w);
    bool ok = true;
    switch (m_style) {
    case kHide:
        DXTPicture_Copy(input0, output);
        ok = Stretch(input1, output, (w - a) / 2, a);
        break;
    case kPush: ok = Stretch(input1, output, 0, a) && Stretch(input0, output, a, w - a); break;
    default: {
        // The stretched picture covers only the middle columns, so the rest must be cleared first.
        for (int32_t y = 0; y < h; ++y) std::memset(DXTPicture_Row(output, y), 0, size_t(w) * 4);
        const bool first = p < 0.5;
        // For w = 100 and p = 0.25 the width is 50, starting at column 25; at p = 0.5 it is 0 and
        // only the cleared picture remains.
        const int32_t width = Round((first ? 1 - 2 * p : 2 * p - 1) * w);
        ok = Stretch(first ? input0 : input1, output, (w - width) / 2, width);
        break;
    }
    }
    return ok ? kHrOk : kHrFail;
}

}  // namespace velmor
