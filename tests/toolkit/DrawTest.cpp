/*
 * Tests the drawing layer by painting into memory bitmaps and reading the pixels back. A global
 * environment starts the drawing system before the tests and stops it after them. Many tests build
 * a Canvas, paint through its dc and compare single pixels or pixel counts with expected colours;
 * others paint the same picture in two ways and compare the results. Colours are written as
 * 0x00BBGGRR while bitmaps answer in ARGB, so Canvas converts between the two. The last test
 * paints a sheet of the helpers, saves it as a PNG and decodes it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "foundation/GrowArray.h"
#include "platform/draw/DrawDevice.h"
#include "platform/draw/DrawIcon.h"
#include "platform/draw/DrawSys.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdiHolders.h"
#include "toolkit/draw/GdipShapes.h"
#include "toolkit/draw/ValueHelpers.h"

using namespace velmor;

namespace {

// Fonts and text need a GUI application; the tests run on Qt's offscreen platform.
class GuiEnvironment : public ::testing::Environment {
public:
    // A fatal failure here keeps googletest from running the tests at all, instead of letting them
    // fail one by one without a drawing system.
    void SetUp() override { ASSERT_TRUE(DrawSys_Start()); }
    void TearDown() override { DrawSys_Stop(); }
};
// The variable exists to run the registration during static initialisation, before main starts the
// tests. Googletest owns the environment and deletes it.
const auto* const g_gui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Red sits in the lowest byte and blue in the third, the reverse of the usual web notation.
constexpr DrawColour kRed = 0x0000FF;
constexpr DrawColour kBlue = 0xFF0000;
constexpr DrawColour kWhite = 0xFFFFFF;

// A memory context with a back buffer filled white.
struct Canvas {
    CDrawDC dc;
    Canvas(int32_t width, int32_t height)
    {
        // The device has to exist before ResizeBitmap, which refuses to work without one.
        dc.CreateCompatible(nullptr);
        // ResizeBitmap takes the height first, then the width.
        dc.ResizeBitmap(height, width);
        // A new bitmap is transparent, so without this fill the untouched pixels would not read as
        // white.
        Draw_FillRect(kWhite, dc, CRectV(0, 0, width, height));
    }
    // The pixel as a 0x00BBGGRR colour (opaque pixels only).
    DrawColour At(int32_t x, int32_t y) const
    {
        // Swaps red and blue: opaque blue is 0xFF0000FF in the bitmap and comes out as 0xFF0000.
        // The alpha is dropped, so a transparent pixel reads as 0 like black; use Alpha to tell
        // them apart.
        uint32_t argb = DrawBitmap_GetPixel(dc.GetSelectedBitmap(), x, y);
        return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16;
    }
    uint32_t Alpha(int32_t x, int32_t y) const { return DrawBitmap_GetPixel(dc.GetSelectedBitmap(), x, y) >> 24; }
    // Counts the pixels that differ from the colour. The right and bottom edges are left out, so
    // CRectV(0, 3, 18, 4) covers 18 pixels of row 3.
    int CountNot(DrawColour colour, const CRectV& area) const
    {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) n += At(x, y) != colour;
        return n;
    }
};

int Red(DrawColour c) { return int(c & 0xFF); }

}  // namespace

TEST(DrawDC, OwnsOnlyWhatItMadeAndCachesKnownSizesOnly)
{
    // The test owns this device and deletes it at the end. If a wrapper freed it on the way, the
    // later calls would use freed memory.
    DrawDevice* outside = DrawDev_CreateMemory();
    {
        CDrawDC dc(outside);
        EXPECT_TRUE(dc.IsAttached());
        EXPECT_EQ(dc.GetSize().x, 0);  // no bitmap selected
    }
    // Still alive: selecting into it after the wrapper is gone is fine under ASan.
    DrawBitmap* bitmap = DrawBitmap_Create(7, 5);
    CDrawDC again(outside);
    // This query finds no bitmap and answers 0. The answer must not be remembered, or the 7 x 5
    // bitmap selected next would go unnoticed.
    EXPECT_EQ(again.GetSize().x, 0);
    DrawDev_SelectBitmap(outside, bitmap);  // behind the wrapper's back: nothing was cached
    EXPECT_EQ(again.GetSize().x, 7);
    EXPECT_EQ(again.GetSize().y, 5);
    // Detach hands the same device back, and the wrapper gives up its hold before the device is
    // deleted.
    EXPECT_EQ(again.Detach(), outside);
    DrawObj_Delete(bitmap);  // the device keeps it alive until it goes
    DrawDev_Delete(outside);
}

TEST(DrawDC, ResizeBitmapKeepsTheBitmapForTheSameSize)
{
    CDrawDC dc;
    // False means that no new bitmap was made, be it for want of a device or because the size is
    // unchanged.
    EXPECT_FALSE(dc.ResizeBitmap(10, 20));  // no device yet
    dc.CreateCompatible(nullptr);
    EXPECT_TRUE(dc.ResizeBitmap(10, 20));
    DrawBitmap* first = dc.GetSelectedBitmap();
    EXPECT_EQ(dc.GetSize().x, 20);
    EXPECT_EQ(dc.GetSize().y, 10);
    EXPECT_FALSE(dc.ResizeBitmap(10, 20));
    EXPECT_EQ(dc.GetSelectedBitmap(), first);
    // One more row is enough to need a new bitmap. The size proves the change; the pointer could
    // not, as a new object may land at an old address.
    EXPECT_TRUE(dc.ResizeBitmap(11, 20));
    EXPECT_NE(dc.GetSelectedBitmap(), nullptr);
    EXPECT_EQ(dc.GetSize().y, 11);
    EXPECT_EQ(dc.GetColourDepth(), 32);
}

TEST(DrawDC, PenCacheSharesOnePenPerRecord)
{
    Canvas c(40, 10);
    // The same width, colour and flag twice must end in one cached pen; a new width adds a second
    // one.
    EXPECT_TRUE(c.dc.SelectPenColor(1, kRed, false));
    EXPECT_TRUE(c.dc.SelectPenColor(1, kRed, false));
    EXPECT_EQ(c.dc.GetPenCount(), 1);
    EXPECT_TRUE(c.dc.SelectPenColor(2, kRed, false));
    EXPECT_EQ(c.dc.GetPenCount(), 2);
    // Back to the first record: found in the cache and selected again.
    EXPECT_TRUE(c.dc.SelectPenColor(1, kRed, false));
    EXPECT_EQ(c.dc.GetPenCount(), 2);
    Draw_Line(CPointV(0, 5), CPointV(10, 5), c.dc);
    EXPECT_EQ(c.At(0, 5), kRed);
    EXPECT_EQ(c.At(9, 5), kRed);
    EXPECT_EQ(c.At(10, 5), kWhite);  // the end point is left out
    EXPECT_EQ(c.At(0, 4), kWhite);   // and the one-pixel pen is one pixel wide
    // A record that yields no pen is reported as a failure.
    EXPECT_FALSE(c.dc.SelectPen(CPenRecord{kRed, 7, 1, 0}));
    // The answer is 1 although two pens were cached, so it tells of success and is no count.
    EXPECT_EQ(c.dc.DeletePens(), 1);
    EXPECT_EQ(c.dc.GetPenCount(), 0);
}

TEST(DrawDC, DashedAndDottedPensLeaveGaps)
{
    Canvas c(60, 4);
    c.dc.SelectDotPen(kRed);
    Draw_Line(CPointV(0, 1), CPointV(10, 1), c.dc);
    // The pattern starts with a set pixel at the line's first point, so even columns are red and
    // odd ones stay white.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(c.At(x, 1), x % 2 ? kWhite : kRed) << x;
    // The dash pen is white and would not show on the white canvas, so its rows are made black
    // first.
    Draw_FillRect(0, c.dc, CRectV(0, 2, 60, 4));
    c.dc.SelectWhiteDashPen();
    Draw_Line(CPointV(0, 3), CPointV(48, 3), c.dc);
    // A dash and its gap make a period of 24 pixels. The line is two periods long and the first
    // one is checked.
    EXPECT_EQ(c.CountNot(0, CRectV(0, 3, 18, 4)), 18);  // 18 on
    EXPECT_EQ(c.CountNot(0, CRectV(18, 3, 24, 4)), 0);  // 6 off
}

// Solid one-pixel lines set their pixels straight into the bitmap unless the clip has
// several rectangles: both ways must set the same pixels, up to but not including the end.
TEST(DrawDC, SolidLinesSetTheSamePixelsUnderAnyClip)
{
    CGrowArray<CPointV> zigzag;
    for (CPointV p : {CPointV(1, 30), CPointV(6, 2), CPointV(6, 35), CPointV(20, 5), CPointV(39, 5), CPointV(25, 38)})
        zigzag.Add(p);
    // Both the pen and the polyline belong to the lambda, so the three canvases differ in nothing
    // but their clip.
    auto draw = [&](Canvas& c) {
        c.dc.SelectPenColor(1, kRed, false);
        Draw_Polyline(zigzag, c.dc);
    };
    // One canvas for each kind of clip: none, a single rectangle, and a rectangle with a hole,
    // which takes several rectangles to describe.
    Canvas whole(40, 40), single(40, 40), holed(40, 40);
    draw(whole);
    const CRectV clip(3, 4, 30, 36), hole(10, 10, 20, 20);
    {
        CClipRegion keep(&single.dc, clip);
        draw(single);
    }
    {
        CClipRegion keep(&holed.dc, clip);
        // Cutting the hole out of the middle of the clip leaves an area around it that one
        // rectangle cannot hold.
        holed.dc.ExcludeClip(hole);
        draw(holed);
    }
    // Counts the red pixels of the unclipped picture. Without this, three blank canvases would
    // agree with each other and pass.
    int set = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inClip = clip.Contains(x, y), inHole = hole.Contains(x, y);
            set += whole.At(x, y) == kRed;
            // The unclipped picture is the reference: inside the clip the pixels must equal it,
            // and outside they must still be white.
            EXPECT_EQ(single.At(x, y), inClip ? whole.At(x, y) : kWhite) << x << "," << y;
            EXPECT_EQ(holed.At(x, y), inClip && !inHole ? whole.At(x, y) : kWhite) << x << "," << y;
        }
    EXPECT_GT(set, 100);
    EXPECT_EQ(whole.At(6, 2), kRed);     // a corner
    EXPECT_EQ(whole.At(6, 34), kRed);    // the pixel before a corner
    EXPECT_EQ(whole.At(25, 38), kWhite); // the last point is left out
}

TEST(ClipRegion, NestedRegionsRestoreTheOuterClip)
{
    Canvas c(40, 40);
    {
        CClipRegion outer(&c.dc, CRectV(0, 0, 20, 20));
        {
            // A nested region replaces the outer clip instead of narrowing it: (25, 25) is outside
            // the outer rectangle and is painted all the same.
            CClipRegion inner(&c.dc, CRectV(10, 10, 30, 30));
            Draw_FillRect(kRed, c.dc, CRectV(0, 0, 40, 40));
            EXPECT_EQ(c.At(25, 25), kRed);
            EXPECT_EQ(c.At(5, 5), kWhite);
        }
        // The inner region has ended with its scope, so this fill is held to the outer rectangle:
        // (5, 5) turns blue, and (25, 25) keeps the red from before.
        Draw_FillRect(kBlue, c.dc, CRectV(0, 0, 40, 40));
        EXPECT_EQ(c.At(5, 5), kBlue);
        EXPECT_EQ(c.At(25, 25), kRed);  // outside the outer clip again
    }
    Draw_FillRect(0x00FF00, c.dc, CRectV(35, 35, 40, 40));
    EXPECT_EQ(c.At(39, 39), 0x00FF00u);  // no clip left
}

TEST(ClipRegion, ResetClipUndoesAnExcludedRectangleAndOutOfOrderEndsAreSafe)
{
    Canvas c(30, 30);
    CClipRegion outer(&c.dc, CRectV(0, 0, 20, 20));
    c.dc.ExcludeClip(CRectV(0, 0, 10, 10));
    Draw_FillRect(kRed, c.dc, CRectV(0, 0, 30, 30));
    EXPECT_EQ(c.At(5, 5), kWhite);
    // The rectangle given here is larger than the outer region, yet (25, 25) stays white below:
    // the clip goes back to the region in force and not to the argument. The excluded corner can
    // be painted again.
    CClipRegion::ResetClip(&c.dc, CRectV(0, 0, 30, 30));
    Draw_FillRect(kBlue, c.dc, CRectV(0, 0, 30, 30));
    EXPECT_EQ(c.At(5, 5), kBlue);
    EXPECT_EQ(c.At(25, 25), kWhite);  // the outer clip is in force

    // Ending the outer region before the inner one must not leave it on the stack.
    auto inner = std::make_unique<CClipRegion>(&c.dc, CRectV(0, 0, 5, 5));
    // The inner region lives on the heap so that the outer one can end first; with two locals the
    // scope would end them in the right order.
    outer.Restore();
    inner.reset();
    Draw_FillRect(kRed, c.dc, CRectV(0, 0, 30, 30));
    EXPECT_EQ(c.At(25, 25), kRed);
}

TEST(Gradient, PartialRepaintStartsWhereTheWholeGradientIs)
{
    Canvas c(100, 10);
    Draw_GradientRect(CRectV(0, 0, 100, 10), c.dc, CRectV(50, 0, 100, 10), 0x000000, kRed, kGradientHorizontal);
    // Half of the way from 0 to 255, cut to 127. A gradient that began anew at the paint rectangle
    // would give 0 here.
    EXPECT_EQ(Red(c.At(50, 5)), 127);
    EXPECT_EQ(c.At(49, 5), kWhite);  // only the paint rectangle is filled
}

TEST(Gradient, PiecesMeetTheWholeGradientAtEverySeam)
{
    struct Case {
        int32_t direction;
        DrawColour a, b;
    };
    const Case cases[] = {{kGradientHorizontal, 0x102030, 0xF0E0D0}, {kGradientVertical, 0xFFFFFF, 0x00805F}};
    for (const Case& k : cases) {
        // The rectangle starts off the origin and has odd sides, so its colour steps do not fall
        // on round pixel positions.
        const CRectV rect(3, 2, 3 + 173, 2 + 171);
        Canvas whole(180, 180), pieces(180, 180);
        Draw_GradientRect(rect, whole.dc, rect, k.a, k.b, k.direction);
        for (int32_t at : {3, 40, 41, 97, 150}) {
            // The end of a piece is the start of the next. Horizontally the pieces are 37, 1, 56,
            // 53 and 26 pixels wide, 173 together, and one of them is a single column.
            int32_t next = at == 150 ? 176 : (at == 3 ? 40 : at == 40 ? 41 : at == 41 ? 97 : 150);
            CRectV paint = rect;
            // Only the paint rectangle is cut down. The gradient rectangle stays whole in the call
            // below, and that is what makes the pieces meet.
            if (k.direction == kGradientHorizontal) paint.left = at, paint.right = next;
            else paint.top = at, paint.bottom = std::min(next, rect.bottom);
            Draw_GradientRect(rect, pieces.dc, paint, k.a, k.b, k.direction);
        }
        // The largest difference found in one colour channel. A step of 1 is allowed for rounding.
        int worst = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(int(whole.At(x, y) >> shift & 0xFF) - int(pieces.At(x, y) >> shift & 0xFF)));
        EXPECT_LE(worst, 1) << "direction " << k.direction;
    }
}

TEST(Gradient, RangeSplitsAtTheMixColour)
{
    Canvas c(100, 4);
    const CRectV rect(0, 0, 100, 4);
    // The mix colour, 0.8 of the way to red, is reached at 0.25 of the width, which is column 25
    // of 100. One gradient leads up to it and another leads from it to the end.
    Draw_GradientRectRange(rect, c.dc, rect, 0x000000, kRed, kGradientHorizontal, 0.25f, 0.8f);
    EXPECT_EQ(Red(c.At(0, 1)), 0);
    EXPECT_EQ(Red(c.At(25, 1)), 204);  // 255 × 0.8 starts the second part
    EXPECT_LT(Red(c.At(24, 1)), 204);
    Canvas none(10, 4);
    // A direction of 2 paints nothing at all.
    Draw_GradientRectRange(CRectV(0, 0, 10, 4), none.dc, CRectV(0, 0, 10, 4), 0, kRed, 2, 0.5f, 0.5f);
    EXPECT_EQ(none.CountNot(kWhite, CRectV(0, 0, 10, 4)), 0);
}

TEST(FrameRect, LiesInsideTheRectangleAndLimitsItsWidth)
{
    struct Case {
        int32_t width;
        CRectV rect;
        int32_t drawnWidth;
    };
    const Case cases[] = {
        {1, CRectV(2, 2, 22, 22), 1},  {2, CRectV(2, 2, 22, 22), 2}, {3, CRectV(2, 2, 22, 22), 3},
        {4, CRectV(2, 2, 22, 22), 4},  {10, CRectV(2, 2, 42, 10), 4},  // 8 high: at most 4
        {5, CRectV(2, 2, 5, 30), 1},  // 3 wide: half is 1
    };
    for (const Case& k : cases) {
        Canvas c(50, 40);
        Draw_FrameRect(k.width, c.dc, k.rect, kRed, true);
        SCOPED_TRACE(k.width);
        CRectV outside(0, 0, 50, 40);
        // Counted over the canvas and again within the rectangle: equal numbers mean that no pixel
        // fell outside.
        int painted = c.CountNot(kWhite, outside);
        int inside = c.CountNot(kWhite, k.rect);
        EXPECT_EQ(painted, inside) << "nothing outside the rectangle";
        CRectV hole = k.rect;
        hole.Deflate(k.drawnWidth, k.drawnWidth);
        // The ring is the rectangle less its hole. For 20 x 20 and width 2 that is 400 - 256 =
        // 144. The 8 high case with width 4 has a hole of height 0, so all of its 320 pixels are
        // painted. The max keeps a hole turned inside out from counting.
        int ring = k.rect.Width() * k.rect.Height() - std::max(0, hole.Width()) * std::max(0, hole.Height());
        EXPECT_EQ(inside, ring) << "a full ring of the limited width, square corners included";
    }
    Canvas empty(10, 10);
    // A rectangle without width draws nothing, not even a line.
    Draw_FrameRect(1, empty.dc, CRectV(5, 5, 5, 9), kRed, false);
    EXPECT_EQ(empty.CountNot(kWhite, CRectV(0, 0, 10, 10)), 0);
}

TEST(DrawBasics, AlphaBlendClampsItsAlpha)
{
    struct Case {
        float alpha;
        int red;
    };
    // Values beyond the range are pulled to its ends. NaN fails every comparison, so it needs its
    // own care to end up as 0.
    const Case cases[] = {{1.5f, 255}, {1.0f, 255}, {0.5f, 127}, {-1.0f, 0}, {std::nanf(""), 0}};
    for (const Case& k : cases) {
        Canvas source(4, 4), dest(4, 4);
        Draw_FillRect(kRed, source.dc, CRectV(0, 0, 4, 4));
        // On a black target the red channel is the alpha times 255, so it can be compared with the
        // table directly.
        Draw_FillRect(0, dest.dc, CRectV(0, 0, 4, 4));
        EXPECT_TRUE(Draw_AlphaBlend(4, 4, dest.dc, 0, 0, source.dc, 0, 0, k.alpha));
        EXPECT_NEAR(Red(dest.At(2, 2)), k.red, 1) << k.alpha;
    }
}

TEST(DrawBasics, PerPixelBlendUsesTheSourceAlphaAndBitBltCopiesIt)
{
    // Not a Canvas, whose white fill would remove the transparency that this test needs.
    CDrawDC glyph;
    glyph.CreateCompatible(nullptr);
    glyph.ResizeBitmap(2, 2);  // transparent
    Draw_FillRect(kRed, glyph, CRectV(0, 0, 1, 2));
    Canvas dest(4, 2);
    // The source rectangle comes first, then the target. Two columns are stretched to four: the
    // red one covers columns 0 and 1, the transparent one 2 and 3.
    EXPECT_TRUE(Draw_AlphaBlendPixels(CRectV(0, 0, 2, 2), CRectV(0, 0, 4, 2), dest.dc, glyph));
    EXPECT_EQ(dest.At(0, 0), kRed);
    EXPECT_EQ(dest.At(3, 0), kWhite);  // stretched: the transparent half lands on the right
    EXPECT_FALSE(Draw_AlphaBlendPixels(CRectV(0, 0, 3, 2), CRectV(0, 0, 4, 2), dest.dc, glyph));  // outside the source

    Canvas copy(4, 2);
    // Lands one column to the right: column 1 becomes red, and column 2 takes over the
    // transparency where white had been.
    Draw_BitBlt(copy.dc, 1, 0, 2, 2, glyph, 0, 0);
    EXPECT_EQ(copy.At(1, 0), kRed);
    EXPECT_EQ(copy.Alpha(2, 0), 0u);  // BitBlt copies transparency too
}

// A same-scale per-pixel blend, small (read in place) and large (through the painter):
// opaque source pixels replace, transparent ones leave the target, a constant opacity
// mixes, and the target's clip and window origin hold either way.
TEST(DrawBasics, SameScaleBlendsKeepClipOriginAndOpacityAtAnySize)
{
    // 40 x 60 and 400 x 60 pixels, to reach both ways of blending with the same expectations.
    for (const int32_t width : {40, 400}) {
        SCOPED_TRACE(width);
        const int32_t height = 60;
        CDrawDC source;
        ASSERT_TRUE(source.CreateCompatible(nullptr));
        ASSERT_TRUE(source.ResizeBitmap(height, width));  // transparent
        // The left half is opaque red and the right half stays transparent, so one blend shows
        // both outcomes.
        Draw_FillRect(kRed, source, CRectV(0, 0, width / 2, height));
        for (const uint8_t opacity : {uint8_t(255), uint8_t(128)}) {
            Canvas dest(width + 20, height + 20);
            dest.dc.SetWindowOrg(-10, -10);  // logical (0, 0) at pixel (10, 10)
            {
                // Made after the origin was moved, so it counts in logical units: rows 0 to 39 are
                // pixel rows 10 to 49.
                CClipRegion clip(&dest.dc, CRectV(0, 0, width, height - 20));
                ASSERT_TRUE(DrawDev_AlphaBlend(dest.dc.GetDC(), ToDrawRect(CRectV(0, 0, width, height)), source.GetDC(),
                                               ToDrawRect(CRectV(0, 0, width, height)), opacity, true));
            }
            dest.dc.SetWindowOrg(0, 0);
            const DrawColour mixed = dest.At(10 + width / 4, 20);
            EXPECT_EQ(Red(mixed), 255);
            // Red over white lowers green by the opacity: 255 leaves 0, and 128 leaves 127. The
            // red channel is 255 in both colours and cannot show the mix.
            EXPECT_NEAR(int(mixed >> 8 & 0xFF), 255 - opacity, 1) << int(opacity);
            EXPECT_EQ(dest.At(10 + 3 * width / 4, 20), kWhite) << "transparent source";
            // Pixel row 60 would belong to the blended rectangle, but the clip ends before row 50.
            EXPECT_EQ(dest.At(10 + width / 4, 10 + height - 10), kWhite) << "below the clip";
            EXPECT_EQ(dest.At(5, 20), kWhite) << "left of the origin";
            EXPECT_EQ(dest.At(10, 10) & 0xFF, 0xFFu);
        }
    }
}

TEST(DrawBasics, BitBltHonoursBoundsClipAndOrigin)
{
    // Source: red left half, blue right half, 8 × 4. Each case copies 4 × 4 from (2, 0).
    struct Case {
        const char* name;
        int32_t x;           // destination x
        int32_t sourceX;
        CRectV excluded;     // cut from the destination's clip
        int32_t origin;      // destination window origin x
        DrawColour expect[8];  // destination row 0 afterwards; 0 stands for transparent
    };
    const DrawColour W = kWhite, R = kRed, B = kBlue;
    // Pixels that fall away at one side do not shift the rest: with x at -2, target columns 0 and
    // 1 take source columns 4 and 5, both blue. Source columns past 7 do not exist and come out
    // transparent. With the origin at 1, logical 3 is pixel 2, the same place as in the first
    // case.
    const Case cases[] = {
        {"inside", 2, 2, {}, 0, {W, W, R, R, B, B, W, W}},
        {"partly left of the destination", -2, 2, {}, 0, {B, B, W, W, W, W, W, W}},
        {"partly right of the destination", 6, 2, {}, 0, {W, W, W, W, W, W, R, R}},
        {"source partly outside", 2, 6, {}, 0, {W, W, B, B, 0, 0, W, W}},
        {"clip cuts the rect", 2, 2, CRectV(3, 0, 5, 4), 0, {W, W, R, W, W, B, W, W}},
        {"clip beside the rect", 2, 2, CRectV(6, 0, 8, 4), 0, {W, W, R, R, B, B, W, W}},
        {"window origin", 3, 2, {}, 1, {W, W, R, R, B, B, W, W}},
    };
    Canvas source(8, 4);
    Draw_FillRect(kRed, source.dc, CRectV(0, 0, 4, 4));
    Draw_FillRect(kBlue, source.dc, CRectV(4, 0, 8, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas dest(8, 4);
        if (!c.excluded.IsEmpty()) dest.dc.ExcludeClip(c.excluded);
        dest.dc.SetWindowOrg(c.origin, 0);
        EXPECT_TRUE(Draw_BitBlt(dest.dc, c.x, 0, 4, 4, source.dc, c.sourceX, 0));
        for (int32_t x = 0; x < 8; ++x) {
            // A transparent pixel has to be checked by its alpha, as its colour would read as
            // black. Row 3 is looked at; the source has the same colours in all four rows.
            if (c.expect[x] == 0) EXPECT_EQ(dest.Alpha(x, 3), 0u) << x;
            else EXPECT_EQ(dest.At(x, 3), c.expect[x]) << x;
        }
    }
}

TEST(DrawBasics, DibRowsFollowTheirOrder)
{
    // 2 × 2 pixels, 24 bits, rows padded to 8 bytes: first stored row red, second blue.
    const uint8_t pixels[16] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0};
    Canvas topDown(2, 2), bottomUp(2, 2);
    // The last argument says whether the first stored row is the top one. The same bytes with
    // false put the blue row on top.
    EXPECT_TRUE(Draw_DIB(CPointV(2, 2), CRectV(0, 0, 2, 2), topDown.dc, CPointV(0, 0), pixels, 24, true));
    EXPECT_TRUE(Draw_DIB(CPointV(2, 2), CRectV(0, 0, 2, 2), bottomUp.dc, CPointV(0, 0), pixels, 24, false));
    EXPECT_EQ(topDown.At(1, 0), kRed);
    EXPECT_EQ(topDown.At(1, 1), kBlue);
    EXPECT_EQ(bottomUp.At(1, 0), kBlue);
    EXPECT_EQ(bottomUp.At(1, 1), kRed);
    // Read back, top row first: the stored rows again.
    uint8_t back[16] = {};
    EXPECT_EQ(DrawBitmap_ReadRows(topDown.dc.GetSelectedBitmap(), back, 8, 2, 2, 24), 2);
    // Six bytes of a row are pixels and two are padding, so the padding is left out of the
    // comparison.
    EXPECT_EQ(std::memcmp(back, pixels, 6), 0);
    EXPECT_EQ(std::memcmp(back + 8, pixels + 8, 6), 0);
    // Two pixels of 24 bits need 6 bytes a row. A pitch of 4 cannot hold them, and the answer is 0
    // rows.
    EXPECT_EQ(DrawBitmap_ReadRows(topDown.dc.GetSelectedBitmap(), back, 4, 2, 2, 24), 0);  // pitch too small
    // Neither a target whose size differs from the picture's nor a depth of 16 bits is taken.
    EXPECT_FALSE(Draw_DIB(CPointV(2, 2), CRectV(0, 0, 2, 3), topDown.dc, CPointV(0, 0), pixels, 24, true));
    EXPECT_FALSE(Draw_DIB(CPointV(2, 2), CRectV(0, 0, 2, 2), topDown.dc, CPointV(0, 0), pixels, 16, true));
}

TEST(DrawBasics, EdgeAdjustsTheRectangleInsideItsBorders)
{
    Canvas c(20, 20);
    CRectV rect(2, 2, 18, 18);
    EXPECT_TRUE(Draw_Edge(c.dc, rect, kEdgeSunken, kBorderRect | kBorderAdjust | kBorderMiddle));
    // The edge is two pixels thick, so the adjusted rectangle loses two on each side: 2 becomes 4
    // and 18 becomes 16. Callers go on drawing inside it.
    EXPECT_TRUE(rect.Equals(CRectV(4, 4, 16, 16)));
    EXPECT_NE(c.At(2, 2), kWhite);
    EXPECT_EQ(c.At(1, 1), kWhite);
    CBrushHolder brush(kBlue);
    Canvas f(10, 10);
    Draw_FrameRectBrush(f.dc, CRectV(1, 1, 9, 9), brush);
    // A frame one pixel wide around 8 x 8: 64 - 36 = 28.
    EXPECT_EQ(f.CountNot(kWhite, CRectV(0, 0, 10, 10)), 28);
}

TEST(DrawIcon, MalformedGroupsLoadNothing)
{
    // One entry of 16 × 16 whose image lies beyond the bytes, then one with a bitmap image.
    const uint8_t beyond[] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 100, 0, 0, 0, 22, 0, 0, 0};
    const uint8_t notPng[] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 22, 0, 0, 0, 40, 0, 0, 0};
    const uint8_t cursorFile[] = {0, 0, 2, 0, 0, 0};
    // Damaged, unsupported and empty input all give null and no half-made icon.
    EXPECT_EQ(DrawIcon_Load(beyond, 16, 16), nullptr);
    EXPECT_EQ(DrawIcon_Load(notPng, 16, 16), nullptr);
    EXPECT_EQ(DrawIcon_Load(cursorFile, 16, 16), nullptr);
    EXPECT_EQ(DrawIcon_Load({}, 16, 16), nullptr);
    DrawIcon* warning = DrawIcon_LoadSystem(kSysIconWarning, 24, 24);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(DrawIcon_GetSize(warning).y, 24);
    DrawIcon_Delete(warning);
    // An id without a system icon gives null too.
    EXPECT_EQ(DrawIcon_LoadSystem(1, 24, 24), nullptr);
}

TEST(FontHolder, MakesStyledFontsOfTheCellHeightAndReleasesOnce)
{
    CFontHolder font(u"Arial", 16, 0);
    ASSERT_NE(font.GetFont(), nullptr);
    EXPECT_EQ(DrawFont_GetFamily(font.GetFont()), "Liberation Sans");  // fontconfig's stand-in
    EXPECT_FLOAT_EQ(font.GetMeasure(0), -1.0f);
    // A positive height is that of the whole cell, so a line of text measures 16, not just its
    // letters.
    EXPECT_EQ(Draw_MeasureTextFont(&font, u"Hg", false, 0).y, 16);

    CFontHolder styled;
    // Create takes style, face, height; the constructor takes face, height, style.
    EXPECT_TRUE(styled.Create(kFontBold | kFontItalic, u"Georgia", 15));
    DrawFontSpec spec;
    ASSERT_TRUE(DrawFont_GetSpec(styled.GetFont(), spec));
    EXPECT_EQ(spec.weight, kFontWeightBold);
    EXPECT_EQ(spec.italic, 1);
    EXPECT_EQ(spec.underline, 0);
    EXPECT_EQ(spec.height, 15);
    EXPECT_EQ(spec.quality, kFontQualityClearType);

    // A stored measure belongs to the font it was taken from. The value set here shows that
    // CreateFrom puts the slot back to -1, which marks it as unmeasured.
    styled.SetMeasure(1, 3.0f);
    EXPECT_TRUE(styled.CreateFrom(font.GetFont()));
    EXPECT_FLOAT_EQ(styled.GetMeasure(1), -1.0f);
    ASSERT_TRUE(DrawFont_GetSpec(styled.GetFont(), spec));
    EXPECT_EQ(spec.height, 16);
    EXPECT_FALSE(styled.CreateFrom(nullptr));
    EXPECT_NE(styled.GetFont(), nullptr);  // kept on failure

    // The first call frees the font and answers 1, the second finds nothing and answers 0, so a
    // repeated release does no harm.
    EXPECT_EQ(styled.Release(), 1);
    EXPECT_EQ(styled.Release(), 0);
    EXPECT_EQ(styled.GetFont(), nullptr);
}

TEST(DrawText, FormatsLinesAndMeasures)
{
    CFontHolder font(u"Arial", 14, 0);
    Canvas c(200, 100);
    c.dc.SelectObject(font.GetFont());
    // The measured height of a single line is the cell height the font was made with.
    CPointV one = Draw_MeasureText(kDtSingleLine, 0, c.dc, u"Hello world", false);
    EXPECT_GT(one.x, 40);
    EXPECT_EQ(one.y, 14);
    EXPECT_EQ(Draw_MeasureText(kDtSingleLine, 0, c.dc, u"", false).x, 0);
    // Word breaks at the rectangle's width; the height counts the lines.
    EXPECT_EQ(Draw_Text(kDtWordBreak | kDtNoPrefix, u"one two three four", 0, c.dc, CRectV(0, 0, 35, 100), false), 56);
    // Tabs expand to stops of eight average characters.
    CPointV tabbed = Draw_MeasureText(kDtSingleLine, 8, c.dc, u"a\tb", true);
    CPointV plain = Draw_MeasureText(kDtSingleLine, 8, c.dc, u"ab", true);
    // The tab carries b to the next stop, far beyond its place right behind a. The margin of 30
    // pixels rules out a tab drawn as an ordinary space.
    EXPECT_GT(tabbed.x, plain.x + 30);

    // An end ellipsis keeps the text inside its rectangle.
    Canvas e(200, 20);
    CTextFormat format;
    format.endEllipsis = true;
    EXPECT_TRUE(Draw_TextFmt(format, &font, e.dc, u"A rather long caption that will not fit", CRectV(0, 0, 80, 20)));
    // Nothing may be painted right of column 79, while the check that follows makes sure that text
    // was drawn at all.
    EXPECT_EQ(e.CountNot(kWhite, CRectV(80, 0, 200, 20)), 0);
    EXPECT_GT(e.CountNot(kWhite, CRectV(0, 0, 80, 20)), 0);
    EXPECT_TRUE(Draw_TextFmt(format, &font, e.dc, u"x", CRectV(10, 10, 10, 20)));  // empty: nothing, success
}

TEST(DrawText, ShadowSitsOnePixelLowerAndCentringIsSymmetric)
{
    CFontHolder font(u"Arial", 14, kFontBold);
    Canvas c(100, 20);
    CTextFormat format;
    format.colour = kBlue;
    format.shadow = true;
    format.shadowColour = kRed;
    format.centre = true;
    format.verticalCentre = true;
    ASSERT_TRUE(Draw_TextFmt(format, &font, c.dc, u"I", CRectV(0, 0, 100, 20)));
    // Start values the wrong way round, so that the first painted pixel sets both edges.
    int left = 100, right = -1, redBelow = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) {
            if (c.At(x, y) == kWhite) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            // A strongly red pixel right below one with little red is shadow showing under the
            // blue letter. White has been skipped for the pixel itself, and a white one above it
            // has too much red to match.
            if (Red(c.At(x, y)) > 200 && y > 0 && Red(c.At(x, y - 1)) < 100) ++redBelow;
        }
    // Mirrored columns add up to 99, such as 48 and 51. A sum 3 off means the letter sits one and
    // a half pixels beside the centre.
    EXPECT_NEAR(left + right, 99, 3);
    EXPECT_GT(redBelow, 0);
}

TEST(GdipShapes, DialHandPointsByPercentage)
{
    struct Case {
        float percent;
        int dx, dy;  // where the hand's far end lies from the centre
    };
    // The hand starts pointing down and turns clockwise: left at 25, up at 50, right at 75. Values
    // outside 0 to 100 are held at the ends, which both point down.
    const Case cases[] = {{0, 0, 1}, {25, -1, 0}, {50, 0, -1}, {75, 1, 0}, {100, 0, 1}, {-20, 0, 1}, {130, 0, 1}};
    for (const Case& k : cases) {
        Canvas c(41, 61);
        EXPECT_TRUE(Gdip_DrawDialHand(c.dc, CRectV(0, 0, 41, 61), k.percent, kRed));
        // The square has sides of 41 pixels. In a height of 61 it lies 10 from the top, so its
        // centre is at row 30.
        int cx = 20, cy = 30;  // the square is centred vertically
        EXPECT_NE(c.At(cx + k.dx * 16, cy + k.dy * 16), kWhite) << k.percent;
        // The opposite side stays empty: the hand reaches from the centre one way and does not
        // cross it.
        EXPECT_EQ(c.At(cx - k.dx * 16, cy - k.dy * 16), kWhite) << k.percent;
    }
}

TEST(GdipShapes, RoundBoxCornersFollowTheClampedPercentage)
{
    // Both fill colours are red, so the gradient plays no part and each other colour comes from a
    // corner, the white ground or the blue frame.
    auto paint = [](int32_t percent, int32_t frame) {
        auto c = std::make_unique<Canvas>(60, 30);
        Gdip_FillRoundRect(percent, c->dc, CRectV(0, 0, 60, 30), frame, false, kBlue, kRed, kRed, true);
        return c;
    };
    auto zero = paint(0, 0), one = paint(1, 0), full = paint(150, 0), hundred = paint(100, 0);
    // Equal counts of pixels that are not red stand for equal corners: 0 acts as 1 percent, and
    // 150 as 100.
    EXPECT_EQ(zero->CountNot(kRed, CRectV(0, 0, 60, 30)), one->CountNot(kRed, CRectV(0, 0, 60, 30)));
    EXPECT_EQ(full->CountNot(kRed, CRectV(0, 0, 60, 30)), hundred->CountNot(kRed, CRectV(0, 0, 60, 30)));
    // At 100 % the ends are half circles: the corners stay white, the ends' middles are red.
    EXPECT_EQ(hundred->At(0, 0), kWhite);
    EXPECT_EQ(hundred->At(59, 29), kWhite);
    EXPECT_EQ(hundred->At(1, 15), kRed);
    EXPECT_EQ(hundred->At(58, 15), kRed);
    EXPECT_EQ(one->At(1, 1), kRed);  // nearly square at 1 %
    // The blue frame shows only when asked for: red on white alone never tips towards blue.
    auto bluish = [](const Canvas& c) {
        // Red blended with white has equal blue and green, for example 255, 127, 127, so smoothed
        // edges are not counted. Blue has to exceed green by more than 50.
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) n += int(c.At(x, y) >> 16 & 0xFF) > int(c.At(x, y) >> 8 & 0xFF) + 50;
        return n;
    };
    EXPECT_GT(bluish(*paint(30, 2)), 0);
    EXPECT_EQ(bluish(*paint(30, 0)), 0);
}

TEST(ValueHelpers, RectanglesPointsColoursAndAngles)
{
    CRectV r(10, 20, 31, 61);
    // Halves are cut off: (10 + 31) / 2 is 20.5 and gives 20, (20 + 61) / 2 is 40.5 and gives 40.
    EXPECT_TRUE(r.CenterPoint().Equals(20, 40));
    EXPECT_TRUE(r.Size().Equals(21, 41));
    EXPECT_TRUE(r.BottomLeft().Equals(10, 61));
    EXPECT_TRUE(r.TopRight().Equals(31, 20));
    // Moving keeps the size: 21 wide and 41 high, so the edges end at 21 and, from -5, at 36.
    r.MoveToX(0);
    r.MoveToY(-5);
    EXPECT_TRUE(r.Equals(CRectV(0, -5, 21, 36)));
    CRectV u, i;
    EXPECT_TRUE(u.UnionOf(CRectV(0, 0, 5, 5), CRectV(3, 3, 9, 9)));
    EXPECT_TRUE(u.Equals(CRectV(0, 0, 9, 9)));
    // The rectangles touch at x = 5, but the right edge is not part of a rectangle, so they share
    // nothing.
    EXPECT_FALSE(i.IntersectionOf(CRectV(0, 0, 5, 5), CRectV(5, 0, 9, 9)));
    EXPECT_TRUE(CPointV(5, 7).Minus(2, 9).Equals(3, -2));
    EXPECT_TRUE(CPointV(5, -7).Negate().Equals(-5, 7));
    EXPECT_EQ(Colour_GetBlue(0x123456), 0x12);
    // The first value keeps its 16 bits at the bottom, and the other two go above it, to bits 16
    // and 24. This is not the layout of a colour, where green starts at bit 8.
    EXPECT_EQ(Colour_Pack(0xBEEF, 0x34, 0x12), 0x1234BEEFu);

    const double pi = std::numbers::pi;
    struct Case {
        double radians;
        int32_t index;
    };
    // 2864.789 steps per radian, truncated; just below a full turn the index is clamped.
    const Case cases[] = {{0, 0}, {1.0, 2864}, {-1.0, 2864}, {pi, 9000}, {7.0, 2053}, {2 * pi - 1e-9, 17999},
                          {std::nan(""), 0}, {HUGE_VAL, 0}};
    // A turn has 18000 steps. The sign is dropped, so -1.0 gives the index of 1.0. For 7.0 a full
    // turn comes off first: 0.7168 times 2864.789 is 2053.5, cut to 2053. NaN and infinity give 0.
    for (const Case& k : cases) EXPECT_EQ(Angle_ToTableIndex(k.radians), k.index) << k.radians;
    // At this size a double is too coarse for an exact index to mean anything, so just the range
    // is checked.
    int32_t huge = Angle_ToTableIndex(1e15);  // reduced at once, not by a billion subtractions
    EXPECT_GE(huge, 0);
    EXPECT_LE(huge, 17999);
}

TEST(ValueHelpers, RandomFloatStaysInItsRange)
{
    float lowest = 100, highest = -100;
    for (int n = 0; n < 20000; ++n) {
        float v = Random_Float(-2.0f, 3.0f);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_GE(lowest, -2.0f);
    EXPECT_LT(highest, 3.0f);
    // The lowest tenth is one fiftieth of the range, so 20000 draws miss it with practically no
    // chance. The same holds for the upper end.
    EXPECT_LT(lowest, -1.9f);  // and it covers the range
    EXPECT_GT(highest, 2.9f);
    EXPECT_GT(Time_Now(), int64_t(1600000000));
}

// Paints every drawing helper on one sheet and saves it for a person to look at.
TEST(DrawSheet, PaintsEveryHelperAndSavesThePicture)
{
    Canvas s(640, 480);
    CDrawDC& dc = s.dc;
    CFontHolder font(u"Arial", 14, 0), bold(u"Arial", 15, kFontBold), serif(u"Georgia", 19, kFontItalic);
    CTextFormat caption;
    caption.colour = 0x333333;
    // A label is 16 pixels high, and in the first row what it names starts 18 below the label's
    // top.
    auto label = [&](int x, int y, const char16_t* text) { Draw_TextFmt(caption, &font, dc, text, CRectV(x, y, x + 150, y + 16)); };

    // Row 1: fills, gradients, range gradient, partial repaint.
    label(10, 4, u"Draw_FillRect");
    Draw_FillRect(0x4080C0, dc, CRectV(10, 22, 150, 62));
    label(160, 4, u"Draw_GradientRect");
    Draw_GradientRect(CRectV(160, 22, 300, 42), dc, CRectV(160, 22, 300, 42), 0xFFFFFF, 0xB85F17, kGradientHorizontal);
    Draw_GradientRect(CRectV(160, 42, 300, 62), dc, CRectV(160, 42, 300, 62), 0xEEB680, 0xBB551D, kGradientVertical);
    label(310, 4, u"Draw_GradientRectRange");
    Draw_GradientRectRange(CRectV(310, 22, 450, 62), dc, CRectV(310, 22, 450, 62), 0x202020, 0x00CCFF, kGradientHorizontal, 0.3f, 0.7f);
    label(460, 4, u"partial repaint");
    const CRectV whole(460, 22, 630, 62);
    // Ten strips of 17 pixels, painted one by one from the same whole rectangle. On the sheet they
    // must look like one gradient without seams.
    for (int x = 460; x < 630; x += 17) Draw_GradientRect(whole, dc, CRectV(x, 22, std::min(x + 17, 630), 62), 0x000000, 0x0000FF, kGradientHorizontal);

    // Row 2: lines and pens, polyline, frames.
    label(10, 70, u"pens");
    dc.SelectPenColor(1, 0x000000, false);
    Draw_Line(CPointV(10, 90), CPointV(150, 90), dc);
    dc.SelectPenColor(3, 0x0000C0, true);
    Draw_Line(CPointV(10, 100), CPointV(150, 100), dc);
    dc.SelectDotPen(0x008000);
    Draw_Line(CPointV(10, 110), CPointV(150, 110), dc);
    // A dark band, since the white dashes would vanish on the white sheet.
    Draw_FillRect(0x404040, dc, CRectV(10, 114, 150, 124));
    dc.SelectWhiteDashPen();
    Draw_Line(CPointV(10, 119), CPointV(150, 119), dc);
    label(160, 70, u"Draw_Polyline");
    CGrowArray<CPointV> zigzag;
    for (int i = 0; i < 8; ++i) zigzag.Add(CPointV(160 + i * 20, i % 2 ? 90 : 125));
    dc.SelectPenColor(2, 0xA000A0, false);
    Draw_Polyline(zigzag, dc);
    label(310, 70, u"Draw_FrameRect 1-4");
    for (int w = 1; w <= 4; ++w) Draw_FrameRect(w, dc, CRectV(310 + (w - 1) * 35, 88, 340 + (w - 1) * 35, 125), 0x1D55BB, true);
    label(460, 70, u"Draw_Frame, Draw_Edge");
    Draw_FillRect(0x505050, dc, CRectV(460, 88, 530, 125));
    Draw_Frame(CRectV(465, 92, 525, 121), dc, 5);
    CRectV edge(540, 88, 630, 125);
    Draw_Edge(dc, edge, kEdgeRaised, kBorderRect | kBorderMiddle | kBorderAdjust);
    // The raised edge has already moved the rectangle inside its border. Shrinking it further sets
    // the sunken edge clearly within the raised one.
    edge.Deflate(6, 6);
    Draw_Edge(dc, edge, kEdgeSunken, kBorderRect);

    // Row 3: text.
    label(10, 134, u"Draw_TextFmt");
    CTextFormat shadowed;
    shadowed.colour = 0xFFFFFF;
    shadowed.shadow = true;
    shadowed.shadowColour = 0x000000;
    shadowed.centre = shadowed.verticalCentre = true;
    Draw_FillRect(0xB85F17, dc, CRectV(10, 152, 150, 182));
    Draw_TextFmt(shadowed, &bold, dc, u"Shadowed", CRectV(10, 152, 150, 182));
    CTextFormat wrapped;
    wrapped.wordBreak = true;
    wrapped.colour = 0x202020;
    Draw_TextFmt(wrapped, &serif, dc, u"Words wrap inside their box in Georgia", CRectV(160, 152, 300, 230));
    CTextFormat ellipsis;
    ellipsis.pathEllipsis = true;
    Draw_TextFmt(ellipsis, &font, dc, u"/home/user/Videos/holiday/a very long file name.mp4", CRectV(310, 152, 450, 170));
    // The format object is used again, so the path ellipsis has to be switched off before the end
    // ellipsis is shown.
    ellipsis.pathEllipsis = false;
    ellipsis.endEllipsis = true;
    Draw_TextFmt(ellipsis, &font, dc, u"End ellipsis on a long caption", CRectV(310, 172, 450, 190));
    CTextFormat mnemonic;
    mnemonic.prefix = true;
    mnemonic.expandTabs = true;
    mnemonic.tabLength = 4;
    Draw_TextFmt(mnemonic, &font, dc, u"&File\tCtrl+O", CRectV(310, 192, 450, 210));
    CPointV size = Draw_MeasureTextFont(&bold, u"Measured", false, 0);
    // The grey box has exactly the measured size: text that sticks out of it, or leaves it half
    // empty, reveals a wrong measurement.
    Draw_FillRect(0xD4D4D4, dc, CRectV(460, 152, 460 + size.x, 152 + size.y));
    Draw_TextFmt(caption, &bold, dc, u"Measured", CRectV(460, 152, 630, 152 + size.y));
    dc.SetBkWhite();
    dc.SetBkMode(kBkOpaque);
    // Draw_Text works with the font and colours set in the context, unlike Draw_TextFmt, which is
    // handed its font and format. So they are selected here first.
    dc.SelectObject(font.GetFont());
    dc.SetTextColor(0x0000A0);
    Draw_Text(kDtSingleLine, u"Draw_Text opaque", 0, dc, CRectV(460, 180, 630, 200), false);

    // Row 4: rounded shapes and dial hands.
    label(10, 236, u"Gdip_FillRoundRect");
    Gdip_FillRoundRect(30, dc, CRectV(10, 254, 150, 290), 1, false, 0xEA954B, 0xEEB680, 0xBB551D, true);
    Gdip_FillRoundRect(100, dc, CRectV(10, 296, 150, 316), 0, false, 0, 0xFFFFFF, 0xADADAD, false);
    Gdip_FillRoundRect(40, dc, CRectV(10, 322, 150, 350), 2, true, 0x333333, 0xDCDCDC, 0xFFFFFF, true);
    label(160, 236, u"Gdip_DrawRoundRect");
    Gdip_DrawRoundRect(dc, CRectV(160, 254, 300, 300), 1.5f, 0x1D55BB, 25);
    Gdip_DrawRoundRect(dc, CRectV(170, 310, 290, 350), 3.0f, 0x00CCFF, 100);
    label(310, 236, u"Gdip_DrawDialHand");
    for (int i = 0; i < 4; ++i) {
        CRectV dial(310 + i * 35, 260, 340 + i * 35, 290);
        Gdip_FillRoundRect(100, dc, dial, 1, false, 0x808080, 0xF0F0F0, 0xC0C0C0, true);
        // 12.5, 37.5, 62.5 and 87.5 percent point the four hands along the diagonals, between the
        // directions that the dial test checks.
        Gdip_DrawDialHand(dc, dial, 12.5f + i * 25.0f, 0x0000C0);
    }

    // Row 5: pixels, blends and copies.
    label(10, 360, u"Draw_DIB");
    std::vector<uint8_t> pixels(64 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // Four bytes a pixel: blue grows to the right up to 252, green grows downwards up to
            // 248, and red is 160 throughout.
            uint8_t* p = &pixels[size_t(y * 64 + x) * 4];
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 8), p[2] = 160, p[3] = 0;
        }
    Draw_DIB(CPointV(64, 32), CRectV(10, 378, 74, 410), dc, CPointV(0, 0), pixels.data(), 32, true);
    label(160, 360, u"Draw_AlphaBlend(Pixels)");
    CDrawDC glyph;
    glyph.CreateCompatible(&dc);
    glyph.ResizeBitmap(24, 24);
    // The corners around the disc stay transparent, so the blends below should show a disc and not
    // a square.
    Gdip_FillRoundRect(100, glyph, CRectV(0, 0, 24, 24), 0, false, 0, 0x00FF00, 0x008000, true);
    Draw_AlphaBlendPixels(CRectV(0, 0, 24, 24), CRectV(160, 378, 208, 426), dc, glyph);
    // Opacity rises from 0 to 1 in quarters. Steps of 16 pixels with a width of 24 let neighbours
    // overlap by 8, so the blending shows over earlier copies too.
    for (int i = 0; i <= 4; ++i) Draw_AlphaBlend(24, 24, dc, 215 + i * 16, 378, glyph, 0, 0, i * 0.25f);
    label(310, 360, u"Draw_BitBlt");
    // Source and target are the same context: the filled box of the first row is copied down here.
    // The two areas do not overlap.
    Draw_BitBlt(dc, 310, 378, 140, 40, dc, 10, 22);
    label(460, 360, u"Draw_FrameRectBrush");
    CBrushHolder brush(0x0000C0);
    Draw_FrameRectBrush(dc, CRectV(460, 378, 600, 418), brush);

    std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(dir);
    std::string path = (dir / "draw-sheet.png").string();
    ASSERT_TRUE(DrawBitmap_SavePng(dc.GetSelectedBitmap(), path));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Reading the file back proves that it holds a picture of the right size, not merely that
    // saving reported success.
    DrawBitmap* decoded = DrawBitmap_Decode(bytes);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(DrawBitmap_GetSize(decoded).x, 640);
    // This point lies in the filled box of the first row. The whole ARGB value is compared, so the
    // alpha has to survive the PNG as well.
    EXPECT_EQ(DrawBitmap_GetPixel(decoded, 20, 30), DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 20, 30));
    DrawObj_Delete(decoded);
    std::printf("drawing sheet: %s\n", path.c_str());
}
