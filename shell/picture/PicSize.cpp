/*
 * Derives usable picture sizes from requested float sizes and fits pictures into boxes. The
 * functions that set, fit or limit a size change the floats first and then pass through
 * PicSize_Normalise, which alone computes the integer sides from them. The only shared state is
 * the atomic mixer query, which PicSize_LimitToMixer reaches through PicSize_GetMixerFrameSize.
 */
#include "shell/picture/PicSize.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"

namespace velmor {
namespace {

std::atomic<PicSizeMixerQuery> g_mixerQuery{nullptr};

int32_t NormaliseSide(float value)
{
    // Far outside the range (or not a number) the side ends at a bound all the same;
    // limiting first keeps the conversion defined.
    double rounded = std::isnan(value) ? 0.0 : std::round(std::clamp(double(value), -1e9, 1e9));
    auto side = int32_t(rounded);
    // An odd side goes up by one: 640.5 rounds to 641 and becomes 642. Both bounds are even, so
    // the clamp below cannot make a side odd again.
    if (side % 2 != 0) side += 1;
    return std::clamp(side, kPicSizeMin, kPicSizeMax);
}

void Scale(PicSize& size, double factor)
{
    // An infinite or undefined factor leaves the floats as they were rather than spoiling both.
    if (!std::isfinite(factor)) return;
    size.floatWidth = float(size.floatWidth * factor);
    size.floatHeight = float(size.floatHeight * factor);
}

}  // namespace

PicSize& PicSize_Normalise(PicSize& size)
{
    size.width = NormaliseSide(size.floatWidth);
    size.height = NormaliseSide(size.floatHeight);
    return size;
}

void PicSize_SetFloat(PicSize& size, float width, float height)
{
    size.floatWidth = width;
    size.floatHeight = height;
    PicSize_Normalise(size);
}

void PicSize_SetInt(PicSize& size, const CPointV& intSize) { PicSize_SetFloat(size, float(intSize.x), float(intSize.y)); }

void PicSize_FitInto(PicSize& size, float boxWidth, float boxHeight)
{
    // The smaller ratio wins, so both sides fit: 1920 x 1080 into 640 x 640 gives 0.333 and 0.593,
    // and the result is 640 x 360. A side that is zero or negative skips the division and is only
    // normalised.
    if (size.floatWidth > 0.0f && size.floatHeight > 0.0f)
        Scale(size, std::min(double(boxWidth) / size.floatWidth, double(boxHeight) / size.floatHeight));
    PicSize_Normalise(size);
}

void PicSize_FitInto(PicSize& size, const CPointV& box) { PicSize_FitInto(size, float(box.x), float(box.y)); }

void PicSize_LimitToMixer(PicSize& size)
{
    const CPointV mixer = PicSize_GetMixerFrameSize();
    double area = double(size.floatWidth) * size.floatHeight;
    if (area > 0.0) {
        // The root turns the ratio of areas into a factor for each side: 1280 x 960 against 640 x
        // 480 has four times the area, so the factor is 0.5.
        double factor = std::sqrt(double(mixer.x) * mixer.y) / std::sqrt(area);
        if (factor < 1.0) Scale(size, factor);
    }
    PicSize_Normalise(size);
}

CPointV PicSize_GetIntSize(const PicSize& size) { return CPointV(size.width, size.height); }

bool PicSize_IsEqual(const PicSize& a, const PicSize& b) { return a.width == b.width && a.height == b.height; }

bool PicSize_IsDifferent(const PicSize& a, const PicSize& b) { return !PicSize_IsEqual(a, b); }

void PicSize_Copy(PicSize& to, const PicSize& from) { to = from; }

void PicSize_Clear(PicSize& size) { size = PicSize(); }

void PicSize_SwapFloats(PicSize& size) { std::swap(size.floatWidth, size.floatHeight); }

void PicSize_Serialize(CBinArchive& archive, PicSize& size)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteFloat(size.floatWidth);
        archive.WriteFloat(size.floatHeight);
    } else {
        size.floatWidth = archive.ReadFloat();
        size.floatHeight = archive.ReadFloat();
        PicSize_Normalise(size);
    }
    chunk.End();
}

void PicSize_SetMixerQuery(PicSizeMixerQuery query) { g_mixerQuery.store(query); }

CPointV PicSize_GetMixerFrameSize()
{
    // Loaded once, so the pointer tested is also the one called, even if another thread sets the
    // query in between.
    PicSizeMixerQuery query = g_mixerQuery.load();
    return query ? query() : CPointV(640, 480);
}

CRectV& GIDX_FitRect(const CRectV& box, CRectV& out, int32_t width, int32_t height, bool stretch, bool keepAspect)
{
    const int32_t W = box.Width(), H = box.Height();
    int32_t fitW = stretch ? W : std::min(W, width);
    int32_t fitH = stretch ? H : std::min(H, height);
    if (keepAspect && width > 0 && height > 0) {
        // The ratio and every conversion stay in float, truncating, as the sizes were
        // always computed.
        const float r = float(width) / float(height);
        const bool landscape = width > height;
        // The starting sides decide which one leads. A 1600 x 900 picture in a 200 x 500 box
        // starts as 200 x 500, the width leads and the height becomes 112.
        if (fitW < fitH) {
            if (landscape) {
                fitH = int32_t(float(fitW) / r);
            } else {
                fitW = int32_t(float(fitH) * r);
                // The width computed from the height can still exceed the box: 900 x 1200 in 300 x
                // 800 gives 600, so the width is set to 300 and the height to 400.
                if (fitW > W) {
                    fitW = W;
                    fitH = int32_t(float(W) / r);
                }
            }
        } else if (landscape) {
            fitH = int32_t(float(fitW) / r);
            if (fitH > H) {
                fitH = H;
                fitW = int32_t(float(H) * r);
            }
        } else {
            // No check is needed here: the ratio is at most 1 and fitH is not above fitW, so the
            // new width can only stay or shrink.
            fitW = int32_t(float(fitH) * r);
        }
    }
    // Truncation can bring a thin picture to nothing: 1000 x 1 in a 100 x 100 box gets a height of
    // 0.1, cut to 0 and raised to 1 here.
    if (fitW <= 0 && W >= 1) fitW = 1;
    if (fitH <= 0 && H >= 1) fitH = 1;
    // An odd remainder leaves its extra pixel on the right or at the bottom: 107 spare pixels put
    // 53 on the left.
    const int32_t left = box.left + std::max(0, W - fitW) / 2;
    const int32_t top = box.top + std::max(0, H - fitH) / 2;
    out = CRectV(left, top, left + fitW, top + fitH);
    return out;
}

}  // namespace velmor
