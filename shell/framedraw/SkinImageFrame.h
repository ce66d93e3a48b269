// Skin pictures as video frames, for the views that compose them with media.
#pragma once

#include <cstdint>

namespace velmor {

class CVideoBuffer;

// The picture as a pooled RGB32 frame (top row first, premultiplied alpha) with one
// reference for the caller; null when the picture failed to load. The picture is
// unloaded afterwards, so large ones are held only while they are copied.
CVideoBuffer* GIDX_GetImageFrame(int32_t index);

}  // namespace velmor
