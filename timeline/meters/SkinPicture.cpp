/*
 * Draws a skin picture unscaled in the middle of a rectangle, under the image lock.
 */
#include "timeline/meters/SkinPicture.h"

#include "foundation/CritSection.h"
#include "shell/skin/PictureDraw.h"
#include "shell/skin/SkinGraphics.h"

namespace velmor {

int SkinPicture_DrawCentred(CDrawDC& dc, const CRectV& rect, int32_t image)
{
    CCritSection* section = GIDX_GetImageLock();
    if (!section) return 0;
    CCritLock lock(*section);  // the picture stays while it is drawn
    SkinImage* entry = GIDX_GetImage(image, false);
    if (entry->failed || !entry->picture) return 0;
    const int32_t w = entry->picture->GetWidth(), h = entry->picture->GetHeight();
    // A picture 30 wide in a rectangle 100 wide starts 35 in; a larger one gets a negative offset
    // and overhangs both sides.
    const CRectV dest = CRectV::FromXYWH(rect.left + (rect.Width() - w) / 2, rect.top + (rect.Height() - h) / 2, w, h);
    GIDX_DrawImageAlpha(*entry->picture, dc, CRectV(0, 0, w, h), dest, true);
    return 1;
}

}  // namespace velmor
