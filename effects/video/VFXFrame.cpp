#include "effects/video/VFXFrame.h"

#include <algorithm>
#include <cmath>

#include "foundation/Exceptions.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "qirn/QirnImage.h"

namespace velmor {

bool VFX_GetPicture(const CVideoBuffer& frame, VFXPicture& picture)
{
    picture = VFXPicture{};
    const int32_t format = frame.GetPixelFormat();
    if ((format != kPixelRgb24 && format != kPixelRgb32) || frame.GetPlaneCount() != 1 || !frame.GetPlane(0) ||
        frame.GetWidth() < 1 || frame.GetHeight() < 1)
        return false;
    const int32_t pitch = frame.GetPitch(0);
    picture.channels = format == kPixelRgb32 ? 4 : 3;
    picture.width = frame.GetWidth();
    picture.height = frame.GetHeight();
    picture.top = frame.IsTopDown() ? frame.GetPlane(0) : frame.GetPlane(0) + int64_t(picture.height - 1) * pitch;
    picture.step = frame.IsTopDown() ? pitch : -pitch;
    return true;
}

float VFX_ClampLevel(float level) { return std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 100.0f); }

CVideoBuffer* VFX_GetWorkFrame(const CVideoBuffer& frame)
{
    CVideoBuffer* work = nullptr;
    try {
        work = MemMgr_GetVideoBuffer(frame.GetSize(), frame.GetPixelFormat());
    } catch (const CExcptMemory&) {
        return nullptr;
    }
    if (!work) return nullptr;
    work->ResetForReuse();
    if (!work->GetPlane(0) || !work->Clear(0)) {
        work->Release();
        return nullptr;
    }
    work->SetTopDown(frame.IsTopDown());
    return work;
}

void VFX_TakeWorkFrame(CVideoBuffer& frame, CVideoBuffer* work)
{
    if (!work) return;
    if (!frame.SwapPlanes(*work)) {
        // Same layout, so the rows copy one for one in memory order.
        const int32_t bytes = frame.GetPixelFormat() == kPixelRgb32 ? 4 : 3;
        Qirn_ImageCopy(work->GetPlane(0), work->GetPitch(0), frame.GetPlane(0), frame.GetPitch(0),
                       QirnSize{frame.GetWidth(), frame.GetHeight()}, bytes);
    }
    work->Release();
}

}  // namespace velmor
