// PicSize: a picture's requested size and the usable size derived from it (even, within
// 2..20000), and GIDX_FitRect, which fits a picture into a box. Stateless; any thread.
#pragma once

#include <cstdint>

#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CBinArchive;

inline constexpr int32_t kPicSizeMin = 2;
inline constexpr int32_t kPicSizeMax = 20000;

struct PicSize {
    float floatWidth = 0.0f;  // requested, any value
    float floatHeight = 0.0f;
    int32_t width = 0;  // usable: even and within 2..20000 once any setter ran
    int32_t height = 0;
};

// Each side: the float rounded half away from zero, plus 1 when odd, clamped to
// 2..20000. The floats stay.
PicSize& PicSize_Normalise(PicSize& size);
void PicSize_SetFloat(PicSize& size, float width, float height);
void PicSize_SetInt(PicSize& size, const CPointV& intSize);
// Scales the floats to touch the box (growing or shrinking, aspect kept), then
// normalises.
void PicSize_FitInto(PicSize& size, float boxWidth, float boxHeight);
void PicSize_FitInto(PicSize& size, const CPointV& box);
// Shrinks the floats so that the area is at most the mixer frame's (aspect kept), then
// normalises.
void PicSize_LimitToMixer(PicSize& size);
CPointV PicSize_GetIntSize(const PicSize& size);
// These compare the usable sizes only.
bool PicSize_IsEqual(const PicSize& a, const PicSize& b);
bool PicSize_IsDifferent(const PicSize& a, const PicSize& b);
void PicSize_Copy(PicSize& to, const PicSize& from);
void PicSize_Clear(PicSize& size);
// Exchanges the floats; the usable size stays.
void PicSize_SwapFloats(PicSize& size);
// One versioned chunk with the two floats; loading normalises. The archive's file
// errors pass through (7 for a short read, 8 for a short write).
void PicSize_Serialize(CBinArchive& archive, PicSize& size);

// The mixer frame size; until one is connected at start it is level 1's 640 × 480.
using PicSizeMixerQuery = CPointV (*)();
void PicSize_SetMixerQuery(PicSizeMixerQuery query);
// The mixer frame size the connected query gives, else 640 × 480: the working frame size
// for code that does not link the options.
CPointV PicSize_GetMixerFrameSize();

// Fits a picture of width × height into the box: never enlarged unless stretched, the
// aspect kept when asked (float ratio, truncated), at least 1 pixel on an axis where the
// box has one, centred. Returns out.
CRectV& GIDX_FitRect(const CRectV& box, CRectV& out, int32_t width, int32_t height, bool stretch, bool keepAspect);

}  // namespace velmor
