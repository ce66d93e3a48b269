/*
 * Plugs the skin's image frame function into the video effects as their shape source.
 */
#include "shell/EffectShapes.h"

#include "effects/video/VFXBorders.h"
#include "shell/framedraw/SkinImageFrame.h"

namespace velmor {

void GIDX_ConnectEffectShapes() { VFX_SetShapeFrameSource(&GIDX_GetImageFrame); }

}  // namespace velmor
