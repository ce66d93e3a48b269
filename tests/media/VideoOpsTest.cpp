/*
 * Exercises the in-place and copying operations of CVideoBuffer on small frames, and two rectangle
 * helpers on plain numbers. Frames come either as numbered pixels, which show where each one
 * moved, or as seeded noise, which shows whether bytes changed. A test usually clones or derives
 * its reference first, runs the operation and compares through PixelAt, so expectations are in
 * picture coordinates and hold for both row orders. Frame owns one reference; where a method hands
 * back its own object, the test releases that extra reference by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "VideoFrames.h"
#include "media/FrameGeometry.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"

using namespace velmor;

namespace {

// Every pixel names itself: B = 10 × y + x, G = 100 + B, R = 200 - B, alpha 255.
Frame Identified(int32_t w, int32_t h, int32_t format, bool topDown)
{
    Frame f = NewFrame(w, h, format);
    // PixelAt chooses the stored row by this flag, so it has to be set before the loop writes the
    // picture.
    f->SetTopDown(topDown);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = PixelAt(*f, x, y);
            // Ids stay distinct only up to 10 columns and a largest id of 255; the biggest picture
            // used here, 8 by 8, ends at 77.
            auto id = uint8_t(10 * y + x);
            p[0] = id, p[1] = uint8_t(100 + id), p[2] = uint8_t(200 - id);
            // An RGB24 pixel has three bytes, so p[3] would already be the next pixel's blue, or
            // lie past the row's last pixel.
            if (format == kPixelRgb32) p[3] = 255;
        }
    return f;
}

uint8_t IdAt(const CVideoBuffer& f, int32_t x, int32_t y) { return PixelAt(f, x, y)[0]; }

// The whole plane is filled, row padding included. A fixed seed gives the same bytes on every run.
Frame Random(int32_t w, int32_t h, int32_t format, uint32_t seed)
{
    Frame f = NewFrame(w, h, format);
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < f->GetPlaneSize(0); ++i) f->GetPlane(0)[i] = uint8_t(rng());
    return f;
}

// Rows are compared from the top of the picture and only over their pixels, so frames that differ
// in row order or padding can still be equal. The pixel size is taken from a alone: both frames
// must have the same format.
bool SamePixels(const CVideoBuffer& a, const CVideoBuffer& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    int32_t bytes = a.GetBitsPerPixel() / 8;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(PixelAt(a, 0, y), PixelAt(b, 0, y), size_t(a.GetWidth() * bytes)) != 0) return false;
    return true;
}

class VideoOps : public ::testing::Test {
protected:
    // Runs after the test body, when its local Frames have already released their buffers.
    void TearDown() override { MemMgr_FreeAll(); }
};

}  // namespace

TEST_F(VideoOps, OpacityAndBrightnessScaleTheirChannels)
{
    Frame f = Random(8, 4, kPixelRgb32, 1);
    Frame before(f->Clone());
    ASSERT_TRUE(f->SetOpacity(100));
    // A factor of 1.00005 would lift even 255 by only about 0.013, so no byte may change.
    ASSERT_TRUE(f->SetBrightness(100.005));
    EXPECT_TRUE(SamePixels(*f, *before));

    ASSERT_TRUE(f->SetOpacity(50));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t* now = PixelAt(*f, x, y);
            const uint8_t* was = PixelAt(*before, x, y);
            EXPECT_EQ(std::memcmp(now, was, 3), 0);
            // The tolerance accepts either rounding of an odd alpha: 255 / 2 is 127.5, and both
            // 127 and 128 pass.
            EXPECT_NEAR(now[3], was[3] / 2.0, 0.5);
        }

    // Brightness has a ceiling of 200. Without it, a byte of 100 would become 255 at 300 percent
    // but 200 at 200 percent, and the two clones would differ.
    Frame a(before->Clone()), b(before->Clone());
    ASSERT_TRUE(a->SetBrightness(300));
    ASSERT_TRUE(b->SetBrightness(200));
    EXPECT_TRUE(SamePixels(*a, *b));
    ASSERT_TRUE(a->SetLevel(50, false));  // brightness: halves the colours, alpha stays
    EXPECT_NEAR(PixelAt(*a, 1, 1)[0], PixelAt(*b, 1, 1)[0] / 2.0, 0.5);
    EXPECT_EQ(PixelAt(*a, 1, 1)[3], PixelAt(*before, 1, 1)[3]);

    Frame rgb24 = Random(4, 4, kPixelRgb24, 2);
    // Without an alpha byte there is no opacity to scale, so the call fails, while brightness
    // still works on the colours.
    EXPECT_FALSE(rgb24->SetOpacity(50));
    EXPECT_TRUE(rgb24->SetBrightness(0));
    EXPECT_EQ(PixelAt(*rgb24, 3, 3)[2], 0);
}

TEST_F(VideoOps, OrientationCodesTurnA4x2Picture)
{
    for (bool topDown : {true, false}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        Frame f = Identified(4, 2, kPixelRgb32, topDown);
        // With nothing to turn, the frame itself comes back with a reference added; the Release
        // below gives up that one and leaves f's own.
        CVideoBuffer* same = f->GetOrientedRGB32(kOrientNone);
        EXPECT_EQ(same, f.get());
        same->Release();

        Frame half(f->GetOrientedRGB32(kOrientHalfTurn));
        Frame clockwise(f->GetOrientedRGB32(kOrientQuarterClockwise));
        Frame anticlockwise(f->GetOrientedRGB32(kOrientQuarterAnticlockwise));
        ASSERT_TRUE(half && clockwise && anticlockwise);
        EXPECT_EQ(half->GetWidth(), 4);
        EXPECT_EQ(clockwise->GetWidth(), 2);
        EXPECT_EQ(clockwise->GetHeight(), 4);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(IdAt(*half, x, y), IdAt(*f, 3 - x, 1 - y));
        // For the top-left output pixel, clockwise reads source (0, 1), id 10, and anticlockwise
        // reads (3, 0), id 3.
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 2; ++c) {
                EXPECT_EQ(IdAt(*clockwise, c, r), IdAt(*f, r, 1 - c));  // the left column becomes the top row
                EXPECT_EQ(IdAt(*anticlockwise, c, r), IdAt(*f, 3 - r, c));
            }
        EXPECT_EQ(PixelAt(*half, 0, 0)[3], 255);
    }
    // RGB24 is turned without a change of format; the planar frame below does come back as RGB32.
    Frame rgb24 = Identified(4, 2, kPixelRgb24, true);
    Frame turned(rgb24->GetOrientedRGB32(kOrientQuarterClockwise));
    EXPECT_EQ(turned->GetPixelFormat(), kPixelRgb24);
    Frame planar = NewFrame(4, 2, kPixelYuv420);
    Frame converted(planar->GetOrientedRGB32(kOrientHalfTurn));
    EXPECT_TRUE(converted->IsRGB32());
}

TEST_F(VideoOps, RotationTurnsClockwiseAboutTheCentre)
{
    Frame f = Identified(4, 4, kPixelRgb32, true);
    // Taken before Rotate, which overwrites f. The picture is square, so a quarter turn keeps its
    // size and the two can be compared.
    Frame quarter(f->GetOrientedRGB32(kOrientQuarterClockwise));
    ASSERT_TRUE(f->Rotate(90));
    EXPECT_TRUE(SamePixels(*f, *quarter));

    // So small an angle returns the same frame, and the count of 2 is f's reference plus this one.
    CVideoBuffer* same = f->RotateCenter(0.00005);
    EXPECT_EQ(same, f.get());
    EXPECT_EQ(f->GetRefCount(), 2);
    same->Release();

    // A small turn leaves the corners uncovered: transparent black.
    Frame big = NewFrame(32, 32, kPixelRgb32);
    big->Fill(0xFFFFFF, 255);
    // The centre of pixel (0, 0) lies 15.5 left of and above the middle. Turned by 30 degrees, one
    // coordinate becomes 15.5 × (0.866 + 0.5), about 21.2, beyond the half width of 16.
    Frame turned(big->RotateCenter(30));
    EXPECT_EQ(PixelAt(*turned, 0, 0)[3], 0);
    EXPECT_EQ(PixelAt(*turned, 16, 16)[0], 255);
    EXPECT_EQ(PixelAt(*turned, 16, 16)[3], 255);
}

TEST_F(VideoOps, CopyWithBorderCentresTheSource)
{
    Frame source = NewFrame(640, 360, kPixelRgb32);
    source->Fill(0x00FF00, 200);
    Frame target = NewFrame(640, 480, kPixelRgb32);
    // The second pass reuses the target, so the transparent border of the first must be
    // overwritten with opaque black.
    for (bool transparent : {true, false}) {
        ASSERT_TRUE(target->CopyWithBorder(transparent, *source));
        EXPECT_EQ(target->GetVisibleWidth(), 640);
        EXPECT_EQ(target->GetVisibleHeight(), 360);
        const uint8_t border = transparent ? 0 : 255;
        // The bars are (480 - 360) / 2 = 60 rows each, so the picture fills rows 60 to 419; 59 and
        // 420 are the border rows touching it.
        for (int32_t y : {0, 59, 420, 479}) {
            EXPECT_EQ(PixelAt(*target, 320, y)[1], 0) << y;
            EXPECT_EQ(PixelAt(*target, 320, y)[3], border) << y;
        }
        for (int32_t y : {60, 419}) {
            EXPECT_EQ(PixelAt(*target, 0, y)[1], 255) << y;
            EXPECT_EQ(PixelAt(*target, 639, y)[3], 200) << y;
        }
    }
    Frame same = NewFrame(640, 480, kPixelRgb32);
    ASSERT_TRUE(target->CopyWithBorder(true, *same));
    EXPECT_EQ(target->GetVisibleHeight(), 480);
    Frame larger = NewFrame(700, 480, kPixelRgb32);
    EXPECT_FALSE(target->CopyWithBorder(true, *larger));
}

TEST_F(VideoOps, OffsetMovesThePictureOverTransparentBlack)
{
    Frame f = Identified(4, 3, kPixelRgb32, false);
    Frame before(f->Clone());
    ASSERT_TRUE(f->Offset(0, 0));
    EXPECT_TRUE(SamePixels(*f, *before));

    // Positive offsets move right and down in the picture, even though this frame is stored
    // bottom-up. Only row 2, columns 1 to 3, still shows source pixels.
    ASSERT_TRUE(f->Offset(1, 2));
    EXPECT_FALSE(f->IsTopDown());
    EXPECT_EQ(IdAt(*f, 1, 2), IdAt(*before, 0, 0));
    EXPECT_EQ(IdAt(*f, 3, 2), IdAt(*before, 2, 0));
    EXPECT_EQ(PixelAt(*f, 0, 2)[3], 0);
    EXPECT_EQ(PixelAt(*f, 2, 1)[3], 0);

    // A shift by the full width pushes out everything, and all four bytes of each pixel become
    // zero.
    ASSERT_TRUE(f->Offset(4, 0));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(*reinterpret_cast<uint32_t*>(PixelAt(*f, x, y)), 0u);
}

TEST_F(VideoOps, AlphaOperations)
{
    Frame f = Random(6, 3, kPixelRgb32, 3);
    const uint32_t key = 0x203040;  // COLORREF: R 0x40, G 0x30, B 0x20
    // Plants the key colour in one pixel of the noise. Every other alpha must end at 255, whatever
    // random value it had.
    uint8_t* keyed = PixelAt(*f, 2, 1);
    keyed[0] = 0x20, keyed[1] = 0x30, keyed[2] = 0x40;
    ASSERT_TRUE(f->ApplyColourKey(key));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(PixelAt(*f, x, y)[3], x == 2 && y == 1 ? 0 : 255);

    Frame under = NewFrame(2, 1, kPixelRgb32), over = NewFrame(2, 1, kPixelRgb32);
    under->Fill(0x0000FF, 255);                    // red
    over->Fill(0xFF0000, 255);                     // blue
    PixelAt(*over, 1, 0)[3] = 0;                   // the second pixel lets the red through
    // Where over is opaque its blue replaces the red; where its alpha is 0 the red stays, still
    // opaque.
    ASSERT_TRUE(under->AlphaComposite(*over));
    EXPECT_EQ(PixelAt(*under, 0, 0)[0], 255);
    EXPECT_EQ(PixelAt(*under, 0, 0)[2], 0);
    EXPECT_EQ(PixelAt(*under, 1, 0)[2], 255);
    EXPECT_EQ(PixelAt(*under, 1, 0)[3], 255);

    Frame a = Random(5, 2, kPixelRgb24, 4), b = Random(5, 2, kPixelRgb24, 5);
    Frame original(a->Clone());
    // The percentage is the share of b: 0 keeps a, 100 yields b. The 0 case goes first because the
    // blend overwrites a.
    ASSERT_TRUE(a->BlendConst(0, *b));
    EXPECT_TRUE(SamePixels(*a, *original));
    ASSERT_TRUE(a->BlendConst(100, *b));
    EXPECT_TRUE(SamePixels(*a, *b));
    Frame c = NewFrame(5, 2, kPixelRgb32);
    EXPECT_FALSE(a->BlendConst(50, *c));

    Frame half = NewFrame(1, 1, kPixelRgb32);
    // Flattening multiplies colour by alpha, 255 × 128 / 255 = 128, and leaves the alpha at 128.
    half->Fill(0xFFFFFF, 128);
    ASSERT_TRUE(half->FlattenAlpha());
    EXPECT_EQ(PixelAt(*half, 0, 0)[0], 128);
    EXPECT_EQ(PixelAt(*half, 0, 0)[3], 128);
    ASSERT_TRUE(half->SetAlphaOpaque());
    EXPECT_EQ(PixelAt(*half, 0, 0)[3], 255);
    ASSERT_TRUE(half->SwapRedBlue());
    EXPECT_FALSE(NewFrame(2, 2, kPixelRgb24)->PremultiplyAlpha());
}

TEST_F(VideoOps, MeanLumaInPercent)
{
    Frame grey = NewFrame(8, 6, kPixelRgb32);
    grey->Fill(0x808080, 255);
    Frame planar(grey->ConvertTo(kPixelYuv420));
    // The frame is uniform, so one luma byte stands for the mean. Grey 128 converts to 16 + 128 ×
    // 219 / 255, about 126, which is 49.4 percent of 255.
    const double expected = planar->GetPlane(0)[0] * 100.0 / 255.0;
    EXPECT_NEAR(expected, 49.4, 0.5);
    EXPECT_DOUBLE_EQ(grey->GetMeanLuma(), expected);
    EXPECT_DOUBLE_EQ(planar->GetMeanLuma(), expected);
    EXPECT_EQ(NewFrame(8, 6, kPixel8Bit)->GetMeanLuma(), 0.0);
}

TEST_F(VideoOps, MirrorsAndTranspose)
{
    Frame f = Identified(3, 2, kPixelRgb24, true);
    Frame before(f->Clone());
    ASSERT_TRUE(f->MirrorLeftRight());
    EXPECT_EQ(IdAt(*f, 0, 1), IdAt(*before, 2, 1));
    ASSERT_TRUE(f->MirrorLeftRight());
    ASSERT_TRUE(f->InvertRowOrder());  // the same picture, stored the other way
    EXPECT_FALSE(f->IsTopDown());
    EXPECT_TRUE(SamePixels(*f, *before));

    // Set so that the copies can show what they carry over: the start time survives MirrorCopy,
    // and the visible 3 by 1 becomes 1 by 3 in the transpose.
    f->SetVisibleSize(3, 1);
    f->SetTimes(4.0, 5.0);
    Frame flipped(f->MirrorCopy());
    EXPECT_EQ(IdAt(*flipped, 1, 0), IdAt(*f, 1, 1));
    EXPECT_EQ(flipped->GetStartTime(), 4.0);
    // Columns and rows change places: output (1, 2) is source (2, 1), id 12.
    Frame transposed(f->Transpose());
    EXPECT_EQ(transposed->GetWidth(), 2);
    EXPECT_EQ(transposed->GetVisibleWidth(), 1);
    EXPECT_EQ(transposed->GetVisibleHeight(), 3);
    EXPECT_EQ(IdAt(*transposed, 1, 2), IdAt(*f, 2, 1));
    EXPECT_EQ(NewFrame(4, 4, kPixelYuv420)->Transpose(), nullptr);
}

TEST_F(VideoOps, ZoomOperationsKeepThePictureAboutTheirCentre)
{
    Frame f = NewFrame(16, 16, kPixelRgb32);
    f->Fill(0xFFFFFF, 255);
    // Halved about the centre, the picture covers columns and rows 4 to 11; columns 3 and 12 are
    // the first ones outside.
    ASSERT_TRUE(f->Zoom(0.5));
    EXPECT_EQ(PixelAt(*f, 0, 0)[3], 0);
    EXPECT_EQ(PixelAt(*f, 3, 8)[3], 0);
    EXPECT_EQ(PixelAt(*f, 4, 4)[3], 255);
    EXPECT_EQ(PixelAt(*f, 11, 11)[0], 255);
    EXPECT_EQ(PixelAt(*f, 12, 8)[3], 0);

    Frame g = Identified(8, 8, kPixelRgb24, true);
    ASSERT_TRUE(g->ZoomCenter(0.5, FillColour{0x0000FF, true, 255}));
    EXPECT_EQ(PixelAt(*g, 0, 0)[2], 255);  // the red fill
    Frame k = Random(8, 8, kPixelRgb32, 6);
    ASSERT_TRUE(k->ZoomCenter(0.5, FillColour{0x0000FF, false, 0}));
    EXPECT_EQ(PixelAt(*k, 0, 0)[3], 255);  // a fill without alpha is opaque

    // Magnified, the picture covers the whole frame even about a point near an edge.
    Frame h = NewFrame(16, 16, kPixelRgb32);
    h->Fill(0xFFFFFF, 255);
    ASSERT_TRUE(h->PanZoom(CPointV(15, 1), 2.0));
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(PixelAt(*h, x, y)[3], 255) << x << "," << y;
    EXPECT_FALSE(NewFrame(4, 4, kPixel8Bit)->Zoom(2));
}

TEST_F(VideoOps, ResizingMapsPixelCentres)
{
    // A ramp stays a ramp under linear resizing: 0, 20, ... 140 over 8 pixels.
    Frame ramp = NewFrame(8, 1, kPixel8Bit);
    for (int32_t x = 0; x < 8; ++x) ramp->GetPlane(0)[x] = uint8_t(20 * x);
    Frame wide = NewFrame(16, 1, kPixel8Bit);
    ASSERT_TRUE(wide->ResizeFromBuffer(*ramp));
    // Output pixel 5 has its centre at source position 2.25, giving 45. The end pixels are left
    // out because they map to -0.25 and 7.25, outside the ramp, where the edge value is held
    // instead of -5 or 145.
    for (int32_t x = 1; x < 15; ++x) EXPECT_NEAR(wide->GetPlane(0)[x], 20 * ((x + 0.5) / 2 - 0.5), 1.0) << x;
    EXPECT_EQ(wide->GetPlane(0)[0], 0);
    EXPECT_EQ(wide->GetPlane(0)[15], 140);

    Frame source = Identified(2, 2, kPixelRgb32, true);
    Frame target = NewFrame(4, 4, kPixelRgb32);
    target->Clear(0);
    ASSERT_TRUE(target->ResizeRect(true, source->GetRect(), *source, CRectV(2, 2, 6, 6)));  // partly outside
    EXPECT_EQ(IdAt(*target, 2, 2), IdAt(*source, 0, 0));
    // The scale comes from the full 4 by 4 destination, not the part inside the target; fitted to
    // the clipped 2 by 2, this pixel would show source (1, 1), id 11.
    EXPECT_EQ(IdAt(*target, 3, 3), IdAt(*source, 0, 0));
    EXPECT_EQ(PixelAt(*target, 1, 1)[3], 0);
    EXPECT_FALSE(target->ResizeRect(false, CRectV(), *source, target->GetRect()));
    Frame rgb24 = NewFrame(2, 2, kPixelRgb24);
    EXPECT_FALSE(target->ResizeRect(false, rgb24->GetRect(), *rgb24, target->GetRect()));

    Frame copy = NewFrame(2, 2, kPixelRgb32);
    ASSERT_TRUE(copy->ResizeFrom(source->GetSize(), source->GetPlane(0), source->GetPitch(0)));
    EXPECT_TRUE(SamePixels(*copy, *source));
    EXPECT_FALSE(copy->ResizeFrom(CPointV(4, 2), source->GetPlane(0), 8));  // rows shorter than 4 pixels

    Frame clear = NewFrame(3, 3, kPixelRgb32);
    clear->Clear(0);
    // Fully transparent pixels let the red background through, and the result is opaque.
    Frame thumb(clear->ResizeOverColour(CPointV(6, 4), 0x0000FF));
    EXPECT_EQ(thumb->GetWidth(), 6);
    EXPECT_EQ(PixelAt(*thumb, 5, 3)[2], 255);
    EXPECT_EQ(PixelAt(*thumb, 5, 3)[3], 255);
    // A zero width cannot be resized to, so the same frame comes back with an extra reference to
    // release.
    CVideoBuffer* same = clear->ResizeOverColour(CPointV(0, 4), 0);
    EXPECT_EQ(same, clear.get());
    same->Release();
}

TEST(FrameGeometry, ZoomRectPullsTheCentreInward)
{
    CPointV p(90, 50);
    double x, y;
    ComputeZoomRect(CRectV(0, 0, 100, 100), p, 1.1, x, y);
    // Q = (-40, 0, 60, 100) grown by 5 a side: (-45, -5, 65, 105); 35 of its 110 miss R.
    EXPECT_NEAR(x, 90 - 35.0 / 110 * 100, 1e-9);
    // Vertically the grown rectangle overhangs by 5 at both ends, so y does not move.
    EXPECT_EQ(y, 50.0);
    // The point is updated too, holding 58.18 as the whole number 58.
    EXPECT_TRUE(p.Equals(58, 50));

    CPointV q(100, 50);
    // The point turns clockwise about the centre (50, 50), with y pointing down: offset (50, 0)
    // becomes (0, 50). q is changed in place, so the next call starts from there and completes the
    // circle.
    ComputeRotatedRect(CRectV(0, 0, 100, 100), 90, q);
    EXPECT_TRUE(q.Equals(50, 100)) << q.x << "," << q.y;
    ComputeRotatedRect(CRectV(0, 0, 100, 100), 360 - 90, q);
    EXPECT_TRUE(q.Equals(100, 50));
}
