// Frame helpers of the video effect transforms: the picture of a packed RGB frame seen
// top row first whatever its row order in memory, the pooled working frame a result is
// built in, and the hand-over of that result to the caller's frame.
#pragma once

#include <cstdint>

namespace velmor {

class CVideoBuffer;

// Rows of an RGB24 or RGB32 frame from the picture's top row: step is negative for a
// bottom-up frame.
struct VFXPicture {
    uint8_t* top = nullptr;
    int32_t step = 0;
    int32_t channels = 0;  // 3 or 4
    int32_t width = 0;
    int32_t height = 0;
};

// False (picture empty) for other formats or a frame without pixels.
bool VFX_GetPicture(const CVideoBuffer& frame, VFXPicture& picture);

// The level a transform works with: 0..100, 0 for a value that is not a number.
float VFX_ClampLevel(float level);

// Rounded to the nearest integer (ties to even), saturated to the int range; 0 for NaN.
int32_t VFX_Round(float value);

// A stored float limited to low..high; one that is not finite takes fallback.
float VFX_Limit(float value, float low, float high, float fallback);

// A pooled frame of the given size and format, not cleared; null when the pool cannot
// give one.
CVideoBuffer* VFX_GetPooledFrame(int32_t width, int32_t height, int32_t pixelFormat);

// A pooled frame of the frame's size, format and row order, cleared to transparent black;
// null when the pool cannot give one.
CVideoBuffer* VFX_GetWorkFrame(const CVideoBuffer& frame);

// The frame takes the working frame's pixels: their planes are exchanged (copied back
// for a frame over caller planes), and the working frame, now holding the old pixels,
// goes back to the pool.
void VFX_TakeWorkFrame(CVideoBuffer& frame, CVideoBuffer* work);

}  // namespace velmor
