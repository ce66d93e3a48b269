/*
 * Tests how two frames are combined, by transforms run through CDXTHost and by the split screen,
 * which draws without a registered transform. Both write into frame A and return it, so the tests
 * keep a clone or make a second frame with the same pattern when they need A's old pixels.
 * Progress runs from B at the start to A at the end. Other tests cover loading short, long and
 * out-of-range parameter blobs and the marking of available catalogue rows. Transforms must be
 * registered before a host is built, which the fixture sees to.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "FrameHelpers.h"
#include "effects/DXTHost.h"
#include "effects/DXTransform.h"
#include "effects/VTransFade.h"
#include "effects/VTransSplitScreen.h"
#include "effects/VideoTrans.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "mixdoc/SpecEffect.h"

using namespace velmor;

namespace {

const Guid kFade = VideoTrans_GetRow(kVideoTransRowFade)->clsid;

// Registers the transforms before each test, so a test does not depend on what an earlier one left
// in the global registry.
struct FadeHost : ::testing::Test {
    void SetUp() override { DXTransform_RegisterBuiltIn(); }
};

}  // namespace

TEST_F(FadeHost, ProgressRunsFromBToA)
{
    CDXTHost host(nullptr, kFade);
    ASSERT_TRUE(host.HasTransform());
    // The last member names the expected picture: 0 is B, 1 is A, 2 is their average. A time equal
    // to the end already counts as finished, and a range of no length gives A without a division
    // by zero.
    const struct { double time, start, end; int which; } cases[] = {
        {-1, 0, 2, 0},  // before the start: B
        {0, 0, 2, 0},
        {3, 0, 2, 1},   // after the end: A
        {2, 0, 2, 1},
        {5, 5, 5, 1},   // an empty range: A
        {1, 0, 2, 2},   // half-way: the average
    };
    for (const auto& c : cases) {
        // The clone keeps A's original pixels, since Execute replaces them in the frame it is
        // given.
        FrameRef a(PatternFrame(64, 48, 1)), b(PatternFrame(64, 48, 90)), refA(a->Clone());
        FrameRef out(host.Execute(a.f, b.f, c.time, c.start, c.end));
        ASSERT_EQ(out.f, a.f);
        int worst = 0;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x)
                for (int shift = 0; shift < 24; shift += 8) {
                    // Shifts 0, 8 and 16 pick the three colour bytes; the top byte is not
                    // compared.
                    const int pa = (PixelAt(*refA, x, y) >> shift) & 255, pb = (PixelAt(*b, x, y) >> shift) & 255;
                    const int got = (PixelAt(*out, x, y) >> shift) & 255;
                    const int want = c.which == 0 ? pb : c.which == 1 ? pa : (pa + pb) / 2;
                    worst = std::max(worst, std::abs(got - want));
                }
        // The ends must match exactly. Half-way may be off by one, because the fade rounds and the
        // integer average here cuts off: 10 and 11 give 11 in the fade and 10 in this test.
        EXPECT_LE(worst, c.which == 2 ? 1 : 0) << c.time << " in " << c.start << ".." << c.end;
    }
    // Six calls with 64 x 48 frames share one set of surfaces. The 32 x 16 pair below forces a new
    // set and raises the count to 2.
    EXPECT_EQ(host.GetSurfaceGeneration(), 1);  // one size, surfaces made once
    FrameRef a(PatternFrame(32, 16, 1)), b(PatternFrame(32, 16, 2));
    FrameRef out(host.Execute(a.f, b.f, 0, 0, 1));
    EXPECT_EQ(host.GetSurfaceGeneration(), 2);
    EXPECT_EQ(host.GetWidth(), 32);
}

TEST_F(FadeHost, FramesOfTheOutputSizeGiveWhatFittingThemGave)
{
    // Top-down RGB32 frames of the output size go in as they are (the fade writes straight
    // into A); the same pictures stored bottom-up are fitted into the surfaces first. Both
    // must give the same picture, for the pointwise fade and for a moving slide. Rows of
    // 148 bytes leave the fade's 16-byte steps a tail.
    auto pictureAt = [](const CVideoBuffer& f, int32_t x, int32_t y) {
        return PixelAt(f, x, f.IsTopDown() ? y : f.GetHeight() - 1 - y);
    };
    for (const int32_t row : {kVideoTransRowFade, kVideoTransRowSlide}) {
        // Separate hosts, so the surfaces filled for the bottom-up frames cannot affect the direct
        // path.
        CDXTHost direct(nullptr, VideoTrans_GetRow(row)->clsid), fitted(nullptr, VideoTrans_GetRow(row)->clsid);
        ASSERT_TRUE(direct.HasTransform());
        for (const double time : {0.0, 0.3, 0.7}) {
            FrameRef a1(PatternFrame(37, 21, 3)), b1(PatternFrame(37, 21, 140));
            FrameRef a2(PatternFrame(37, 21, 3)), b2(PatternFrame(37, 21, 140));
            ASSERT_TRUE(a2->InvertRowOrder());
            ASSERT_TRUE(b2->InvertRowOrder());
            FrameRef out1(direct.Execute(a1.f, b1.f, time, 0, 1)), out2(fitted.Execute(a2.f, b2.f, time, 0, 1));
            ASSERT_EQ(out1.f, a1.f);
            ASSERT_EQ(out2.f, a2.f);
            // The result must keep the row order of the A it was written into, which also shows
            // that the two hosts really were given different layouts.
            EXPECT_TRUE(a1->IsTopDown());
            EXPECT_FALSE(a2->IsTopDown());
            int differ = 0;
            for (int32_t y = 0; y < 21; ++y)
                for (int32_t x = 0; x < 37; ++x) differ += pictureAt(*a1, x, y) != pictureAt(*a2, x, y);
            EXPECT_EQ(differ, 0) << row << " at " << time;
            // The slide is compared between the two paths alone; the arithmetic below belongs to
            // the fade.
            if (row != kVideoTransRowFade) continue;
            // The fade's own rule, byte by byte, with its default full overlap.
            FrameRef refA(PatternFrame(37, 21, 3));
            // The weights are in 256ths. At 0.3 B gets 179 and A gets 77, together 256, so equal
            // bytes stay as they are; the 128 added before the shift rounds to the nearest value.
            // B's pixels are read after the call, so Execute must leave that frame unchanged.
            const uint32_t wb = uint32_t(std::lround((1.0 - time) * 256)), wa = uint32_t(std::lround(time * 256));
            int wrong = 0;
            for (int32_t y = 0; y < 21; ++y)
                for (int32_t x = 0; x < 37; ++x)
                    for (int shift = 0; shift < 24; shift += 8) {
                        const uint32_t pa = (PixelAt(*refA, x, y) >> shift) & 255, pb = (PixelAt(*b1, x, y) >> shift) & 255;
                        wrong += ((PixelAt(*a1, x, y) >> shift) & 255) != std::min<uint32_t>(255, (pb * wb + pa * wa + 128) >> 8);
                    }
            EXPECT_EQ(wrong, 0) << "fade at " << time;
        }
    }
}

TEST_F(FadeHost, SmallerFrameBIsCentredOverBlackNotEnlarged)
{
    CDXTHost host(nullptr, kFade);
    FrameRef a(SolidFrame(720, 576, 0x102030)), b(PatternFrame(360, 288, 7));
    // Time 0 shows B alone. The margins are (720 - 360) / 2 = 180 and (576 - 288) / 2 = 144, so B
    // covers columns 180..539 and rows 144..431, and the pixels checked beside it are black
    // although A is not.
    FrameRef out(host.Execute(a.f, b.f, 0, 0, 1));
    ASSERT_TRUE(out.f);
    SavePng(*out, "fade-fitted-b");
    EXPECT_EQ(PixelAt(*out, 0, 0), 0u);
    EXPECT_EQ(PixelAt(*out, 179, 300), 0u);
    EXPECT_EQ(PixelAt(*out, 180, 144), PixelAt(*b, 0, 0));
    EXPECT_EQ(PixelAt(*out, 539, 431), PixelAt(*b, 359, 287));
    EXPECT_EQ(PixelAt(*out, 540, 431), 0u);
}

TEST_F(FadeHost, MissingFramesOrTransformGiveNull)
{
    FrameRef a(SolidFrame(8, 8, 1)), b(SolidFrame(8, 8, 2));
    CDXTHost host(nullptr, kFade);
    EXPECT_EQ(host.Execute(nullptr, b.f, 0, 0, 1), nullptr);
    EXPECT_EQ(host.Execute(a.f, nullptr, 0, 0, 1), nullptr);
    // No transform is registered under this id. The host can still be built, but it reports that
    // it has none and answers null even for two good frames.
    CDXTHost none(nullptr, Guid{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}});
    EXPECT_FALSE(none.HasTransform());
    EXPECT_EQ(none.Execute(a.f, b.f, 0, 0, 1), nullptr);
}

TEST_F(FadeHost, FadeRecordLoadsClampedAndPartialBlobsKeepTheRest)
{
    CSpecEffect* effect = SpecEffect_New(nullptr);
    CVTransFade fade;
    EXPECT_EQ(fade.LoadParams(effect), 0);  // no blob
    // Attach answers 0 because there is no blob to load, yet it still sets up a host with its
    // transform, so the family can draw with its defaults.
    EXPECT_EQ(fade.Attach(effect), 0);
    ASSERT_TRUE(fade.GetHost() && fade.GetHost()->HasTransform());
    // All cases load into the same object, so their order matters. The blob of 4 bytes expects 0.0
    // because the case before it clamped -3 to 0.0 and a short blob leaves the overlap alone. A
    // record has 16 bytes; what follows them in a longer blob is ignored.
    const struct { std::vector<uint8_t> blob; double overlap; int result; } cases[] = {
        {[] { FadeParams p{}; p.overlap = 0.25; std::vector<uint8_t> v(16); std::memcpy(v.data(), &p, 16); return v; }(), 0.25, 1},
        {[] { FadeParams p{}; p.overlap = 7; std::vector<uint8_t> v(16); std::memcpy(v.data(), &p, 16); return v; }(), 1.0, 1},
        {[] { FadeParams p{}; p.overlap = -3; std::vector<uint8_t> v(16); std::memcpy(v.data(), &p, 16); return v; }(), 0.0, 1},
        {std::vector<uint8_t>(4, 0), 0.0, 1},  // only the version: the overlap stays
        {std::vector<uint8_t>(300, 0), 0.0, 1},  // longer than the record
    };
    for (const auto& c : cases) {
        effect->SetParams(c.blob.data(), int32_t(c.blob.size()));
        EXPECT_EQ(fade.LoadParams(effect), c.result);
        EXPECT_EQ(fade.GetParamsRecord().overlap, c.overlap);
    }
    effect->Release();
}

namespace {

// One layout and its expected result. The rectangles leave out their right and bottom edges, so
// with no border the two halves can meet at column 360. The border colour has red in its low byte.
struct SplitCase {
    const char* name;
    int32_t w, h;
    int32_t vertical, border, aspect;
    uint32_t borderColour;
    CRectV pictureA, pictureB;  // where each solid picture lands in the whole frame
};

// Every pixel: the picture's colour inside its rectangle, the border colour within the
// border of each half, black elsewhere in the halves.
void CheckSplit(const CVideoBuffer& out, const SplitCase& c, uint32_t colourA, uint32_t colourB)
{
    // Halves are rounded down: a width of 721 gives two of 360 and leaves column 720 over.
    const int32_t hw = c.vertical ? c.w / 2 : c.w, hh = c.vertical ? c.h : c.h / 2;
    // Stops after five wrong pixels, so that a broken layout does not flood the log.
    int bad = 0;
    for (int32_t y = 0; y < c.h && bad < 5; ++y)
        for (int32_t x = 0; x < c.w && bad < 5; ++x) {
            uint32_t want;
            if (x >= (c.vertical ? 2 * hw : c.w) || y >= (c.vertical ? c.h : 2 * hh)) {
                want = colourA;  // the odd column or row keeps A's old pixel
            } else {
                // Positions are taken within a pixel's own half, so a single test covers the
                // borders of both. With halves of 288 rows and a border of 3, that is rows 0..2
                // and 285..287 of each.
                const int32_t hx = x % hw, hy = y % hh;
                const bool inBorder = hx < c.border || hy < c.border || hx >= hw - c.border || hy >= hh - c.border;
                // Swaps the red and blue bytes to match what PixelAt returns: 0x000000FF is
                // expected as 0xFF0000.
                const uint32_t border = (c.borderColour & 0xFF) << 16 | (c.borderColour & 0xFF00) | (c.borderColour >> 16 & 0xFF);
                const CPointV p(x, y);
                want = inBorder ? border : c.pictureA.Contains(p.x, p.y) ? colourA : c.pictureB.Contains(p.x, p.y) ? colourB : 0;
            }
            if (PixelAt(out, x, y) != want) {
                ++bad;
                ADD_FAILURE() << c.name << " at " << x << "," << y << ": " << std::hex << PixelAt(out, x, y)
                              << " want " << want;
            }
        }
}

}  // namespace

TEST(SplitScreen, PicturesLandInTheirHalves)
{
    // In the first case each half is 720 x 288 and the border leaves 282 rows. Keeping 720:576
    // gives a width of 352.5, cut to 352, and (720 - 352) / 2 = 184 is the left edge. In the
    // second the inner width is 354, so the height is 283 and the top (576 - 283) / 2 = 146. A
    // border of 100 fills both halves of the last case, so no picture is left.
    const SplitCase cases[] = {
        {"split-defaults", 720, 576, 0, 3, 1, 0, {184, 3, 536, 285}, {184, 291, 536, 573}},
        {"split-vertical-aspect", 720, 576, 1, 3, 1, 0, {3, 146, 357, 429}, {363, 146, 717, 429}},
        {"split-vertical-stretch", 720, 576, 1, 3, 0, 0x00FFFFFF, {3, 3, 357, 573}, {363, 3, 717, 573}},
        {"split-border-0", 720, 576, 1, 0, 0, 0, {0, 0, 360, 576}, {360, 0, 720, 576}},
        {"split-odd-width", 721, 100, 1, 2, 0, 0x000000FF, {2, 2, 358, 98}, {362, 2, 718, 98}},
        {"split-border-too-wide", 100, 60, 0, 100, 1, 0x0000FF00, {}, {}},
    };
    for (const SplitCase& c : cases) {
        const uint32_t colourA = 0xC03010, colourB = 0x20B040;
        FrameRef a(SolidFrame(c.w, c.h, colourA)), b(SolidFrame(c.w, c.h, colourB));
        CVTransSplitScreen split;
        // Starts from the family's own record, so the fields a case does not name keep their
        // defaults.
        SplitScreenParams params = split.GetParamsRecord();
        params.vertical = c.vertical;
        params.borderWidth = c.border;
        params.preserveAspect = c.aspect;
        params.borderColour = c.borderColour;
        split.SetParamsRecord(params);
        const int32_t refs = a->GetRefCount();
        FrameRef out(split.Transform(a.f, b.f, 0.5, 0, 1));
        ASSERT_EQ(out.f, a.f) << c.name;  // the very frame A, one more reference
        EXPECT_EQ(a->GetRefCount(), refs + 1);
        SavePng(*out, c.name);
        CheckSplit(*out, c, colourA, colourB);
    }
}

TEST(SplitScreen, TimeIsIgnoredAndMissingFramesGiveNull)
{
    CVTransSplitScreen split;
    FrameRef b(PatternFrame(64, 48, 3));
    FrameRef first(PatternFrame(64, 48, 9));
    FrameRef r0(split.Transform(first.f, b.f, 0, 0, 1));
    // The times cover the middle, the end and a point far past the range. Each gets a new A with
    // the same pattern, because the previous one has been drawn over.
    for (double t : {0.5, 1.0, 7.0}) {
        FrameRef a(PatternFrame(64, 48, 9));
        FrameRef r(split.Transform(a.f, b.f, t, 0, 1));
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(PixelAt(*r, x, y), PixelAt(*r0, x, y));
    }
    EXPECT_EQ(split.Transform(nullptr, b.f, 0, 0, 1), nullptr);
    EXPECT_EQ(split.Transform(first.f, nullptr, 0, 0, 1), nullptr);
}

TEST(SplitScreen, BlobLoadClampsTheBorderAndKeepsMissingFields)
{
    CSpecEffect* effect = SpecEffect_New(nullptr);
    CVTransSplitScreen split;
    EXPECT_EQ(split.LoadParams(effect), 0);
    SplitScreenParams p = split.GetParamsRecord();
    p.borderWidth = 5000;
    p.vertical = 1;
    // 16 bytes end right after the border width, so preserveAspect is not in the blob and must
    // keep its default of 1. The load still counts as a success, and 5000 comes back as 100, the
    // upper limit.
    effect->SetParams(&p, 16);  // up to the border width only
    EXPECT_EQ(split.LoadParams(effect), 1);
    EXPECT_EQ(split.GetParamsRecord().borderWidth, 100);
    EXPECT_EQ(split.GetParamsRecord().vertical, 1);
    EXPECT_EQ(split.GetParamsRecord().preserveAspect, 1);
    // The lower limit, this time with the complete record: a negative border becomes 0.
    p.borderWidth = -4;
    effect->SetParams(&p, sizeof p);
    split.LoadParams(effect);
    EXPECT_EQ(split.GetParamsRecord().borderWidth, 0);
    effect->Release();
}

TEST(ParseVideoTrans, MarksRegisteredTransformsAndRowsWithoutRegistration)
{
    // Takes the fade away to show that parsing still succeeds and merely leaves that row
    // unavailable, while Split Screen is available regardless.
    DXTransform_Unregister(kFade);
    EXPECT_TRUE(ParseVideoTrans());
    EXPECT_FALSE(VideoTrans_IsAvailable(kFade));
    EXPECT_TRUE(VideoTrans_IsAvailable(VideoTrans_GetRow(kVideoTransRowSplitScreen)->clsid));
    DXTransform_RegisterBuiltIn();
    // Parsed again after registering, so that the marks reflect the registry as it now stands.
    EXPECT_TRUE(ParseVideoTrans());
    EXPECT_TRUE(VideoTrans_IsAvailable(kFade));
    // Every row: the built-in transforms and Split Screen, which needs none.
    for (int32_t row = 0; row < kVideoTransCount; ++row) EXPECT_TRUE(VideoTrans_IsRowAvailable(row)) << row;
    // The marks are global, so they are cleared for the tests that follow.
    VideoTrans_ClearAvailable();
}
