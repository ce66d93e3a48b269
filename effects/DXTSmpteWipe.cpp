/*
 * Draws SMPTE wipes by comparing a threshold map with p, with an optional soft edge and border.
 * The setters check each value and store it in m_pending; ApplyChanges moves the whole set to
 * m_applied, which is what MakeMap and Draw read. MakeMap builds the map, the distance scale of
 * each pixel and a summary of each span, and keeps them until the layout or size changes. Draw
 * uses the summaries to copy spans that lie clear of the edge and works pixel by pixel on the
 * rest.
 */
#include "effects/DXTSmpteWipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/tables/SmpteWipeTable.h"
#include "media/VideoBuffer.h"

namespace velmor {
namespace {

HResult SetIn(int32_t& field, int32_t value, int32_t lo, int32_t hi)
{
    if (value < lo || value > hi) return kHrInvalidArg;
    field = value;
    return kHrOk;
}

HResult SetScale(double& field, double value)
{
    // NaN compares false with both bounds, so the range test alone would let it through.
    if (!std::isfinite(value) || value < 0.01 || value > 1.0) return kHrInvalidArg;
    field = value;
    return kHrOk;
}

// Mixes with weights out of 256, rounded: a = 200, b = 100 and wa = 64 give (12800 + 19200 + 128)
// >> 8 = 125. wa must lie within 0..256, or wb wraps around.
inline void Blend(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t wa)
{
    const uint32_t wb = 256 - wa;
    for (int32_t c = 0; c < 4; ++c) out[c] = uint8_t((a[c] * wa + b[c] * wb + 128) >> 8);
}

}  // namespace

HResult CDXTSmpteWipe::SetWipeNumber(int32_t code)
{
    if (!SmpteWipe_IsCode(code)) return kHrInvalidArg;
    m_pending.layout.code = code;
    return kHrOk;
}

HResult CDXTSmpteWipe::SetBorderWidth(int32_t pixels) { return SetIn(m_pending.borderWidth, pixels, 0, 20); }

HResult CDXTSmpteWipe::SetBorderColour(uint32_t rgb)
{
    if (rgb > 0x00FFFFFFu) return kHrInvalidArg;
    m_pending.borderColour = rgb;
    return kHrOk;
}

HResult CDXTSmpteWipe::SetBorderSoftness(int32_t softness) { return SetIn(m_pending.softness, softness, 0, 100); }
HResult CDXTSmpteWipe::SetOffsetX(int32_t pixels) { return SetIn(m_pending.layout.offsetX, pixels, -65536, 65536); }
HResult CDXTSmpteWipe::SetOffsetY(int32_t pixels) { return SetIn(m_pending.layout.offsetY, pixels, -65536, 65536); }
HResult CDXTSmpteWipe::SetReplicateX(int32_t count) { return SetIn(m_pending.layout.replicateX, count, 1, 10); }
HResult CDXTSmpteWipe::SetReplicateY(int32_t count) { return SetIn(m_pending.layout.replicateY, count, 1, 10); }
HResult CDXTSmpteWipe::SetScaleX(double scale) { return SetScale(m_pending.layout.scaleX, scale); }
HResult CDXTSmpteWipe::SetScaleY(double scale) { return SetScale(m_pending.layout.scaleY, scale); }

HResult CDXTSmpteWipe::ApplyChanges()
{
    const SmptePatternLayout& a = m_applied.layout;
    const SmptePatternLayout& b = m_pending.layout;
    // Border and softness are read each frame; only the layout needs a new map.
    if (a.code != b.code || a.offsetX != b.offsetX || a.offsetY != b.offsetY || a.replicateX != b.replicateX ||
        a.replicateY != b.replicateY || a.scaleX != b.scaleX || a.scaleY != b.scaleY)
        m_mapCurrent = false;
    // Has to follow the comparison: a refers to m_applied itself, so copying first would make both
    // layouts equal and keep an outdated map.
    m_applied = m_pending;
    return kHrOk;
}

bool CDXTSmpteWipe::MakeMap(int32_t width, int32_t height)
{
    if (m_mapCurrent && width == m_mapWidth && height == m_mapHeight) return true;
    // Cleared before the build, so that after a failure the next call tries again instead of using
    // a partial map.
    m_mapCurrent = false;
    if (!SmptePattern_Build(m_applied.layout, width, height, m_map)) return false;
    const size_t n = size_t(width) * size_t(height);
    m_reach.resize(n);
    // Rounds up to take in a short last span: a width of 130 makes three, of 64, 64 and 2 pixels.
    m_spansPerRow = (width + kSpan - 1) / kSpan;
    const size_t spans = size_t(m_spansPerRow) * size_t(height);
    // The starting values are the far ends of T's range, so the first pixel of a span replaces
    // them.
    m_spanMin.assign(spans, 1.0f);
    m_spanMax.assign(spans, 0.0f);
    m_spanReach.assign(spans, 1e9f);
    auto at = [&](int32_t x, int32_t y) { return m_map[size_t(y) * size_t(width) + size_t(x)]; };
    for (int32_t y = 0; y < height; ++y) {
        const int32_t y0 = std::max(y - 1, 0), y1 = std::min(y + 1, height - 1);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t x0 = std::max(x - 1, 0), x1 = std::min(x + 1, width - 1);
            // The slope is taken between the neighbours on either side, or from the pixel itself
            // at the picture's border, hence the division by 2 or 1. A picture one pixel wide has
            // no slope across.
            const double gx = x1 > x0 ? (at(x1, y) - at(x0, y)) / double(x1 - x0) : 0.0;
            const double gy = y1 > y0 ? (at(x, y1) - at(x, y0)) / double(y1 - y0) : 0.0;
            const double slope = std::hypot(gx, gy);
            // The reciprocal turns a difference in T into pixels: a slope of 0.005 per pixel gives
            // a reach of 200. Flat areas get a huge reach, so a T clearly above the edge counts as
            // far away there.
            const float reach = slope > 1e-9 ? float(1.0 / slope) : 1e9f;
            const float t = at(x, y);
            m_reach[size_t(y) * size_t(width) + size_t(x)] = reach;
            const size_t span = size_t(y) * size_t(m_spansPerRow) + size_t(x / kSpan);
            m_spanMin[span] = std::min(m_spanMin[span], t);
            m_spanMax[span] = std::max(m_spanMax[span], t);
            m_spanReach[span] = std::min(m_spanReach[span], reach);
        }
    }
    m_mapWidth = width;
    m_mapHeight = height;
    m_mapCurrent = true;
    return true;
}

const std::vector<float>& CDXTSmpteWipe::GetMap(int32_t width, int32_t height)
{
    // An empty map reports the failure. The reference returned is to the member, so a later
    // rebuild changes what the caller sees.
    if (!MakeMap(width, height)) m_map.clear();
    return m_map;
}

HResult CDXTSmpteWipe::Draw(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, double p)
{
    const int32_t w = output.GetWidth(), h = output.GetHeight();
    if (!MakeMap(w, h)) return kHrInvalidArg;
    const double s = m_applied.softness / 500.0;
    // Full A for T <= lo, full B for T >= hi; the edge halfway.
    const double hi = p * (1 + s), lo = hi - s, edge = hi - s / 2;
    const float border = float(m_applied.borderWidth);
    const uint32_t rgb = m_applied.borderColour;
    // Lowest byte first: blue, green, red, then full alpha.
    const uint8_t paint[4] = {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0xFF};
    const bool soft = s > 0;
    const float fp = float(p), flo = float(lo), fhi = float(hi), fedge = float(edge);
    const float perUnit = soft ? float(256 / s) : 0.0f;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = DXTPicture_Row(output, y);
        const uint8_t* a = DXTPicture_Row(input1, y);
        const uint8_t* b = DXTPicture_Row(input0, y);
        const float* map = m_map.data() + size_t(y) * size_t(w);
        const float* reach = m_reach.data() + size_t(y) * size_t(w);
        for (int32_t span = 0; span < m_spansPerRow; ++span) {
            const int32_t x0 = span * kSpan, x1 = std::min(x0 + kSpan, w);
            const size_t at = size_t(y) * size_t(m_spansPerRow) + size_t(span), i0 = size_t(x0) * 4;
            const float spanMin = m_spanMin[at], spanMax = m_spanMax[at];
            // Uses the same comparisons as the pixel loop, strict only for a hard edge, so a
            // copied span matches what that loop would draw.
            if (soft ? spanMax <= flo : spanMax < fp) {
                if (out != a) std::memcpy(out + i0, a + i0, size_t(x1 - x0) * 4);
                continue;
            }
            // The least T and the least reach together give a distance no pixel of the span falls
            // below; if even that clears the border, the span is plain B.
            if (spanMin >= fhi && (border <= 0 || (spanMin - fedge) * m_spanReach[at] >= border)) {
                if (out != b) std::memcpy(out + i0, b + i0, size_t(x1 - x0) * 4);
                continue;
            }
            for (int32_t x = x0; x < x1; ++x) {
                const float t = map[x];
                uint32_t wa;
                if (!soft) wa = t < fp ? 256 : 0;
                else if (t <= flo) wa = 256;
                else if (t >= fhi) wa = 0;
                else wa = uint32_t((fhi - t) * perUnit + 0.5f);
                const size_t i = size_t(x) * 4;
                if (wa == 256) {
                    std::memcpy(out + i, a + i, 4);
                    continue;
                }
                // For a border of 3, a T that is 0.01 past the edge is painted at reach 200 (2
                // pixels) but not at reach 400 (4 pixels). In a soft edge the paint takes B's
                // place in the blend.
                const bool inBorder = border > 0 && t >= fedge && (t - fedge) * reach[x] < border;
                const uint8_t* other = inBorder ? paint : b + i;
                if (wa == 0) std::memcpy(out + i, other, 4);
                else Blend(out + i, a + i, other, wa);
            }
        }
    }
    return kHrOk;
}

}  // namespace velmor
