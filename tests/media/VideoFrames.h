// Frames for the video buffer tests: owned by a unique_ptr that releases them, and their
// pixels addressed from the top row down.
#pragma once

#include <cstdint>
#include <memory>

#include "media/MemMgr.h"
#include "media/VideoBuffer.h"

namespace velmor {

struct ReleaseFrame {
    void operator()(CVideoBuffer* f) const { f->Release(); }
};
using Frame = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

inline Frame NewFrame(int32_t w, int32_t h, int32_t format)
{
    return Frame(MemMgr_GetVideoBuffer(CPointV(w, h), format));
}

// Pixel (x, y) of the picture, row 0 at the top whatever the row order.
inline uint8_t* PixelAt(const CVideoBuffer& f, int32_t x, int32_t y)
{
    int32_t row = f.IsTopDown() ? y : f.GetHeight() - 1 - y;
    return f.GetPlane(0) + int64_t(row) * f.GetPitch(0) + int64_t(x) * f.GetBitsPerPixel() / 8;
}

}  // namespace velmor
