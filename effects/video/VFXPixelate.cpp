/*
 * Makes blocks by shrinking an area of the picture and stretching it back. Transform first brings
 * the frame to a working size, Fraction looks up how much of the area the level removes, and
 * Reduce turns that into a smaller rectangle whose size sets the number of blocks. The lookup
 * table is shared by all instances, built once and only read afterwards.
 */
#include "effects/video/VFXPixelate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "shell/picture/PicSize.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {
namespace {

std::once_flag g_tableOnce;
std::array<float, CVFXPixelate::kTableSize> g_table;

void BuildTable()
{
    float x = 0.0f;
    for (float& entry : g_table) {
        entry = float(std::pow(x, 0.05f));
        x += 0.001001001f;
    }
    // The ends are pinned because x is a running float sum, which need not land exactly on 1 at
    // the last entry.
    g_table.front() = 0.0f;
    g_table.back() = 1.0f;
}

// Working pictures fit this square.
constexpr float kWorkingSide = 1000.0f;

}  // namespace

CVFXPixelate::CVFXPixelate() : CVFXFamily(u"Pixelate") { std::call_once(g_tableOnce, BuildTable); }

float CVFXPixelate::TableEntry(int32_t index)
{
    // A static call can come before any instance exists, so the constructor's build cannot be
    // relied on here.
    std::call_once(g_tableOnce, BuildTable);
    return g_table[size_t(std::clamp(index, 0, kTableSize - 1))];
}

// The low exponent makes the effect bite early: level 1 reads entry 10, about 0.79, and level 50
// reads entry 500, about 0.966. Level 100 gives index 1000, which TableEntry holds to 999.
float CVFXPixelate::Fraction(float level) { return TableEntry(int32_t(VFX_ClampLevel(level) * 0.01f * 1000.0f)); }

CRectV CVFXPixelate::Reduce(const CRectV& a, float f, const VFXPixelateParams& p)
{
    CRectV s = a;
    if (p.horizontal) {
        // Half of d comes off each side and an odd pixel off the right, so exactly d goes. A width
        // of 600 at 0.966 gives d 579: 289 from the left, 290 from the right, 21 left over. At
        // fraction 1 the edges meet and the next test restores one pixel.
        const int32_t d = int32_t(float(a.right - a.left) * f);
        s.left = a.left + d / 2;
        s.right = a.right - d / 2 - d % 2;
        if (s.right <= s.left) s.right += 1;
    }
    if (p.vertical) {
        const int32_t d = int32_t(float(a.bottom - a.top) * f);
        s.top = a.top + d / 2;
        s.bottom = a.bottom - d / 2 - d % 2;
        if (s.bottom <= s.top) s.bottom += 1;
    }
    return s;
}

int CVFXPixelate::Transform(CVideoBuffer* frame, float level, double)
{
    VFXPicture picture;
    if (!frame || !VFX_GetPicture(*frame, picture)) return 0;
    const VFXPixelateParams p = GetParamsRecord();
    const float f = Fraction(level);
    // The smaller ratio keeps the proportions: 1920 by 1080 scales by about 0.52 to 1000 by 562.5.
    // Small pictures are scaled up, so the block count follows the level and not the frame's
    // resolution.
    const float scale = std::min(kWorkingSide / float(picture.width), kWorkingSide / float(picture.height));
    PicSize size;
    size.floatWidth = float(picture.width) * scale;
    size.floatHeight = float(picture.height) * scale;
    PicSize_Normalise(size);
    CVideoBuffer* work = VFX_GetPooledFrame(size.width, size.height, frame->GetPixelFormat());
    if (!work) return 0;
    if (!work->ResizeFromBuffer(*frame)) {
        work->Release();
        return 0;
    }
    const int32_t ww = size.width, wh = size.height;
    // The right and bottom margins are truncated from the far edge, so a value of 1 lands exactly
    // on the working picture's edge.
    const CRectV area(int32_t(p.left * float(ww)), int32_t(p.top * float(wh)), ww - int32_t((1.0f - p.right) * float(ww)),
                      wh - int32_t((1.0f - p.bottom) * float(wh)));
    const CRectV reduced = Reduce(area, f, p);
    int result = 1;
    const bool differs = reduced.left != area.left || reduced.top != area.top || reduced.right != area.right ||
                         reduced.bottom != area.bottom;
    // Reduce widens an empty area to one pixel, which would count as a difference, so the area is
    // tested too. When nothing differs the frame is not written and is spared the trip through the
    // working size.
    if (differs && !area.IsEmpty() && !reduced.IsEmpty()) {
        const bool nearest = p.squarePixels != 0;
        CVideoBuffer* blocks = VFX_GetPooledFrame(reduced.Width(), reduced.Height(), frame->GetPixelFormat());
        if (!blocks) result = 0;
        else {
            const bool done = blocks->ResizeRect(nearest, area, *work, CRectV(0, 0, reduced.Width(), reduced.Height())) &&
                              work->ResizeRect(nearest, CRectV(0, 0, reduced.Width(), reduced.Height()), *blocks, area) &&
                              frame->ResizeFromBuffer(*work);
            result = done ? 1 : 0;
            blocks->Release();
        }
    }
    work->Release();
    return result;
}

int CVFXPixelate::SetDefaultEnvelope(CSpecEffect* effect)
{
    CSpecEnvelope* envelope = effect ? effect->GetEnvelope() : nullptr;
    if (!envelope) return 1;
    envelope->SetShape(kSpecPresetFlat, kSpecCurveLinear);  // no points, default 100
    // So fine a grid that nothing snaps: the default becomes 50 as it is.
    envelope->SnapValue(0, 50.0f, INT32_MAX);
    envelope->SetValueSteps(1000);
    return 1;
}

int CVFXPixelate::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Pixelation Level: %0.1f%%", double(level));
    return 1;
}

void CVFXPixelate::WriteRecord(CVFXBlob& blob, const VFXPixelateParams& r) const
{
    blob.PutWord(r.version);
    blob.PutInt(r.horizontal);
    blob.PutInt(r.vertical);
    blob.PutInt(r.squarePixels);
    blob.PutFloat(r.left);
    blob.PutFloat(r.top);
    blob.PutFloat(r.right);
    blob.PutFloat(r.bottom);
}

void CVFXPixelate::ReadRecord(CVFXBlob& blob, VFXPixelateParams& r) const
{
    // The order must match WriteRecord. The three flags need no limits because they are only
    // tested against zero.
    blob.GetWord(r.version);
    blob.GetInt(r.horizontal);
    blob.GetInt(r.vertical);
    blob.GetInt(r.squarePixels);
    blob.GetFloat(r.left);
    blob.GetFloat(r.top);
    blob.GetFloat(r.right);
    blob.GetFloat(r.bottom);
    // The area becomes pixel positions.
    const VFXPixelateParams defaults;
    r.left = VFX_Limit(r.left, 0.0f, 1.0f, defaults.left);
    r.top = VFX_Limit(r.top, 0.0f, 1.0f, defaults.top);
    r.right = VFX_Limit(r.right, 0.0f, 1.0f, defaults.right);
    r.bottom = VFX_Limit(r.bottom, 0.0f, 1.0f, defaults.bottom);
}

}  // namespace velmor
