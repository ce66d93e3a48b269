// The frame's reads from drawing devices: the skin's cached pictures and the video
// output's surface come to the frame through these.
#include "media/VideoBuffer.h"

#include "platform/draw/DrawDevice.h"
#include "platform/draw/DrawObjects.h"

namespace velmor {

bool CVideoBuffer::ReadDCBitmap(const DrawDevice* dc)
{
    if (!dc || GetPlaneCount() < 1 || !GetPlane(0)) return false;
    int32_t bits = GetBitsPerPixel();
    if (bits != 24 && bits != 32) return false;
    SetTopDown(true);
    int32_t rows = DrawBitmap_ReadRows(DrawDev_GetBitmap(dc), GetPlane(0), GetPitch(0), GetWidth(), GetHeight(), bits);
    return rows > 0;
}

bool CVideoBuffer::GrabFromDC(const DrawDevice* dc, const CPointV& at)
{
    if (!dc || GetWidth() <= 0 || GetHeight() <= 0) return false;
    DrawDevice* memory = DrawDev_CreateMemory();
    DrawBitmap* bitmap = DrawBitmap_Create(GetWidth(), GetHeight());
    bool ok = memory && bitmap;
    if (ok) {
        DrawBitmap* previous = DrawDev_SelectBitmap(memory, bitmap);
        ok = DrawDev_BitBlt(memory, 0, 0, GetWidth(), GetHeight(), dc, at.x, at.y) && ReadDCBitmap(memory);
        DrawDev_SelectBitmap(memory, previous);
    }
    if (bitmap) DrawObj_Delete(bitmap);
    if (memory) DrawDev_Delete(memory);
    return ok;
}

}  // namespace velmor
