/*
 * Copies a skin picture into a pooled video frame by way of its cached device context, then has
 * the skin unload the picture.
 */
#include "shell/framedraw/SkinImageFrame.h"

#include "foundation/CritSection.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "shell/skin/SkinGraphics.h"

namespace velmor {

CVideoBuffer* GIDX_GetImageFrame(int32_t index)
{
    CCritSection* section = GIDX_GetImageLock();
    if (!section) return nullptr;
    // Held until the return, so that loading, copying and unloading the entry form one step under
    // the image lock.
    CCritLock lock(*section);
    SkinImage* entry = GIDX_GetImage(index, true);
    if (entry->failed) return nullptr;
    CVideoBuffer* frame = nullptr;
    if (entry->cached) {
        CPointV size(entry->picture->GetWidth(), entry->picture->GetHeight());
        frame = MemMgr_GetVideoBuffer(size, kPixelRgb32);
        frame->ReadDCBitmap(entry->cached->GetDC());
    }
    GIDX_UnloadImage(index);
    return frame;
}

}  // namespace velmor
