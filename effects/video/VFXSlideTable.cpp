/*
 * Turns a direction code and a visible fraction into a pixel offset and applies it to a frame, for
 * sliding in either sense.
 */
#include "effects/video/VFXSlideTable.h"

#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"

namespace velmor {

void VFX_SlideOffset(int32_t code, float x, int32_t w, int32_t h, int32_t& dx, int32_t& dy)
{
    const int32_t cw = VFX_Round(float(w) * x), ch = VFX_Round(float(h) * x);
    // With w 800 and x 0.25, cw is 200, so left is -600 and right 600. Corner codes combine one
    // horizontal and one vertical shift.
    const int32_t left = cw - w, right = w - cw, up = ch - h, down = h - ch;
    dx = dy = 0;
    switch (code) {
    case 0: dx = left; dy = up; break;
    case 1: dx = left; break;
    case 2: dx = left; dy = down; break;
    case 3: dx = right; dy = up; break;
    case 4: dx = right; break;
    case 5: dx = right; dy = down; break;
    case 6: dy = up; break;
    case 7: dy = down; break;
    default: break;
    }
}

int VFX_SlideFrame(CVideoBuffer* frame, int32_t code, float x)
{
    if (!frame) return 0;
    int32_t dx, dy;
    VFX_SlideOffset(code, x, frame->GetWidth(), frame->GetHeight(), dx, dy);
    if (dx == 0 && dy == 0) return 1;
    return frame->Offset(dx, dy) ? 1 : 0;
}

}  // namespace velmor
