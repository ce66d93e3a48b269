// The Snipdeck arithmetic: the pan, crop and zoom pane's zoom steps and slider scale, quarter
// turns, fitted sizes and pixel snapping, and the window's splitter and page, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editors/PanCropMath.h"
#include "editors/SnipdeckLayout.h"

using namespace velmor;

TEST(PanCropMath, ZoomStepsAndTheSliderScaleStayWithinTheirRanges)
{
    struct Step {
        double zoom;
        bool in;
        double expected;
    };
    for (const Step& s : {Step{1.0, true, 1.06}, Step{1.0, false, 0.94}, Step{0.051, true, 0.05406},
                          Step{0.051, false, 0.05}, Step{9.9, true, 10.0}, Step{9.9, false, 9.306},
                          Step{10.0, true, 10.0}, Step{0.05, false, 0.05}}) {
        SCOPED_TRACE(testing::Message() << s.zoom << (s.in ? " in" : " out"));
        EXPECT_NEAR(PanCrop_ZoomStep(s.zoom, s.in), s.expected, 1e-9);
    }
    struct Scale {
        double position, zoom;
    };
    // Up to 1 the position is the zoom itself. From 1 to 2 it spreads over zooms 1 to 10, so 1.5
    // gives 1 + 0.5 * 9 = 5.5.
    for (const Scale& s : {Scale{0.5, 0.5}, Scale{1.0, 1.0}, Scale{1.5, 5.5}, Scale{2.0, 10.0}}) {
        SCOPED_TRACE(s.position);
        EXPECT_NEAR(PanCrop_ZoomFromSlider(s.position), s.zoom, 1e-9);
        EXPECT_NEAR(PanCrop_SliderFromZoom(s.zoom), s.position, 1e-9);
    }
    // Checked one way only: position 0 is raised to zoom 0.05, which does not lead back to 0.
    EXPECT_NEAR(PanCrop_ZoomFromSlider(0.0), 0.05, 1e-9) << "the slider's end is the least zoom";
    EXPECT_NEAR(PanCrop_ZoomFromSlider(std::numeric_limits<double>::quiet_NaN()), 1.0, 1e-9);
}

// Clockwise the fourth turn gives 360, not 0, and the next one 90; anticlockwise the turns run
// down to 0. An angle between quarters goes to the next quarter in the direction of the turn, so
// 45 becomes 90 or 0.
TEST(PanCropMath, RotationButtonsTurnByQuarters)
{
    float r = 0.0f;
    for (const float want : {90.0f, 180.0f, 270.0f, 360.0f, 90.0f}) {
        r = PanCrop_RotateClockwise(r);
        EXPECT_EQ(r, want);
    }
    r = 0.0f;
    for (const float want : {270.0f, 180.0f, 90.0f, 0.0f}) {
        r = PanCrop_RotateAnticlockwise(r);
        EXPECT_EQ(r, want);
    }
    EXPECT_EQ(PanCrop_RotateClockwise(45.0f), 90.0f);
    EXPECT_EQ(PanCrop_RotateAnticlockwise(45.0f), 0.0f);
}

// A 1920 x 1080 video at target 1280 x 720 in a 640 x 480 mixer frame, and a 4:3 picture
// in the same target.
TEST(PanCropMath, FittedSizesGiveTheOffsetRanges)
{
    // The smaller of the two scales wins: 640 / 1280 = 0.5 against 480 / 720 = 0.67, so the height
    // becomes 360.
    const CPointV target = PanCrop_FitTarget(CPointV(640, 480), CPointV(1280, 720));
    EXPECT_EQ(target.x, 640);
    EXPECT_EQ(target.y, 360);
    const CPointV wide = PanCrop_FitPicture(target, CPointV(1920, 1080));
    EXPECT_EQ(wide.x, 640);
    EXPECT_EQ(wide.y, 360);
    // Here the height decides: 360 / 480 = 0.75, and 640 * 0.75 = 480.
    const CPointV narrow = PanCrop_FitPicture(target, CPointV(640, 480));
    EXPECT_EQ(narrow.x, 480);
    EXPECT_EQ(narrow.y, 360);
    EXPECT_NEAR(double(target.x) / narrow.x, 4.0 / 3.0, 1e-9) << "the horizontal range";
}

TEST(PanCropMath, OffsetsSnapToWholeOutputPixelsWithinTheRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double offset;
        int32_t output, picture;
        bool snaps;
        double expected;
    };
    // An offset of 0.25 is 320 of 1280 output pixels. 0.2504 would be 320.512 and comes back as
    // 320, that is 0.25. With 320 output pixels, 1/640 is half a pixel, and the snap is refused.
    const Case cases[] = {
        {"on the grid", 0.25, 1280, 640, true, 0.25},
        {"left of centre", -0.25, 1280, 640, true, -0.25},
        {"between output pixels", 0.2504, 1280, 640, true, 0.25},
        {"a coarser output misses the picture pixel", 1.0 / 640, 320, 640, false, 0.0},
        {"a huge offset is held at the range", 1e300, 1280, 640, true, 1.0},
        {"beyond the range on the left", -7.0, 1280, 640, true, -1.0},
        {"not a number counts as none", nan, 1280, 640, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value outside the range of -1 to 1 given below, so an untouched result can be told
        // from a written one.
        double snapped = 42.0;
        EXPECT_EQ(PanCrop_SnapOffset(c.offset, c.output, c.picture, -1.0, 1.0, snapped), c.snaps);
        if (c.snaps) {
            EXPECT_NEAR(snapped, c.expected, 1e-9);
        } else {
            EXPECT_EQ(snapped, 42.0) << "left alone";
        }
    }
}

// The window's splitter: any stored fraction lays the bar inside the window, a drag ends
// within 0.05..0.95; the page is a distance whatever the mix start.
TEST(SnipdeckLayout, TheSplitterStaysInsideAndThePageIsADistance)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Place {
        float fraction;
        int32_t expected;
    };
    // Across the 400 pixels from 100 to 500, 0.2 gives 180. The largest left edge is 496, which
    // keeps 4 pixels for the bar. NaN lands where 0.2 does. 1e30 must be limited before it becomes
    // an integer, since that conversion is undefined for values out of range.
    for (const Place& p : {Place{0.2f, 180}, Place{5.0f, 496}, Place{-3.0f, 100}, Place{nan, 180},
                           Place{1e30f, 496}, Place{0.0f, 100}}) {
        SCOPED_TRACE(p.fraction);
        EXPECT_EQ(Snipdeck_SplitterLeft(p.fraction, 100, 500), p.expected);
    }
    // No place leaves room for the bar here, and the left edge wins.
    EXPECT_EQ(Snipdeck_SplitterLeft(0.5f, 100, 102), 100) << "narrower than the bar";
    EXPECT_FLOAT_EQ(Snipdeck_FractionAfterDrag(100, 100, 500), 0.05f);
    EXPECT_FLOAT_EQ(Snipdeck_FractionAfterDrag(496, 100, 500), 0.95f);
    EXPECT_FLOAT_EQ(Snipdeck_FractionAfterDrag(300, 100, 500), 0.5f);
    EXPECT_DOUBLE_EQ(Snipdeck_PageStep(0.05, 400), 20.0);
    EXPECT_DOUBLE_EQ(Snipdeck_PageStep(0.05, -10), 0.0);
    // The product would be 400000; the step is held at 28800.
    EXPECT_DOUBLE_EQ(Snipdeck_PageStep(1000.0, 400), 28800.0);
}
