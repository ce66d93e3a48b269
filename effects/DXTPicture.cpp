/*
 * Wraps transforms that compute a whole picture at once. Execute refuses frames that do not match,
 * copies an input unchanged at either end of the progress, and otherwise hands over to Draw, while
 * DXTPicture_Row hides the storage order from its callers.
 */
#include "effects/DXTPicture.h"

#include <cstring>
#include <new>

#include "media/VideoBuffer.h"

namespace velmor {

bool DXTPicture_Fits(const CVideoBuffer& input0, const CVideoBuffer& input1, const CVideoBuffer& output)
{
    const int32_t w = output.GetWidth(), h = output.GetHeight();
    // Besides format and size this requires a plane 0 in each frame, because DXTPicture_Row adds
    // its offset without checking for null.
    return input0.IsRGB32() && input1.IsRGB32() && output.IsRGB32() && input0.GetWidth() == w &&
           input0.GetHeight() == h && input1.GetWidth() == w && input1.GetHeight() == h && w >= 1 && h >= 1 &&
           input0.GetPlane(0) && input1.GetPlane(0) && output.GetPlane(0);
}

uint8_t* DXTPicture_Row(const CVideoBuffer& frame, int32_t y)
{
    const int32_t row = frame.IsTopDown() ? y : frame.GetHeight() - 1 - y;
    return frame.GetPlane(0) + size_t(row) * size_t(frame.GetPitch(0));
}

void DXTPicture_Copy(const CVideoBuffer& source, CVideoBuffer& output)
{
    const size_t rowBytes = size_t(output.GetWidth()) * 4;
    for (int32_t y = 0; y < output.GetHeight(); ++y)
        std::memcpy(DXTPicture_Row(output, y), DXTPicture_Row(source, y), rowBytes);
}

HResult CDXTPicture::Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output,
                             float progress, float)
{
    if (!DXTPicture_Fits(input0, input1, output)) return kHrInvalidArg;
    // Written as a negated comparison so that NaN enters too; it then fails progress >= 1 and
    // selects input0.
    if (!(progress > 0) || progress >= 1) {
        DXTPicture_Copy(progress >= 1 ? input1 : input0, output);
        return kHrOk;
    }
    // Only a failed allocation in Draw becomes a result code; other exceptions pass through to the
    // caller.
    try {
        return Draw(input0, input1, output, double(progress));
    } catch (const std::bad_alloc&) {
        return kHrOutOfMemory;
    }
}

}  // namespace velmor
