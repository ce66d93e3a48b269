// GIDX_DrawVideoFrame: a video frame drawn into a box of a device context, fitted,
// optionally doubled, zoomed and framed by a line in skin colour 249, on black. Any
// thread, with a context that thread alone uses.
#pragma once

#include <cstdint>

#include "toolkit/draw/DrawDC.h"

namespace velmor {

class CVideoBuffer;

struct VideoFrameDraw {
    CDrawDC* dc = nullptr;
    CRectV box;
    CVideoBuffer* frame = nullptr;
    bool doubleSize = false;
    bool stretch = false;
    bool keepAspect = true;
    bool frameLine = false;
    CRectV* outRect = nullptr;  // receives where the picture landed, when given
    float zoom = 1.0f;
    CPointV panPoint;  // the point PanZoom magnifies about
};

// The box is filled black and the frame drawn at its fitted place; a frame that cannot
// be converted leaves the box black. The caller's frame is never changed. 1.
int GIDX_DrawVideoFrame(const VideoFrameDraw& draw);

}  // namespace velmor
