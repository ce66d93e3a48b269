// The video effects' shape masks, taken from the skin's pictures.
#pragma once

namespace velmor {

// Gives the video effects their shape masks from the skin's frames (at application start).
void GIDX_ConnectEffectShapes();

}  // namespace velmor
