// The track area of a real mix window on the offscreen platform: time to columns and
// back, auto-scroll and panning steps, scrubbing from the play-cursor line, wheel zoom,
// the lanes' grobs, hints, tooltips and keys, and a paint pass that copies only the
// cursor's columns while the position moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "MixFixture.h"
#include "WidgetHost.h"
#include "effects/AudioFxPropListener.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "engine/Timeline.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "platform/draw/DrawObjects.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobLoopRegion.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/TimelineWnd.h"
#include "timeline/TrackSkin.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {

// For the checks below: found by argument lookup, kept to this file.
static bool operator==(const CPointV& a, const CPointV& b) { return a.x == b.x && a.y == b.y; }
// These comparisons stay static at namespace level because GoogleTest looks operators up by
// argument type. From inside the unnamed namespace below they would not be found for a velmor
// type.
static bool operator==(const CRectV& a, const CRectV& b) { return a.Equals(b); }
// GoogleTest calls PrintTo through the same argument lookup, so a failed comparison prints
// coordinates instead of raw bytes.
static void PrintTo(const CPointV& p, std::ostream* out) { *out << test::Text(p); }
static void PrintTo(const CRectV& r, std::ostream* out) { *out << test::Text(r); }

namespace {

// Counts deliveries without looking at the event, so what is counted depends only on the id given
// to Subscribe. The counters are locals that die before the mix does, so a test must unsubscribe
// its counter before returning.
class CCounter : public CSpecListener {
public:
    void OnSpecEvent(const CSpecEvent*) override { ++count; }
    int count = 0;
};

// Runs a real mix window inside the widget host's root. Tests change the mix or inject input, then
// read the result from the area, from the back buffer or from the rectangles copied to the window.
// Setup fixes the scale at 0.5 seconds per column, which most expected columns rely on: 50 s lies
// at column 100.
class TrackArea : public test::WidgetHost {
protected:
    void SetUp() override
    {
        // A fatal failure while the engine starts leaves SetUp here, so no window is built on a
        // half-started engine. TearDown still runs after that and copes with the null wnd.
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&boxes, "trackarea-", cache));
        wnd = std::make_unique<CTimelineWnd>(root.get());
        wnd->SetPlacement(FullAreaWindowRect());
        // Both pointers are borrowed from the window and are valid only until TearDown resets wnd.
        area = wnd->GetTrackArea();
        mix = wnd->GetDocument();
        mix->SetZoomScale(0.5);
        // The play position stays inside the mix range.
        mix->SetMixRangeRaw(0.0, 200.0);
    }
    void TearDown() override
    {
        // The window and its mix go first, while the engine they use is still running.
        wnd.reset();
        EngineTest_Stop();
    }
    CSpecLane* AddLane(int32_t type)
    {
        // The lock is held until the helper returns, so callers get the lane with the mix already
        // unlocked.
        CSpecLock lock(kSpecLockBoth, mix);
        return mix->AddLane(type);
    }
    CSpecTrack* AddTone(CSpecLane* lane, const char* name, double start)
    {
        // The file is made before the lock is taken, so the mix is not held while the tone is
        // generated. Two tones in one test need different names, since the name is the path in the
        // cache.
        const CStr file = EngineTest_SoxTone(cache / name, 440.0, 2.0, 0.5);
        CSpecLock lock(kSpecLockBoth, mix);
        return lane->AddItem(kSpecMediaAudio, file, start, 0.0, -1.0, 0.0);
    }
    // The cursor line's column after a paint pass moved it there.
    int32_t CursorColumn()
    {
        // Setting the play position does not move the line by itself; the paint pass does. A
        // hidden line has an empty rectangle, so this then returns 0, which a test must not
        // mistake for a line at the left edge.
        root->PaintWindow();
        return area->GetCursorLine().GetRect().left;
    }
    // A skin colour as the back buffer holds it.
    static uint32_t Skin(int32_t index)
    {
        const uint32_t c = GIDX_GetColour(index);
        // Swaps the lowest and the third byte and drops the top one: 0x112233 becomes 0x332211.
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
    // Compares the three colour bytes one by one and ignores the top byte, so a back buffer pixel
    // with alpha can be held against a skin colour without it. A difference equal to the tolerance
    // still passes.
    static bool Near(uint32_t a, uint32_t b, int tolerance = 24)
    {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
        return true;
    }

    CScriptedBoxes boxes;
    std::filesystem::path cache;
    std::unique_ptr<CTimelineWnd> wnd;
    CGrobTrackArea* area = nullptr;
    CTimeline* mix = nullptr;
};

// TimeToX and XToTime must be inverses up to the fraction of a column, for any mix start and
// scroll position.
TEST_F(TrackArea, TimeMapsToColumnsInOnePlace)
{
    ASSERT_EQ(area->GetRect().left, 0);
    // At 0.5 s a column, 1.25 s is column 2.5, which gives 2 rounded down and 3 rounded up. The
    // scroll position is subtracted afterwards, so 1.0 s at scroll 40 gives 2 - 40 = -38. The mix
    // start is taken off the time first: 11.25 s in a mix from 10 s is again 2.5 columns.
    struct Case {
        double start;      // mix start
        int32_t scroll;    // horizontal scroll position
        double t;
        int32_t down, up;  // TimeToX modes 4 and 8
    } cases[] = {
        {0.0, -1, 1.0, 2, 2},     // on a column boundary both modes agree
        {0.0, -1, 1.25, 2, 3},    // off one they differ by exactly one
        {0.0, 0, 1.25, 2, 3},     // -1 counts as 0
        {0.0, 40, 1.0, -38, -38},
        {10.0, -1, 10.0, 0, 0},   // a mix from 10 s starts at the left edge
        {10.0, -1, 11.25, 2, 3},
    };
    for (const Case& c : cases) {
        mix->SetMixRangeRaw(c.start, 100.0);
        area->SetScroll(c.scroll, -1);
        SCOPED_TRACE(c.t);
        EXPECT_EQ(area->TimeToX(c.t, kTimeToXDown), c.down);
        EXPECT_EQ(area->TimeToX(c.t, kTimeToXUp), c.up);
        // The way back lands on the start of the column: 1.25 s went to column 2, and column 2 is
        // 1.0 s. The expected value is floored to half seconds for this reason and never falls
        // before the mix start.
        EXPECT_DOUBLE_EQ(area->XToTime(c.down), std::max(c.start, std::floor((c.t - c.start) * 2) / 2 + c.start));
    }
    mix->SetMixRangeRaw(10.0, 100.0);
    area->SetScroll(-1, -1);
    // Unclamped, column -30 would be 10 - 15 = -5 s.
    EXPECT_DOUBLE_EQ(area->XToTime(-30), 10.0) << "left of the area is the mix start";
    mix->SetZoomScale(32.0);
    // Near the largest column at 32 s each, the product is far beyond any mix, and the result
    // stops at 28800 s, which is eight hours.
    EXPECT_DOUBLE_EQ(area->XToTime(INT32_MAX - 1), 28800.0);
    mix->SetMixRangeRaw(0.0, 100.0);
    EXPECT_DOUBLE_EQ(area->XToTime(-5), 0.0);
    // A duration is only columns times scale, here 10 × 32.
    EXPECT_DOUBLE_EQ(area->PixelsToDuration(10), 320.0);
}

// The area is 400 columns wide. A point outside moves the scroll position by its overshoot plus 50
// more: -50 takes 100 to 0, and 450 takes it to 200. A point inside leaves it alone.
TEST_F(TrackArea, EdgeScrollStepsByPagesAndACollapsedAreaStays)
{
    area->SetScroll(100, -1);
    EXPECT_EQ(area->EdgeScrollPosition(-50), 100 - 50 - 50);
    EXPECT_EQ(area->EdgeScrollPosition(450), 100 + 450 + 50 - 400);
    EXPECT_EQ(area->EdgeScrollPosition(200), 100);
    wnd->SetPlacement(CRectV(0, 0, 0, kHeight));
    ASSERT_EQ(area->GetRect().Width(), 0);
    EXPECT_EQ(area->EdgeScrollPosition(-50), 100) << "no width: nothing to step by";
    EXPECT_EQ(area->EdgeScrollPosition(50), 100);
}

// The step is 50 pixels for each second the cursor has been outside, held between 2 and 500.
// AutoScrollStep returns a new position computed from the one passed in and does not add up
// earlier results, so each case starts again from 1000.
TEST_F(TrackArea, AutoScrollAcceleratesFrom2To500PixelsATick)
{
    const double t0 = SysTimer_GetSeconds();
    // Each axis has its own minimum and maximum. The vertical minimum of -1 switches that axis
    // off, which is why y stays 7 in every case of the accelerating part.
    area->BeginAutoScroll(true, CPointV(0, -1), CPointV(INT32_MAX, -1));
    const CPointV from(1000, 7);
    // The clock runs from BeginAutoScroll and not from the previous call, so the cases can go back
    // in time. 30 s would give 1500 and is capped; 0.01 s would give half a pixel and is raised to
    // 2.
    struct Case {
        double after;
        CPointV cursor;
        int32_t x;
    } cases[] = {
        {1.0, {450, 100}, 1050},   // 1 s outside to the right: 50 pixels
        {10.0, {450, 100}, 1500},  // 10 s: 500
        {30.0, {-5, 100}, 500},    // capped at 500, to the left
        {0.01, {450, 100}, 1002},  // at least 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        const CPointV next = area->AutoScrollStep(t0 + c.after, c.cursor, from);
        EXPECT_EQ(next.x, c.x);
        EXPECT_EQ(next.y, 7) << "an axis whose minimum is -1 never moves";
    }
    // This call has a side effect the next line depends on: a cursor inside resets the clock to t0
    // + 40. One second later the step is therefore 50 again and not the capped 500.
    EXPECT_EQ(area->AutoScrollStep(t0 + 40.0, CPointV(200, 100), from).x, 1000) << "inside: no step";
    EXPECT_EQ(area->AutoScrollStep(t0 + 41.0, CPointV(450, 100), from).x, 1050) << "the clock restarted inside";
    // Two seconds after the reset the step is 100 to the left, and 10 - 100 is held at 0.
    EXPECT_EQ(area->AutoScrollStep(t0 + 42.0, CPointV(-100, 100), CPointV(10, 7)).x, 0) << "limited to the minimum";

    // Without acceleration time plays no part: the cursor is 10 past the right edge of 400 and 10
    // past the bottom edge of 300, and both axes move by 10.
    area->BeginAutoScroll(false, CPointV(0, 0), CPointV(INT32_MAX, INT32_MAX));
    EXPECT_EQ(area->AutoScrollStep(t0, CPointV(410, 310), from), CPointV(1010, 17)) << "the overshoot itself";
    area->EndAutoScroll();
    EXPECT_EQ(area->AutoScrollStep(t0, CPointV(410, 310), from), from) << "not active";
}

// The middle button starts panning, and the step is the cursor's distance from the press beyond 17
// pixels on each axis. Steps come from the same AutoScrollStep as edge scrolling, which also
// chooses the cursor shape, so GetPanCursor is meaningful only after a step.
TEST_F(TrackArea, PanningHasA17PixelDeadZoneAndACursorPerDirection)
{
    // A scroll position of -1 means the axis does not scroll, although the time mapping treats it
    // as 0. With both axes off there is nothing to pan.
    area->SetScroll(-1, -1);
    Mouse(WinMouseAction::Press, 200, 100, kKeyStateMButton, WinMouseButton::Middle);
    EXPECT_FALSE(area->IsPanning()) << "neither axis scrolls";

    area->SetScroll(0, 0);
    Mouse(WinMouseAction::Press, 200, 100, kKeyStateMButton, WinMouseButton::Middle);
    Mouse(WinMouseAction::Release, 200, 100, 0, WinMouseButton::Middle);
    ASSERT_TRUE(area->IsPanning()) << "a release on the marker keeps panning";
    ASSERT_NE(area->GetPanMarker(), nullptr);
    EXPECT_EQ(area->GetPanMarker()->GetRect(), CRectV(183, 83, 217, 117)) << "34 pixels, centred on the press";
    // The marker sits right under the pointer. If it were hit, the area would no longer get the
    // mouse while panning.
    EXPECT_EQ(root->HitTest(CPointV(200, 100)), area) << "the marker takes no mouse";
    const CPointV at(500, 500);
    // The press was at (200, 100). A cursor at x 217 is 17 away and still gives 0, 218 gives 1,
    // and 240 gives 40 - 17 = 23. Each axis has its own dead zone, so (200, 140) moves only
    // downwards.
    struct Case {
        CPointV cursor;
        CPointV step;
        int32_t shape;
    } both[] = {
        {{217, 117}, {0, 0}, 23},   {{218, 100}, {1, 0}, 17},  {{183, 100}, {0, 0}, 23},
        {{182, 100}, {-1, 0}, 18},  {{240, 140}, {23, 23}, 21}, {{160, 140}, {-23, 23}, 22},
        {{200, 140}, {0, 23}, 16},  {{160, 60}, {-23, -23}, 20}, {{240, 60}, {23, -23}, 19},
        {{200, 60}, {0, -23}, 15},
    };
    for (const Case& c : both) {
        SCOPED_TRACE(test::Text(c.cursor));
        // The time is 0.0 for every call, so the speed comes from distance alone.
        const CPointV next = area->AutoScrollStep(0.0, c.cursor, at);
        EXPECT_EQ(next, CPointV(at.x + c.step.x, at.y + c.step.y));
        EXPECT_EQ(area->GetPanCursor(), c.shape);
    }
    Mouse(WinMouseAction::Press, 200, 100, kKeyStateMButton, WinMouseButton::Middle);
    EXPECT_FALSE(area->IsPanning()) << "the next middle press ends it";
    EXPECT_EQ(area->GetPanMarker(), nullptr);
    // Capture has to be given back when panning ends, or later mouse input would still go to the
    // area.
    EXPECT_EQ(root->GetCapture(), nullptr);

    // With only the horizontal axis on, a cursor 60 pixels below the press adds nothing to y, and
    // the shape is the one for plain right. Straight below the press nothing moves at all and the
    // resting shape for this case appears.
    area->SetScroll(0, -1);
    Mouse(WinMouseAction::Press, 200, 100, kKeyStateMButton, WinMouseButton::Middle);
    ASSERT_TRUE(area->IsPanning());
    EXPECT_EQ(area->AutoScrollStep(0.0, CPointV(240, 160), at), CPointV(523, 500)) << "the vertical axis never moves";
    EXPECT_EQ(area->GetPanCursor(), 17);
    EXPECT_EQ(area->AutoScrollStep(0.0, CPointV(200, 160), at), at);
    EXPECT_EQ(area->GetPanCursor(), 10) << "only the horizontal axis scrolls";
    Mouse(WinMouseAction::Release, 300, 100, 0, WinMouseButton::Middle);
    EXPECT_FALSE(area->IsPanning()) << "a release off the marker ends it";
}

// The hit zone of the line begins one column left of it. A press there moves the play position
// with the pointer; a press one column further left is an ordinary click, and dragging it changes
// nothing.
TEST_F(TrackArea, APressOnePixelLeftOfTheCursorLineScrubsTwoPixelsLeftDoesNot)
{
    CCounter clicks;
    mix->Subscribe(kViewEvtAreaClick, &clicks);
    AddLane(kSpecLaneAudio);  // the play position is the audio mixer's
    mix->SetPlayPosition(50.0);
    const int32_t x = CursorColumn();
    ASSERT_EQ(x, 100);
    const int32_t y = 150;

    // Set first so that the click has something to clear.
    area->SetResume(true);
    Press(x - 2, y);
    EXPECT_FALSE(area->IsScrubbing());
    Drag(x + 40, y);
    Release(x + 40, y);
    EXPECT_DOUBLE_EQ(mix->GetPlayPosition(), 50.0);
    EXPECT_FALSE(area->GetResume()) << "a click clears the follow flag";
    EXPECT_EQ(clicks.count, 1);

    Press(x - 1, y);
    EXPECT_TRUE(area->IsScrubbing());
    Drag(x + 40, y);
    // The position follows the pointer itself, not the distance dragged: column 140 is 70 s and
    // then column 110 is 55 s.
    EXPECT_DOUBLE_EQ(mix->GetPlayPosition(), area->XToTime(x + 40));
    Drag(x + 10, y);
    EXPECT_DOUBLE_EQ(mix->GetPlayPosition(), area->XToTime(x + 10));
    Release(x + 10, y);
    EXPECT_FALSE(area->IsScrubbing());
    EXPECT_EQ(root->GetCapture(), nullptr);
    // A scrub is reported as an area click too, so the count goes from 1 to 2.
    EXPECT_EQ(clicks.count, 2);
    EXPECT_EQ(CursorColumn(), x + 10);
    // The mix lives until TearDown while the counter ends with this function.
    mix->Unsubscribe(&clicks);
}

// The edge picks the side of the segment and the lane it snapped from picks the height: the top
// corner for a lane above, the bottom corner for one below, the full height when neither is set.
// The image number follows the same pattern, 68 to 70 for the start edge and 71 to 73 for the end.
TEST_F(TrackArea, SnapMarksSitAtTheSnappedEdgeAndTheirLanesSide)
{
    const CPointV size = GIDX_GetImageSize(68);
    ASSERT_GT(size.x, 0) << "the skin has the snap marks";
    // One size is used to work out all the boxes below, so the six images must agree on it.
    for (int32_t image = 69; image <= 73; ++image) EXPECT_EQ(GIDX_GetImageSize(image), size) << image;
    EXPECT_NE(GIDX_LoadIcon(14, CPointV(32, 32)), nullptr) << "the pan marker";
    const CRectV r(100, 20, 160, 80);
    struct Case {
        int32_t start, above, below;
        int32_t image;
        CRectV box;
    } cases[] = {
        {1, 0, 0, 68, {100, 20, 100 + size.x, 80}},
        {1, 1, 0, 69, {100, 20, 100 + size.x, 20 + size.y}},
        {1, 0, 1, 70, {100, 80 - size.y, 100 + size.x, 80}},
        {0, 0, 0, 71, {160 - size.x, 20, 160, 80}},
        {0, 1, 0, 72, {160 - size.x, 20, 160, 20 + size.y}},
        {0, 0, 1, 73, {160 - size.x, 80 - size.y, 160, 80}},
    };
    for (const Case& c : cases) {
        CTrackSnapState snap;
        snap.startEdge = c.start;
        snap.fromAbove = c.above;
        snap.fromBelow = c.below;
        EXPECT_EQ(CGrobTrackArea::SnapMarkerImage(snap), c.image);
        EXPECT_EQ(CGrobTrackArea::SnapMarkerBox(snap, r, size), c.box) << c.image;
    }

    // Marks are drawn only while the palette's segment snap is on, whatever the grid snap.
    auto drawnPixels = [&](int32_t segmentSnap) {
        {
            CSpecLock lock(kSpecLockBoth, mix);
            mix->SetSwitch22(segmentSnap);
            mix->SetSnapToGrid(1 - segmentSnap);
        }
        CDrawDC dc;
        dc.CreateCompatible(nullptr);
        dc.ResizeBitmap(100, 200);
        // Pure green serves as the untouched background; any pixel that is no longer opaque green
        // counts as drawn.
        Draw_FillRect(0x00FF00, dc, CRectV(0, 0, 200, 100));
        area->DrawSnapMarker(CTrackSnapState{}, dc, r);
        int n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) n += DrawBitmap_GetPixel(dc.GetSelectedBitmap(), x, y) != 0xFF00FF00u;
        return n;
    };
    EXPECT_GT(drawnPixels(1), 0);
    EXPECT_EQ(drawnPixels(0), 0);
}

// One wheel notch of 120 moves to the next finer entry of the zoom table and -120 to the next
// coarser one. At either end the scale must stay as it is rather than wrap or leave the table.
TEST_F(TrackArea, TheWheelZoomsOneStepAndStopsAtTheTablesEnds)
{
    mix->SetZoomScale(0.00025);
    WinInject_Wheel(window, 200, 150, 120, 0);
    // The injected wheel only takes effect once the window's messages are pumped, so the scale is
    // read after this.
    test::PumpWindows();
    EXPECT_FLOAT_EQ(float(mix->GetTimeScale()), 0.00025f) << "finest";
    WinInject_Wheel(window, 200, 150, -120, 0);
    test::PumpWindows();
    EXPECT_FLOAT_EQ(float(mix->GetTimeScale()), 0.000375f);
    mix->SetZoomScale(32.0);
    WinInject_Wheel(window, 200, 150, -120, 0);
    test::PumpWindows();
    EXPECT_FLOAT_EQ(float(mix->GetTimeScale()), 32.0f) << "coarsest";
    WinInject_Wheel(window, 200, 150, 120, 0);
    test::PumpWindows();
    EXPECT_FLOAT_EQ(float(mix->GetTimeScale()), 16.0f);
}

// The line is two columns wide and is shown while any part of it could touch its band, with the
// left limit at band.left - 2 and the right limit at band.right itself.
TEST_F(TrackArea, TheCursorLineShowsUpToTwoPixelsLeftOfItsBand)
{
    AddLane(kSpecLaneAudio);
    CDragImage& line = area->GetCursorLine();
    const CRectV band(100, 10, 300, 200);
    // SetRect gives the band the line may move in, while GetRect returns the line's own place.
    // GetBand returns what was set here.
    line.SetRect(band);
    // Scale 0.5: a column per half second.
    mix->SetPlayPosition(49.0);
    EXPECT_EQ(CursorColumn(), 98);
    EXPECT_EQ(line.GetRect(), CRectV(98, 10, 100, 200));
    mix->SetPlayPosition(48.5);
    // 48.5 s is column 97, three left of the band, so the line is hidden and the helper's 0 comes
    // from the empty rectangle.
    EXPECT_EQ(CursorColumn(), 0);
    EXPECT_TRUE(line.GetRect().IsEmpty()) << "3 pixels left of the band";
    mix->SetPlayPosition(150.0);
    EXPECT_EQ(CursorColumn(), 300) << "at the band's right edge";

    // The line's picture is kept for as long as its band is the same; a band of another height,
    // 140 instead of 190, needs one new picture.
    const int32_t pictures = line.GetPictureCount();
    line.SetRect(band);
    root->PaintWindow();
    EXPECT_EQ(line.GetPictureCount(), pictures) << "the same band again makes no new picture";
    line.SetRect(CRectV(100, 10, 300, 150));
    root->PaintWindow();
    EXPECT_EQ(line.GetPictureCount(), pictures + 1);

    wnd->SetVisible(false);
    root->PaintWindow();
    EXPECT_TRUE(line.GetRect().IsEmpty()) << "a hidden ancestor hides the line";
    EXPECT_EQ(line.GetBand(), CRectV(100, 10, 300, 150)) << "the band stays";
    wnd->SetVisible(true);
    // Visibility is looked at during the paint pass, so the line returns only now and not with
    // SetVisible.
    root->PaintWindow();
    EXPECT_FALSE(line.GetRect().IsEmpty());
}

namespace {

// A half-open range of window columns: right is the first column not included.
struct Columns {
    int32_t left, right;
};

// What a move of the play position copies to the window: the cursor line's old and new
// columns and the ruler's play marker where it was and where it is.
Columns CursorColumns(int32_t old, int32_t now, const CRectV& oldMarker, const CRectV& nowMarker)
{
    // The 2 is the width of the line. A move from column 40 to 42 allows 40 up to 44.
    Columns c{std::min(old, now), std::max(old, now) + 2};
    for (const CRectV& m : {oldMarker, nowMarker}) {
        // An empty marker rectangle would otherwise pull the range towards its meaningless
        // coordinates and make the check too lenient.
        if (m.IsEmpty()) continue;
        c.left = std::min(c.left, m.left);
        c.right = std::max(c.right, m.right);
    }
    return c;
}

}  // namespace

// Reads the rectangle that reached the window after a move and requires it to lie within the
// columns that had to change. A repaint of the whole area would fail here.
TEST_F(TrackArea, AMovingCursorCopiesOnlyItsOldAndNewColumns)
{
    AddLane(kSpecLaneAudio);
    mix->SetPlayPosition(20.0);
    Paint();
    test::PumpWindows();
    WinRect painted;
    // Rectangles left from the first full paint are thrown away, so the next one taken belongs to
    // the move alone.
    while (WinInject_TakePainted(window, painted)) {}
    for (double t : {21.0, 40.0}) {
        const int32_t old = area->GetCursorLine().GetRect().left;
        // The old marker has to be read before the position changes, since the paint pass replaces
        // it.
        const CRectV oldMarker = wnd->GetLoopRegion()->GetMarkerRect();
        mix->SetPlayPosition(t);
        root->PaintWindow();
        test::PumpWindows();
        const int32_t now = area->GetCursorLine().GetRect().left;
        ASSERT_NE(old, now);
        ASSERT_TRUE(WinInject_TakePainted(window, painted));
        SCOPED_TRACE(t);
        const Columns copied = CursorColumns(old, now, oldMarker, wnd->GetLoopRegion()->GetMarkerRect());
        EXPECT_GE(painted.left, copied.left);
        EXPECT_LE(painted.right, copied.right);
        // The step from 21 s to 40 s goes from column 42 to 80, far enough for an exact check: the
        // painted width must span both places. The step from 20 s to 21 s is only two columns,
        // where the exact width is not required.
        if (std::abs(now - old) >= 10) {
            EXPECT_EQ(painted.right - painted.left, copied.right - copied.left) << "both places, one copy each";
        }
    }
}

// The same limit as for single moves, now held on each tick of playback.
TEST_F(TrackArea, WhileTheMixPlaysTheLineFollowsAtTheCostOfItsColumns)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    ASSERT_NE(AddTone(lane, "a.wav", 0.0), nullptr);
    mix->SetZoomScale(0.016);  // 16 ms a column: the line moves on most ticks
    mix->DeselectAllExcept(nullptr);  // no marching outline to repaint
    mix->SetPlayPosition(0.0);
    Tick(3);  // the lane places its new item's segment and orders it
    Paint();
    test::PumpWindows();
    WinRect painted;
    // Drains what the first paint copied, so the measured ticks start from nothing.
    while (WinInject_TakePainted(window, painted)) {}
    const int32_t first = area->GetCursorLine().GetRect().left;
    ASSERT_EQ(mix->Play(), 1);
    // Starting to play may repaint the view once; from then on only the line is copied.
    Tick(2);
    while (WinInject_TakePainted(window, painted)) {}
    int moves = 0;
    int32_t old = area->GetCursorLine().GetRect().left;
    CRectV oldMarker = wnd->GetLoopRegion()->GetMarkerRect();
    // Waits for three moves rather than a fixed number of ticks, because a tick need not move the
    // line. 400 ticks is the limit that keeps a line that never moves from hanging the test.
    for (int i = 0; i < 400 && moves < 3; ++i) {
        Tick();
        const int32_t now = area->GetCursorLine().GetRect().left;
        const CRectV nowMarker = wnd->GetLoopRegion()->GetMarkerRect();
        SCOPED_TRACE(now);
        // A tick may paint nothing, which is fine; only what was painted is checked.
        if (WinInject_TakePainted(window, painted)) {
            const Columns copied = CursorColumns(old, now, oldMarker, nowMarker);
            EXPECT_GE(painted.left, copied.left);
            EXPECT_LE(painted.right, copied.right);
        }
        if (now != old) ++moves;
        // Old places are renewed after every tick, so each tick is held to its own move and not to
        // the whole distance since the start.
        old = now;
        oldMarker = nowMarker;
    }
    mix->Stop();
    EXPECT_EQ(moves, 3) << "the line moved while the mix played";
    EXPECT_GT(old, first);
}

// Checks that lanes and their grobs stay in step as lanes are added and removed, and then the row
// arithmetic for effects, which is static and needs no window.
TEST_F(TrackArea, LanesGetGrobsHintsAndTheirRows)
{
    CSpecLane* audio = AddLane(kSpecLaneAudio);
    CSpecLane* video = AddLane(kSpecLaneVideo);
    ASSERT_EQ(area->GetLaneGrobs().size(), 2u);
    mix->SetMixRangeRaw(0.0, 1.0);  // grid lines only at the left, away from the hint
    CGrobTrackLane* a = TrackLane_Of(audio);
    CGrobTrackLane* v = TrackLane_Of(video);
    ASSERT_TRUE(a && v);
    const int32_t top = area->GetRect().top;
    EXPECT_EQ(a->GetRect(), CRectV(0, top, kWidth, top + audio->GetHeight()));
    EXPECT_EQ(v->GetRect().top, top + audio->GetHeight() + 4) << "a divider strip between";
    // The y lies one pixel into the divider. The strict lookup finds no lane there; with true the
    // strip counts for the lane above it.
    EXPECT_EQ(area->LaneAtY(top + audio->GetHeight() + 1, false), nullptr);
    EXPECT_EQ(area->LaneAtY(top + audio->GetHeight() + 1, true), a);
    EXPECT_EQ(area->LaneNearestY(280), v);
    EXPECT_EQ(area->FirstLane(), a);
    EXPECT_EQ(area->LastLane(), v);
    EXPECT_EQ(a->GetPromptId(), 86) << "the mix view's prompt";

    // Segments of neighbouring lanes differ in colour; a muted lane's are grey, as dimmed.
    ControlColours ca, cv, dimmed, muted;
    a->GetSegmentColours(ca, false);
    // Only the first colour of each set is compared. Dimming must change it, and muting must give
    // the same result as asking for the dimmed set.
    v->GetSegmentColours(cv, false);
    a->GetSegmentColours(dimmed, true);
    EXPECT_NE(ca.colours[0], cv.colours[0]);
    EXPECT_NE(ca.colours[0], dimmed.colours[0]);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        audio->SetMute(1);
    }
    a->GetSegmentColours(muted, false);
    EXPECT_EQ(muted.colours[0], dimmed.colours[0]);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        audio->SetMute(0);
    }

    // The hint: text in the hint colour near the lane's middle, until an item comes.
    auto hintPixels = [&](CGrobTrackLane* lane) {
        Paint();
        const CRectV r = lane->GetRect();
        int n = 0;
        // Skips the lane's border rows and 100 columns on each side, so only its middle is
        // counted. A pixel must resemble the hint colour without being nearly the background, as
        // the loose tolerance of 40 suits blended text edges.
        for (int32_t y = r.top + 1; y < r.bottom - 1; ++y)
            for (int32_t x = r.left + 100; x < r.right - 100; ++x)
                n += Near(Pixel(x, y), Skin(kSkinLaneHint), 40) &&
                     !Near(Pixel(x, y), Skin(kSkinLaneBackground), 8);
        return n;
    };
    EXPECT_GT(hintPixels(a), 30);
    EXPECT_GT(hintPixels(v), 30);
    CSpecTrack* item = AddTone(audio, "a.wav", 0.0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(hintPixels(a), 0) << "the hint goes with the first item";

    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->RemoveLane(video);
    }
    EXPECT_EQ(area->GetLaneGrobs().size(), 1u);
    EXPECT_EQ(area->LastLane(), a);

    // Rows are numbered 1 to 5 and index 0 is unused. Of 208 pixels, 4 are margin at each end,
    // which leaves 40 a row. The pointer at 89 is in the third row; 2 and 4 are each one row away,
    // and the lower number is chosen.
    bool taken[6] = {false, true, false, true, false, true};
    EXPECT_EQ(CGrobTrackLane::ChooseRow(0, 208, 4 + 2 * 40 + 5, taken), 2) << "rows 2 and 4 free, pointer on 3";
    taken[3] = false;
    EXPECT_EQ(CGrobTrackLane::ChooseRow(0, 208, 4 + 2 * 40 + 5, taken), 3);
    // Priority 5 is the top row and 1 the bottom one. At height 208 a box of 20 is centred in its
    // 40-pixel row: 4 + 10 = 14 for the top. At height 40 the rows are only 6 high, yet the box
    // stays 20 high and inside the lane.
    struct Box {
        int32_t height, priority;
        CRectV box;
    } boxes40[] = {
        {40, 5, {0, 4, 10, 24}},  {40, 1, {0, 20, 10, 40}},  // row 6: boxes overlap
        {208, 5, {0, 14, 10, 34}}, {208, 1, {0, 174, 10, 194}},  // row 40: centred
    };
    for (const Box& b : boxes40)
        EXPECT_EQ(CGrobTrackLane::EffectBox(CRectV(0, 0, 10, b.height), 0, 10, b.priority, false), b.box)
            << b.height << " " << b.priority;
    // With the last argument true the box takes the lane's full height less 4 at each end, and the
    // row no longer matters.
    EXPECT_EQ(CGrobTrackLane::EffectBox(CRectV(0, 0, 10, 40), 0, 10, 3, true), CRectV(0, 4, 10, 36));
}

// ChoosePriority looks only at effects that overlap the dropped one in time, then picks a free row
// from the pointer's y and sets it as the priority.
TEST_F(TrackArea, ADroppedEffectTakesTheFreeRowNearestThePointer)
{
    // The catalogue has to know the plug-in before AddLaneEffect can create it by name.
    AudioFX_Scan({"/usr/lib/ladspa"}, "");
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    CGrobTrackLane* grob = TrackLane_Of(lane);
    ASSERT_NE(grob, nullptr);
    const CRectV r = grob->GetRect();
    // The same row height as in the static check: 4 pixels of margin at each end, the rest divided
    // by five. The pointer is put one pixel into the third row.
    const int32_t row = (r.Height() - 8) / 5;
    const int32_t onRow3 = r.top + 4 + 2 * row + 1;
    std::vector<CSpecEffect*> effects;
    for (int32_t priority : {1, 3, 5, 2}) {
        const double start = priority == 2 ? 20.0 : 0.0;  // the row-2 effect lies elsewhere in time
        CSpecEffect* effect = mix->AddLaneEffect(lane, kSpecEffectAudio, u"Simple Delay Line", start, start + 10.0);
        ASSERT_NE(effect, nullptr);
        effect->SetPriority(priority);
        effects.push_back(effect);
    }
    CSpecEffect* dropped = mix->AddLaneEffect(lane, kSpecEffectAudio, u"Simple Delay Line", 2.0, 8.0);
    ASSERT_NE(dropped, nullptr);
    CCounter moved;
    // Subscribed after the effect was added, so only the change made by ChoosePriority is counted.
    dropped->Subscribe(kSpecEvtEffectPriority, &moved);
    grob->ChoosePriority(dropped, CPointV(100, onRow3));
    EXPECT_EQ(dropped->GetPriority(), 2) << "rows 2 and 4 free, the pointer on 3";
    EXPECT_EQ(moved.count, 1);
    // effects[1] is the one created with priority 3. Moving it to 4 leaves row 3 free, directly
    // under the pointer.
    effects[1]->SetPriority(4);
    grob->ChoosePriority(dropped, CPointV(100, onRow3));
    EXPECT_EQ(dropped->GetPriority(), 3) << "the row under the pointer is free";
    dropped->Unsubscribe(&moved);
    EXPECT_TRUE(area->EffectHasSettings(kSpecEffectAudio));
    EXPECT_FALSE(area->EffectHasSettings(1)) << "video effects need a compositor";
    EXPECT_FALSE(area->EffectHasSettings(2));

    // The audio effect's pages open through its lane's manager, over the area's window.
    static int shown = 0;
    // Static, so that the hook can write to it without capturing anything.
    static WindowId shownOver = 0;
    AudioFxPropertyHooks hooks;
    hooks.show = [](std::shared_ptr<IPropPageProvider>, const std::string&, WindowId parent, int,
                    CAudioFxPropListener*) {
        ++shown;
        shownOver = parent;
        return true;
    };
    AudioFX_SetPropertyHooks(hooks);
    EXPECT_TRUE(area->ShowEffectSettings(dropped, 0));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shownOver, area->GetWindow()->GetWindowId());
    EXPECT_FALSE(area->ShowEffectSettings(nullptr, 0));
    // The hooks are global and outlast the test. Clearing them also sets up the next check, where
    // a valid effect still gets false because nothing can show the dialog.
    AudioFX_SetPropertyHooks({});
    EXPECT_FALSE(area->ShowEffectSettings(effects[0], 0)) << "no dialog to open them in";
    AudioFX_Term();
}

// The same area class on a clip document: it lays out lanes and draws the grid, but dragging a
// group and starting a lasso are both refused.
TEST_F(TrackArea, AClipsAreaDrawsItsBeatGridAndNeverDrags)
{
    CTimeline* clip = SpecPool_NewDocument<CTimeline>(kSpecDocClip, false, 0, 0, false, nullptr, nullptr, nullptr);
    ASSERT_NE(clip, nullptr);
    {
        // The inner scope ends the area before the clip it shows is released at the end of the
        // test.
        CGrobTrackArea clipArea(root.get(), clip);
        clipArea.SetPlacement(CRectV(0, 0, kWidth, kHeight));
        CSpecLane* lane = nullptr;
        {
            CSpecLock lock(kSpecLockBoth, clip);
            lane = clip->AddLane(kSpecLaneAudio);
            clip->SetMixRangeRaw(0.0, 60.0);
        }
        ASSERT_NE(lane, nullptr);
        CGrobTrackLane* grob = TrackLane_Of(lane);
        ASSERT_NE(grob, nullptr);
        EXPECT_EQ(grob->GetPromptId(), 72) << "the clip view's prompt";
        grob->SetPlacement(CRectV(0, 0, kWidth, 65));
        clip->SetZoomScale(0.064);
        Paint();  // ends: each grid line lies after the one before
        const double step = clip->GetGridStep();
        // Takes the first grid line at or after 1 s by rounding up to a whole number of steps, and
        // snaps it so that it agrees exactly with the grid.
        const int32_t x = clipArea.TimeToX(clip->SnapTime(std::ceil(1.0 / step) * step), kTimeToXDown);
        int dots = 0;
        // The grid line is dotted, so only every second row is sampled. That gives 29 rows, and
        // more than 20 must match, which leaves room for other drawing across the line.
        for (int32_t y = 2; y < 60; y += 2) dots += Near(Pixel(x, y), Skin(kSkinGrid));
        EXPECT_GT(dots, 20) << "a grid line at " << x;
        EXPECT_EQ(clipArea.BeginGroupDrag(nullptr, CGrobMouseEvent{}), 0);
        EXPECT_FALSE(clipArea.BeginLasso(CPointV(5, 5), 0)) << "not a mix";
    }
    clip->Release();
}

// Pan levels run around 50 and are doubled into a percentage of one side: 62.5 is 12.5 above, so
// 25% right, and 10 is 40 below, so 80% left. The other envelopes print the level as it is, and an
// unknown number gives an empty text.
TEST_F(TrackArea, EnvelopeValueTexts)
{
    struct Case {
        int32_t envelope;
        float level;
        const char* text;
    } cases[] = {
        {CGrobTrackLane::kEnvPan, 62.5f, "Pan: 25.0% Right"},  {CGrobTrackLane::kEnvPan, 50.0f, "Pan: Centered"},
        {CGrobTrackLane::kEnvPan, 10.0f, "Pan: 80.0% Left"},   {CGrobTrackLane::kEnvVolume, 33.3f, "Volume: 33.3%"},
        {CGrobTrackLane::kEnvBrightness, 100.0f, "Intensity: 100.0%"}, {7, 20.0f, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CGrobTrackLane::FormatEnvelopeValue(c.envelope, c.level).ToUtf8(), c.text);
}

// Column 120 at 0.5 s is 60 s of mix time; at a tempo scale of 2 the tooltip shows 30 s.
TEST_F(TrackArea, TheLaneTooltipIsSourceTimeAndAPressSelectsTheLane)
{
    CSpecLane* first = AddLane(kSpecLaneAudio);
    CSpecLane* second = AddLane(kSpecLaneAudio);
    CGrobTrackLane* lane = TrackLane_Of(second);
    ASSERT_NE(lane, nullptr);
    CGrobMouseEvent move;
    move.clientPoint = CPointV(120, lane->GetRect().top + 5);
    // Called directly, as the handler returns its text in the event it is given.
    lane->OnMouseMove(move);
    EXPECT_EQ(move.tooltipText.ToUtf8(), "01:00:000");
    mix->SetTempoScale(2.0f);
    ASSERT_FLOAT_EQ(mix->GetRateFactor(), 2.0f);
    lane->OnMouseMove(move);
    EXPECT_EQ(move.tooltipText.ToUtf8(), "00:30:000") << "divided by the tempo scale";

    // Selected beforehand, so the press has to clear this lane as well as select the other.
    first->SetSelected(true);
    Press(120, lane->GetRect().top + 5);
    Release(120, lane->GetRect().top + 5);
    EXPECT_TRUE(second->IsSelected());
    EXPECT_FALSE(first->IsSelected());
}

TEST_F(TrackArea, EscDeselectsAndDelRemovesOnlyTheSelectedItem)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    CSpecTrack* a = AddTone(lane, "a.wav", 0.0);
    CSpecTrack* b = AddTone(lane, "b.wav", 3.0);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->GetGroup(), kSpecNoGroup);
    ASSERT_EQ(lane->GetGroup(), kSpecNoGroup);
    // Keys go to the focused grob, so without this neither Esc nor Del would reach the lane.
    TrackLane_Of(lane)->SetFocus();

    a->SetSelected(true);
    Key(kVkEscape);
    EXPECT_FALSE(a->IsSelected());

    // Esc has just cleared the selection, and Del acts only on what is selected.
    a->SetSelected(true);
    Key(kVkDelete);
    EXPECT_EQ(lane->GetItemCount(), 1) << "no group: only the selected item goes";
    EXPECT_EQ(lane->GetItemAt(0), b);
}

// Saves the finished picture for a look by eye and checks a few pixels of it: the line's two
// columns in the composite, and the grid and background in the back buffer.
TEST_F(TrackArea, AWindowWithLanesGridAndCursorIsSavedForAPerson)
{
    CSpecLane* audio = AddLane(kSpecLaneAudio);
    AddLane(kSpecLaneVideo);
    // The item lies right of the first grid line and the cursor checked below.
    ASSERT_NE(AddTone(audio, "a.wav", 10.0), nullptr);
    // At 0.064 s a column the cursor at 5 s is near column 78 and the item at 10 s near column
    // 156, so the item covers neither the cursor nor the first grid line after 1 s.
    mix->SetZoomScale(0.064);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->SetMixRangeRaw(0.0, 60.0);
    }
    mix->SetPlayPosition(5.0);
    Paint();
    const int32_t cursor = CursorColumn();
    ASSERT_GT(cursor, 0);
    // The line is a sprite: it lives in the composite picture, not the back buffer.
    DrawBitmap* shown = root->GetHost()->composite->GetSelectedBitmap();
    const std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(DrawBitmap_SavePng(shown, (dir / "track-area.png").string()));
    auto composite = [&](int32_t x, int32_t y) { return DrawBitmap_GetPixel(shown, x, y) & 0xFFFFFF; };

    const CRectV lane = TrackLane_Of(audio)->GetRect();
    const int32_t y = lane.top + 10;
    EXPECT_TRUE(Near(composite(cursor, y), Skin(kSkinCursorLine1)));
    EXPECT_TRUE(Near(composite(cursor + 1, y), Skin(kSkinCursorLine2)));
    // The same place read from the back buffer must still show the lane, since moving the line
    // relies on the picture beneath it being intact.
    EXPECT_TRUE(Near(Pixel(cursor, y), Skin(kSkinLaneBackground))) << "the tree under the line is untouched";
    // Grid lines every step, dotted on even rows, over the lane.
    const double step = mix->GetGridStep();
    const int32_t gx = area->TimeToX(std::ceil(1.0 / step) * step, kTimeToXDown);
    ASSERT_GT(gx, 0);
    // If the two shared a column, the checks for the grid and for the untouched background could
    // not both hold.
    ASSERT_NE(gx, cursor);
    EXPECT_TRUE(Near(Pixel(gx, y), Skin(kSkinGrid))) << gx;
    // The row below a dot and the column beside it stay background, which shows the line to be
    // dotted and one column wide.
    EXPECT_TRUE(Near(Pixel(gx, y + 1), Skin(kSkinLaneBackground)));
    EXPECT_TRUE(Near(Pixel(gx + 1, y), Skin(kSkinLaneBackground)));
}

}  // namespace
}  // namespace velmor
