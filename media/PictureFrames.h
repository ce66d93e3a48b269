// Pictures and pooled frames: a frame of a decoded picture, and a frame saved as a JPEG
// or BMP file. Any thread; each picture used by one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CPictureBitmap;
class CVideoBuffer;

// Frame index of the picture (clamped to its frames) as a pooled frame of its size with
// top-down rows: RGB32 with straight alpha when alpha is asked, else RGB24. Null for a
// picture without pixels or a frame that cannot be read.
CVideoBuffer* GIDX_LockBitmapFrame(int32_t frameIndex, CPictureBitmap& picture, bool alpha);

// Saves an RGB24 or RGB32 frame by the path's extension: "jpg" or "jpeg" (any case) as
// JPEG at the default quality, "bmp" or none as BMP. An RGB32 frame is saved flattened
// onto black; the caller's frame is left as it was. 1 when saved; 0 without writing
// anything for any other extension or format.
int GIDX_SaveImageFile(const CStr& path, const CVideoBuffer& frame);

}  // namespace velmor
