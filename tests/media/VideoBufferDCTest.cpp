/*
 * Paints a memory device through the drawing layer and checks that RGB32 frames read back the same
 * pixels, from the whole bitmap or from an offset. Device owns the drawing objects until the test
 * ends, while the frames are released by hand. A null device and a planar frame must be refused.
 */
#include <gtest/gtest.h>

#include <memory>

#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/draw/DrawDevice.h"
#include "platform/draw/DrawObjects.h"

using namespace velmor;

namespace {

struct Device {
    DrawDevice* dc = DrawDev_CreateMemory();
    DrawBitmap* bitmap;
    DrawBitmap* previous;
    // Members initialise in the order they are declared, so dc and bitmap exist by the time
    // previous selects one into the other.
    Device(int w, int h) : bitmap(DrawBitmap_Create(w, h)), previous(DrawDev_SelectBitmap(dc, bitmap)) {}
    ~Device()
    {
        // The bitmap leaves the device before it is deleted, and the device goes last because the
        // selection needs it.
        DrawDev_SelectBitmap(dc, previous);
        DrawObj_Delete(bitmap);
        DrawDev_Delete(dc);
    }
    void Fill(int l, int t, int r, int b, DrawColour colour)
    {
        DrawDev_SetBkColour(dc, colour);
        DrawDev_FillOpaque(dc, DrawRect{l, t, r, b});
    }
};

}  // namespace

TEST(VideoBufferDC, ReadsAndGrabsTheDevicesBitmap)
{
    Device dev(8, 6);
    dev.Fill(0, 0, 8, 6, 0x0000FF);  // red as a COLORREF (0x00BBGGRR)
    dev.Fill(4, 3, 8, 6, 0xFF0000);  // a blue lower-right quarter

    CVideoBuffer* frame = MemMgr_GetVideoBuffer(CPointV(8, 6), kPixelRgb32);
    ASSERT_NE(frame, nullptr);
    // Starts bottom-up, so the check below proves that the read itself sets the row order.
    frame->SetTopDown(false);
    ASSERT_TRUE(frame->ReadDCBitmap(dev.dc));
    EXPECT_TRUE(frame->IsTopDown());
    auto px = [&](CVideoBuffer* f, int x, int y) { return f->GetPlane(0) + y * f->GetPitch(0) + x * 4; };
    EXPECT_EQ(px(frame, 0, 0)[2], 255);  // B, G, R: red at the top left
    EXPECT_EQ(px(frame, 0, 0)[0], 0);
    EXPECT_EQ(px(frame, 7, 5)[0], 255);  // blue at the bottom right
    EXPECT_EQ(px(frame, 7, 5)[2], 0);
    frame->Release();

    CVideoBuffer* part = MemMgr_GetVideoBuffer(CPointV(4, 3), kPixelRgb32);
    ASSERT_TRUE(part->GrabFromDC(dev.dc, CPointV(4, 3)));  // exactly the blue quarter
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(px(part, x, y)[0], 255) << x << "," << y;
    EXPECT_FALSE(part->ReadDCBitmap(nullptr));
    part->Release();

    CVideoBuffer* yuv = MemMgr_GetVideoBuffer(CPointV(8, 6), kPixelYuv420);
    EXPECT_FALSE(yuv->ReadDCBitmap(dev.dc));  // only 24- and 32-bit frames read a bitmap
    yuv->Release();
}
