// The slide effects' directions: the rows their dialogs list, the code each stores, and
// the offset a code gives for the part of the picture still in view.
#pragma once

#include <cstdint>

namespace velmor {

class CVideoBuffer;

struct VFXSlideDirection {
    const char16_t* name;
    int32_t code;
};

inline constexpr int32_t kVFXSlideDirectionCount = 8;

// x is the fraction of the picture in view (0..1). A code outside 0..7 moves nothing.
void VFX_SlideOffset(int32_t code, float x, int32_t w, int32_t h, int32_t& dx, int32_t& dy);

// Slides the frame in place by the code's offset.
int VFX_SlideFrame(CVideoBuffer* frame, int32_t code, float x);

}  // namespace velmor
