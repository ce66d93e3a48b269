/*
 * Lets transforms address packed RGB pixels from the top row and build their result outside the
 * caller's frame. A transform checks its frame with VFX_GetPicture, draws into a pooled frame and
 * can pass a matching one to VFX_TakeWorkFrame, which uses up the reference. A CExcptMemory from
 * the pool comes back as null, so callers test the pointer.
 */
#include "effects/video/VFXFrame.h"

#include <algorithm>
#include <climits>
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
    // A bottom-up plane starts with the picture's lowest row: at height 480 and pitch 2560, top
    // lies 479 × 2560 bytes in and step is -2560.
    picture.top = frame.IsTopDown() ? frame.GetPlane(0) : frame.GetPlane(0) + int64_t(picture.height - 1) * pitch;
    picture.step = frame.IsTopDown() ? pitch : -pitch;
    return true;
}

// NaN is tested first because std::clamp would pass it through.
float VFX_ClampLevel(float level) { return std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 100.0f); }

int32_t VFX_Round(float value)
{
    if (std::isnan(value)) return 0;
    const float r = std::nearbyint(value);
    // 2147483520 is the largest float below 2^31; casting a value beyond the int range would be
    // undefined, so both ends are caught before the cast.
    if (r >= 2147483520.0f) return INT32_MAX;
    if (r <= -2147483648.0f) return INT32_MIN;
    return int32_t(r);
}

float VFX_Limit(float value, float low, float high, float fallback)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

CVideoBuffer* VFX_GetPooledFrame(int32_t width, int32_t height, int32_t pixelFormat)
{
    if (width < 1 || height < 1) return nullptr;
    CVideoBuffer* frame = nullptr;
    try {
        frame = MemMgr_GetVideoBuffer(CPointV(width, height), pixelFormat);
    } catch (const CExcptMemory&) {
        return nullptr;
    }
    if (!frame) return nullptr;
    frame->ResetForReuse();
    if (!frame->GetPlane(0)) {
        frame->Release();
        return nullptr;
    }
    return frame;
}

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
    // Matching row order lets VFX_TakeWorkFrame copy plain memory rows when the planes cannot be
    // swapped.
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
