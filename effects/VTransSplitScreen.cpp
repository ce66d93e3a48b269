/*
 * Builds a still split of two frames inside frame A. Transform takes one copy of the record under
 * the lock, draws each frame into a half-size buffer of its own through PrepareHalf, and copies
 * both halves back over frame A. Loads and dialog edits pass through SetParamsRecord, which keeps
 * the border width in range.
 */
#include "effects/VTransSplitScreen.h"

#include <algorithm>
#include <cstring>

#include "effects/VideoFX.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "foundation/AppVersion.h"
#include "foundation/RefObject.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"
#include "shell/picture/PicSize.h"

namespace velmor {
namespace {

// Black over the whole half, the border along its edges, then the frame's visible picture
// scaled into the box inside the border.
void PrepareHalf(CVideoBuffer& half, CVideoBuffer& frame, const SplitScreenParams& params)
{
    // Black stays visible wherever the picture does not reach, and fills the half inside the
    // border on the early returns below.
    half.Clear(0);
    if (params.borderWidth >= 1) half.DrawFrameBorder(half.GetRect(), params.borderWidth, params.borderColour);
    CRectV box = half.GetRect();
    box.Deflate(params.borderWidth, params.borderWidth);
    const CRectV source = frame.GetVisibleRect();
    // A border of 100 leaves no room in a half 160 wide, which then shows no picture.
    if (box.Width() <= 0 || box.Height() <= 0 || source.Width() <= 0 || source.Height() <= 0) return;
    CRectV dest = box;
    if (params.preserveAspect) GIDX_FitRect(box, dest, source.Width(), source.Height(), false, true);
    if (dest.Width() <= 0 || dest.Height() <= 0) return;
    // The source rectangle was taken from the unconverted frame and is used on the converted one,
    // so both need the same geometry.
    CVideoBuffer* same = frame.ConvertTo(half.GetPixelFormat());
    if (!same) return;
    half.ResizeRect(false, source, *same, dest);
    same->Release();
}

}  // namespace

CVTransSplitScreen::CVTransSplitScreen() : CVTransBase(u"Split Screen") { m_params.version = GetAppVersion(); }

CWndCore* CVTransSplitScreen::CreateSettingsDialog(CWndCore* parent)
{
    return VideoTrans_CreateSettingsDialog(VideoTrans_GetRow(kVideoTransRowSplitScreen)->clsid, this, parent);
}

SplitScreenParams CVTransSplitScreen::GetParamsRecord() const
{
    CCritLock lock(m_lock);
    return m_params;
}

void CVTransSplitScreen::SetParamsRecord(const SplitScreenParams& params)
{
    CCritLock lock(m_lock);
    m_params = params;
    m_params.borderWidth = std::clamp(m_params.borderWidth, 0, 100);
}

int CVTransSplitScreen::SaveParams(CSpecEffect* effect)
{
    const SplitScreenParams params = GetParamsRecord();
    effect->SetParams(&params, sizeof params);
    return 1;
}

int CVTransSplitScreen::LoadParams(const CSpecEffect* effect)
{
    if (!effect || !effect->GetParams() || effect->GetParamsSize() <= 0) return 0;
    // Starting from the current record lets a short blob keep the rest: 20 bytes replace the
    // fields up to borderColour and leave preserveAspect as it was.
    SplitScreenParams params = GetParamsRecord();
    std::memcpy(&params, effect->GetParams(), std::min(sizeof params, size_t(effect->GetParamsSize())));
    SetParamsRecord(params);
    return 1;
}

CVideoBuffer* CVTransSplitScreen::Transform(CVideoBuffer* frameA, CVideoBuffer* frameB, double, double, double)
{
    if (!frameA || !frameB) return nullptr;
    const SplitScreenParams params = GetParamsRecord();
    const int32_t w = frameA->GetWidth(), h = frameA->GetHeight();
    // Whole division: a width of 721 gives two halves of 360, placed at 0 and 360.
    const CPointV halfSize = params.vertical ? CPointV(w / 2, h) : CPointV(w, h / 2);
    CVideoBuffer* first = nullptr;
    CVideoBuffer* second = nullptr;
    if (halfSize.x >= 1 && halfSize.y >= 1) {
        // A failed request leaves its pointer null; frame A then goes back unchanged, and a first
        // buffer already obtained is still released below.
        try {
            first = MemMgr_GetVideoBuffer(halfSize, frameA->GetPixelFormat());
            second = MemMgr_GetVideoBuffer(halfSize, frameA->GetPixelFormat());
        } catch (...) {
        }
    }
    if (first && second) {
        first->ResetForReuse();
        second->ResetForReuse();
        // Frame A is source and target at once, so both halves are finished before anything is
        // copied over it.
        PrepareHalf(*first, *frameA, params);
        PrepareHalf(*second, *frameB, params);
        frameA->CopyRect(first->GetRect(), CPointV(0, 0), *first);
        frameA->CopyRect(second->GetRect(), params.vertical ? CPointV(w / 2, 0) : CPointV(0, h / 2), *second);
    }
    RefPtr_Release(first);
    RefPtr_Release(second);
    frameA->AddRef();
    return frameA;
}

}  // namespace velmor
