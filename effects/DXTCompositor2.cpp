/*
 * Lays a resized rectangle of one picture over a copy of the other. Execute clips both rectangles,
 * works out the source column and blend weight for each destination column once, then interpolates
 * row by row. Those columns and weights live in members reused between calls, so one object can
 * run only one Execute at a time.
 */
#include "effects/DXTCompositor2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/DXTPicture.h"
#include "media/VideoBuffer.h"

namespace velmor {

HResult CDXTCompositor2::SetValue(Value which, int32_t pixels)
{
    // The upper limit also bounds the sums of origin and size in Execute to 131072, well within
    // int32_t.
    if (which < 0 || which >= kValueCount || pixels < 0 || pixels > 65536) return kHrInvalidArg;
    m_values[size_t(which)] = pixels;
    return kHrOk;
}

HResult CDXTCompositor2::Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output,
                                 float, float)
{
    if (!DXTPicture_Fits(input0, input1, output)) return kHrInvalidArg;
    const int32_t w = output.GetWidth(), h = output.GetHeight();
    // The background goes in first because the rectangle is written over it; when output is input0
    // it is already there.
    if (&output != &input0) DXTPicture_Copy(input0, output);
    const auto& v = m_values;
    // The source clipped to the frame; the destination's own scale kept where it is clipped.
    const int32_t sx0 = std::clamp(v[kSrcX], 0, w), sy0 = std::clamp(v[kSrcY], 0, h);
    const int32_t sx1 = std::clamp(v[kSrcX] + v[kSrcWidth], 0, w), sy1 = std::clamp(v[kSrcY] + v[kSrcHeight], 0, h);
    const int32_t dx0 = std::clamp(v[kDstX], 0, w), dy0 = std::clamp(v[kDstY], 0, h);
    const int32_t dx1 = std::clamp(v[kDstX] + v[kDstWidth], 0, w), dy1 = std::clamp(v[kDstY] + v[kDstHeight], 0, h);
    // Leaving here still succeeds, with the background alone as the result. It also keeps a zero
    // destination size out of the divisions below.
    if (sx1 <= sx0 || sy1 <= sy0 || dx1 <= dx0 || dy1 <= dy0 || v[kSrcWidth] < 1 || v[kSrcHeight] < 1 ||
        v[kDstWidth] < 1 || v[kDstHeight] < 1)
        return kHrOk;
    // The scale uses the unclipped sizes, so a destination partly outside the frame is cut off and
    // not squeezed.
    const double scaleX = double(v[kSrcWidth]) / v[kDstWidth], scaleY = double(v[kSrcHeight]) / v[kDstHeight];
    // Sample place of a destination pixel centre, held inside the clipped source.
    auto sample = [](int32_t d, int32_t dst, double scale, int32_t src, int32_t lo, int32_t hi, int32_t& index,
                     uint32_t& weight) {
        // Pixel centres are mapped, hence the two halves. Shrinking 320 columns to 160 gives scale
        // 2, so the first destination column lands at src + 0.5: index src, weight 128, an even
        // mix of two columns.
        const double at = std::clamp(src + (d - dst + 0.5) * scale - 0.5, double(lo), double(hi - 1));
        index = std::min(int32_t(at), hi - 1);
        weight = uint32_t(std::lround((at - index) * 256));
        if (index + 1 >= hi) weight = 0;
    };
    const int32_t cols = dx1 - dx0;
    m_column.resize(size_t(cols));
    m_weight.resize(size_t(cols));
    for (int32_t x = 0; x < cols; ++x)
        sample(dx0 + x, v[kDstX], scaleX, v[kSrcX], sx0, sx1, m_column[size_t(x)], m_weight[size_t(x)]);
    for (int32_t y = dy0; y < dy1; ++y) {
        int32_t sy;
        uint32_t wy;
        sample(y, v[kDstY], scaleY, v[kSrcY], sy0, sy1, sy, wy);
        const uint8_t* r0 = DXTPicture_Row(input1, sy);
        // With no weight on the next row the same row is used twice, so nothing below the clipped
        // source is read.
        const uint8_t* r1 = DXTPicture_Row(input1, wy ? sy + 1 : sy);
        uint8_t* out = DXTPicture_Row(output, y) + size_t(dx0) * 4;
        for (int32_t x = 0; x < cols; ++x) {
            const size_t i = size_t(m_column[size_t(x)]) * 4, j = m_weight[size_t(x)] ? i + 4 : i;
            const uint32_t wx = m_weight[size_t(x)];
            for (int32_t c = 0; c < 4; ++c) {
                // Each pass has weights summing to 256, so the total is scaled by 65536 and peaks
                // at 255 * 65536, which fits 32 bits; adding 32768 rounds the shift. Alpha is
                // interpolated like the colours, and the result replaces the background without
                // blending.
                const uint32_t top = r0[i + c] * (256 - wx) + r0[j + c] * wx;
                const uint32_t bottom = r1[i + c] * (256 - wx) + r1[j + c] * wx;
                out[size_t(x) * 4 + size_t(c)] = uint8_t((top * (256 - wy) + bottom * wy + 32768) >> 16);
            }
        }
    }
    return kHrOk;
}

}  // namespace velmor
