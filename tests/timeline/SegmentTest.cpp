// Segments of a real mix window on the offscreen platform, over WAV files made by sox and
// parsed as the program parses them: snapping to neighbouring edges, the lanes' segment
// grobs, trimming by mouse, the waveform drawn from the parsed peaks, badges, keys and
// tooltips, and a picture of a mix for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <set>

#include "MixFixture.h"
#include "WidgetHost.h"
#include "analysis/ParsingMgr.h"
#include "engine/Timeline.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"

namespace velmor {
namespace {

class Segments : public test::WidgetHost {
protected:
    static constexpr int kWave = 5;  // the lane colour a waveform is drawn in
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&boxes, "segments-", cache));
        wnd = std::make_unique<CTimelineWnd>(root.get());
        wnd->SetPlacement(FullAreaWindowRect());
        area = wnd->GetTrackArea();
        mix = wnd->GetDocument();
        mix->SetZoomScale(0.5);
        mix->SetMixRangeRaw(0.0, 200.0);
        mix->SetSwitch22(0);
    }
    void TearDown() override
    {
        wnd.reset();
        EngineTest_Stop();
    }
    CSpecLane* AddLane(int32_t height = 80)
    {
        CSpecLock lock(kSpecLockBoth, mix);
        CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
        lane->SetHeight(height);
        return lane;
    }
    // A 20 s tone by sox, parsed; one file for the whole test.
    const CStr& Tone()
    {
        if (tone.IsEmpty()) tone = EngineTest_SoxTone(cache / "tone.wav", 440.0, 20.0, 0.8);
        return tone;
    }
    CStr Sox(const char* name, const std::string& effects)
    {
        const std::filesystem::path path = cache / name;
        EXPECT_TRUE(RunTool("sox -D -n -r 44100 -c 2 -b 16 '" + path.string() + "' " + effects));
        const CStr file(path.c_str());
        EngineTest_WaitParsed(file);
        return file;
    }
    // An item of the length asked, whatever the lane's tempo makes of its media.
    CSpecTrack* AddItem(CSpecLane* lane, double start, double length, const CStr& file = CStr())
    {
        const CStr& media = file.IsEmpty() ? Tone() : file;
        CSpecLock lock(kSpecLockBoth, mix);
        CSpecTrack* item = lane->AddItem(kSpecMediaAudio, media, start, 0.0, length, 0.0);
        if (item && std::fabs(item->GetLength() - length) > 1e-9) item->RebuildSegments(false, true, 0.0, length);
        return item;
    }
    // Lays the lanes out again, as the panel does after a change.
    void Layout() { wnd->SetPlacement(FullAreaWindowRect()); }
    static uint32_t Bgr(DrawColour c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
    static bool Near(uint32_t a, uint32_t b, int tolerance = 24)
    {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
        return true;
    }
    ControlColours Colours(CSpecLane* lane)
    {
        ControlColours c;
        TrackLane_Of(lane)->GetSegmentColours(c, false);
        return c;
    }
    // Rows of a column range holding the waveform colour, between two rows.
    int WaveRows(const ControlColours& c, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
    {
        int rows = 0;
        for (int32_t y = y0; y < y1; ++y) {
            bool any = false;
            for (int32_t x = x0; x < x1 && !any; ++x) any = Near(Pixel(x, y), Bgr(c.colours[kWave]), 16);
            rows += any;
        }
        return rows;
    }
    // The waveform's height (rows holding its colour) in one column of the upper band.
    int WaveHeightAt(CGrobSegment* s, const ControlColours& c, int32_t x)
    {
        const CRectV r = s->GetRect();
        return WaveRows(c, x, x + 1, r.top + 1, r.top + r.Height() / 2);
    }

    CScriptedBoxes boxes;
    std::filesystem::path cache;
    CStr tone;
    std::unique_ptr<CTimelineWnd> wnd;
    CGrobTrackArea* area = nullptr;
    CTimeline* mix = nullptr;
};

TEST_F(Segments, EdgesSnapWithin8PixelsToTheNearestLaneWithTheSameLaneFirst)
{
    CSpecLane* above = AddLane();
    CSpecLane* same = AddLane();
    CSpecLane* below = AddLane();
    // 0.5 s a column: columns are twice the seconds.
    CSpecTrack* dragged = AddItem(same, 0.0, 10.0);
    ASSERT_NE(AddItem(same, 40.0, 10.0), nullptr);   // columns 80..100
    ASSERT_NE(AddItem(below, 58.0, 12.0), nullptr);  // 116..140
    ASSERT_NE(AddItem(above, 100.0, 10.0), nullptr); // 200..220
    ASSERT_NE(AddItem(below, 104.0, 10.0), nullptr); // 208..228
    ASSERT_NE(dragged, nullptr);
    Layout();
    struct Case {
        int32_t x;
        bool snaps;
        double time;
        int32_t start, fromAbove, fromBelow;
    } cases[] = {
        {108, true, 50.0, 0, 0, 0},   // 8 columns from the same lane's end, as far as the lane below's start
        {109, true, 58.0, 1, 0, 1},   // the lane below is strictly closer now
        {91, false, 0.0, 0, 0, 0},    // 9 columns from the nearest edges
        {204, true, 100.0, 1, 1, 0},  // above and below equally far: above
        {205, true, 104.0, 1, 0, 1},  // below strictly closer
        {100, true, 50.0, 0, 0, 0},
    };
    mix->SetSwitch22(1);
    for (const Case& c : cases) {
        CTrackSnapState snap;
        snap.x = c.x;
        snap.lane = TrackLane_Of(same);
        snap.item = dragged;
        CGrobSegment* target = area->FindSnapTarget(snap);
        SCOPED_TRACE(c.x);
        EXPECT_EQ(target != nullptr, c.snaps);
        if (!target || !c.snaps) continue;
        EXPECT_NEAR(snap.time, c.time, 1e-6);
        EXPECT_EQ(snap.startEdge, c.start);
        EXPECT_EQ(snap.fromAbove, c.fromAbove);
        EXPECT_EQ(snap.fromBelow, c.fromBelow);
    }
    mix->SetSwitch22(0);
    CTrackSnapState off;
    off.x = 100;
    off.lane = TrackLane_Of(same);
    off.item = dragged;
    EXPECT_EQ(area->FindSnapTarget(off), nullptr) << "only while snapping to segments is on";
}

TEST_F(Segments, LanesKeepGrobsForWhatIsVisibleAndOrderOverlapsByStartThenLength)
{
    CSpecLane* lane = AddLane();
    {
        CSpecLock lock(kSpecLockBoth, mix);
        for (int i = 0; i < 10000; ++i) lane->AddItem(kSpecMediaAudio, Tone(), i / 30.0, 0.0, 1.0 / 30.0, 0.0);
    }
    Tick();
    CGrobTrackLane* grob = TrackLane_Of(lane);
    ASSERT_NE(grob, nullptr);
    // 15 items to a column at 0.5 s a column: at most one grob per column.
    std::set<int32_t> columns;
    size_t grobs = 0;
    for (int32_t i = 0; i < lane->GetItemCount(); ++i)
        if (CGrobSegment* s = TrackSegment_Of(lane->GetItemAt(i))) {
            ++grobs;
            EXPECT_TRUE(columns.insert(s->GetRect().left).second) << "two grobs at column " << s->GetRect().left;
        }
    EXPECT_EQ(grobs, grob->GetSegmentGrobCount());
    EXPECT_GT(grobs, 300u);
    EXPECT_LE(grobs, size_t(kWidth));

    // Scrolled out of view the grob goes; scrolled back a new one comes.
    CSpecTrack* first = lane->GetItemAt(0);
    ASSERT_NE(TrackSegment_Of(first), nullptr);
    area->SetScroll(2000, -1);
    EXPECT_EQ(TrackSegment_Of(first), nullptr);
    EXPECT_EQ(grob->GetSegmentGrobCount(), 0u) << "every item lies left of 1000 s";
    area->SetScroll(0, -1);
    ASSERT_NE(TrackSegment_Of(first), nullptr);
    EXPECT_EQ(TrackSegment_Of(first)->GetRect().left, 0);

    // A point finds the segment under it, not the lane's gaps.
    CSpecLane* other = AddLane();
    CSpecTrack* x = AddItem(other, 10.0, 10.0);
    CSpecTrack* y = AddItem(other, 10.0, 5.0);
    CSpecTrack* z = AddItem(other, 12.0, 18.0);
    Layout();
    Tick();
    ASSERT_TRUE(TrackSegment_Of(x) && TrackSegment_Of(y) && TrackSegment_Of(z));
    EXPECT_LT(TrackSegment_Of(y)->GetZOrder(), TrackSegment_Of(x)->GetZOrder()) << "equal starts: the shorter below";
    EXPECT_LT(TrackSegment_Of(x)->GetZOrder(), TrackSegment_Of(z)->GetZOrder()) << "the later start above";
    const int32_t top = TrackLane_Of(other)->GetRect().top;
    EXPECT_NE(TrackLane_Of(other)->SegmentAt(CPointV(50, top + 10)), nullptr);
    EXPECT_EQ(TrackLane_Of(other)->SegmentAt(CPointV(150, top + 10)), nullptr);
}

TEST_F(Segments, NarrowSegmentsDrawOnlyTheirFrameOrTheirBackground)
{
    CSpecLane* lane = AddLane();
    struct Case {
        double start, length;  // seconds; 2 columns a second
        bool background, wave;
    } cases[] = {
        {2.0, 3.4, false, false},   // 7 columns: the frame alone
        {10.0, 6.9, true, false},   // 14: the background alone
        {30.0, 20.0, true, true},   // 40: the whole content
    };
    for (const Case& c : cases) ASSERT_NE(AddItem(lane, c.start, c.length), nullptr);
    Layout();
    Paint();
    const ControlColours colours = Colours(lane);
    for (const Case& c : cases) {
        CGrobSegment* s = TrackSegment_Of(lane->GetItemAt(int32_t(&c - cases)));
        ASSERT_NE(s, nullptr);
        const CRectV r = s->GetRect();
        SCOPED_TRACE(r.Width());
        const int32_t mid = (r.left + r.right) / 2;
        const bool lanePixel = Near(Pixel(mid, r.top + 3), Bgr(GIDX_GetColour(102)), 4);
        EXPECT_EQ(!lanePixel, c.background);
        EXPECT_EQ(WaveRows(colours, r.left + 1, r.right - 1, r.top + 1, r.bottom - 1) > 0, c.wave);
    }
}

TEST_F(Segments, TrimmingStopsAtTenColumnsAndTheMixStartAndSnapsToNeighbours)
{
    CSpecLane* lane = AddLane();
    CSpecTrack* item = AddItem(lane, 20.0, 10.0);  // columns 40..60
    ASSERT_NE(item, nullptr);
    Layout();
    const int32_t y = TrackLane_Of(lane)->GetRect().top + 20;
    auto trim = [&](int32_t from, int32_t to) {
        Mouse(WinMouseAction::Move, from, y);
        Press(from, y);
        Drag((from + to) / 2, y);
        Drag(to, y);
        Release(to, y);
        Layout();
    };

    trim(59, 0);
    EXPECT_NEAR(item->GetStart(), 20.0, 1e-9);
    EXPECT_NEAR(item->GetLength(), 5.0, 1e-6) << "ten columns of time";
    trim(41, 2);
    EXPECT_NEAR(item->GetStart(), 1.0, 1e-6);
    EXPECT_NEAR(item->GetEnd(), 25.0, 1e-6) << "the start edge keeps the end";

    // In a mix that starts at 10 s the shortest length is still ten columns' worth.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->SetMixRangeRaw(10.0, 200.0);
    }
    {
        CSpecLock lock(kSpecLockBoth, mix);
        item->SetStart(30.0);
    }
    Layout();
    const CRectV r = TrackSegment_Of(item)->GetRect();
    trim(r.right - 1, 0);
    EXPECT_NEAR(item->GetLength(), 5.0, 1e-6) << "not the time of column 10, which adds the mix start";
    trim(TrackSegment_Of(item)->GetRect().left + 1, 0);
    EXPECT_NEAR(item->GetStart(), 10.0, 1e-6) << "not before the mix start";

    // A neighbour's edge 5 columns away takes the trimmed edge with it.
    CSpecTrack* neighbour = AddItem(lane, 50.0, 4.0);
    ASSERT_NE(neighbour, nullptr);
    mix->SetSwitch22(1);
    Layout();
    const CRectV e = TrackSegment_Of(item)->GetRect();
    const int32_t target = TrackSegment_Of(neighbour)->GetRect().left;
    trim(e.right - 1, target - 5);
    EXPECT_NEAR(item->GetEnd(), 50.0, 1e-6) << "snapped to the neighbour's start";

    // A locked item neither trims nor selects.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->DeselectAllExcept(nullptr);
        item->SetLocked(true);
    }
    Layout();
    const double length = item->GetLength();
    const CRectV l = TrackSegment_Of(item)->GetRect();
    trim(l.right - 1, l.right - 30);
    EXPECT_DOUBLE_EQ(item->GetLength(), length);
    Press((l.left + l.right) / 2, y);
    Release((l.left + l.right) / 2, y);
    EXPECT_FALSE(item->IsSelected());
    EXPECT_TRUE(TrackSegment_Of(item)->GetLockBadge()->IsVisible());
}

TEST_F(Segments, ClicksSelectAndKeysDeselectOrDeleteWithTheGroup)
{
    CSpecLane* lane = AddLane();
    CSpecTrack* a = AddItem(lane, 10.0, 10.0);
    CSpecTrack* b = AddItem(lane, 30.0, 10.0);
    CSpecTrack* c = AddItem(lane, 50.0, 10.0);
    ASSERT_TRUE(a && b && c);
    mix->SetZoomScale(0.1);  // wide enough for the badges beside the properties button
    Layout();
    const int32_t y = TrackLane_Of(lane)->GetRect().top + 20;
    Press(150, y);
    Release(150, y);
    EXPECT_TRUE(a->IsSelected());
    TrackSegment_Of(a)->SetFocus();
    Key(kVkEscape);
    EXPECT_FALSE(a->IsSelected());

    {
        CSpecLock lock(kSpecLockBoth, mix);
        a->SetGroup(3);
        c->SetGroup(3);
    }
    Tick();
    EXPECT_TRUE(TrackSegment_Of(a)->GetGroupBadge()->IsVisible());
    EXPECT_EQ(TrackSegment_Of(a)->GetGroupBadge()->GetIcon(), 222);
    EXPECT_FALSE(TrackSegment_Of(b)->GetGroupBadge()->IsVisible());
    Press(150, y);
    Release(150, y);
    ASSERT_TRUE(a->IsSelected());
    TrackSegment_Of(a)->SetFocus();
    Key(kVkDelete);
    ASSERT_EQ(lane->GetItemCount(), 1) << "the selected item and its group";
    EXPECT_EQ(lane->GetItemAt(0), b);
    Tick();
    EXPECT_EQ(TrackLane_Of(lane)->GetSegmentGrobCount(), 1u);

    Press(350, y);
    Release(350, y);
    ASSERT_TRUE(b->IsSelected());
    TrackSegment_Of(b)->SetFocus();
    Key(kVkDelete);
    EXPECT_EQ(lane->GetItemCount(), 0) << "without a group the selection alone";
}

TEST_F(Segments, PitchTextsAndTooltips)
{
    struct Case {
        double level;
        const char* text;
    } cases[] = {{50.0, "Pitch Level: 0 Semitones"}, {100.0, "Pitch Level: 12 Semitones"},
                 {0.0, "Pitch Level: -12 Semitones"}, {52.1, "Pitch Level: 1 Semitones"}};
    for (const Case& c : cases) EXPECT_EQ(CGrobSegment::FormatPitchValue(c.level).ToUtf8(), c.text) << c.level;

    CSpecLane* lane = AddLane();
    CSpecTrack* item = AddItem(lane, 10.0, 20.0);  // columns 20..60
    ASSERT_NE(item, nullptr);
    Layout();
    CGrobSegment* s = TrackSegment_Of(item);
    CGrobMouseEvent move;
    move.clientPoint = CPointV(40, s->GetRect().top + 10);
    s->OnMouseMove(move);
    EXPECT_EQ(move.tooltipText.ToUtf8(), "00:20:000 : tone");
    EXPECT_TRUE(s->IsHovered());
    move.clientPoint.x = 58;
    s->OnMouseMove(move);
    EXPECT_EQ(move.tooltipText.ToUtf8(), "00:20:000 : [ 00:10:000 -> 00:30:000 ]") << "over the end edge";
    mix->SetTempoScale(2.0f);
    s->OnMouseMove(move);
    EXPECT_EQ(move.tooltipText.ToUtf8(), "00:10:000 : [ 00:05:000 -> 00:15:000 ]") << "in source time";
    s->OnMouseLeave();
    EXPECT_FALSE(s->IsHovered());
}

TEST_F(Segments, TheWaveformFollowsTheChannelsReversalAndFadeIn)
{
    // The tone on the left channel only: a full upper band and a flat lower one.
    const CStr left = Sox("left.wav", "synth 4 sine 440 vol 0.9 remix 1 0");
    // A tone that dies away over its length.
    const CStr fading = Sox("fading.wav", "synth 4 sine 440 fade t 0 4 4");
    CSpecLane* lane = AddLane(120);
    mix->SetZoomScale(0.05);  // 20 columns a second
    CSpecTrack* stereo = AddItem(lane, 0.0, 4.0, left);      // columns 0..80
    CSpecTrack* dying = AddItem(lane, 5.0, 4.0, fading);     // 100..180
    CSpecTrack* faded = AddItem(lane, 10.0, 4.0, Tone());    // 200..280
    ASSERT_TRUE(stereo && dying && faded);
    Layout();
    Paint();
    const ControlColours colours = Colours(lane);
    CGrobSegment* s = TrackSegment_Of(stereo);
    ASSERT_NE(s, nullptr);
    const CRectV r = s->GetRect();
    const int32_t h = r.Height();
    const int32_t y2 = r.top + h / 4 + h / 2;
    EXPECT_GT(WaveRows(colours, r.left + 2, r.right - 2, r.top + 1, r.top + h / 2), h / 4) << "the left channel";
    EXPECT_EQ(WaveRows(colours, r.left + 2, r.right - 2, r.top + h / 2 + 1, y2 - 1), 0) << "the right one is flat";
    EXPECT_EQ(WaveRows(colours, r.left + 2, r.right - 2, y2 + 2, r.bottom - 1), 0);

    CGrobSegment* d = TrackSegment_Of(dying);
    const int32_t early = WaveHeightAt(d, colours, d->GetRect().left + 8);
    const int32_t late = WaveHeightAt(d, colours, d->GetRect().right - 12);
    EXPECT_GT(early, late + 6);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        dying->SetReversed(true);
    }
    Paint();
    EXPECT_NEAR(WaveHeightAt(d, colours, d->GetRect().right - 8), early, 3) << "a reversed item mirrors";
    EXPECT_NEAR(WaveHeightAt(d, colours, d->GetRect().left + 11), late, 3);

    CGrobSegment* f = TrackSegment_Of(faded);
    // Columns off the grid's dotted lines, which lie every 20 columns here.
    const int32_t full = WaveHeightAt(f, colours, f->GetRect().left + 45);
    EXPECT_NEAR(WaveHeightAt(f, colours, f->GetRect().left + 3), full, 3);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        faded->GetFxPtr()->SetFadeIn(1.0);
    }
    Paint();
    EXPECT_LT(WaveHeightAt(f, colours, f->GetRect().left + 3), full / 2) << "the first columns of a fade-in";
    EXPECT_NEAR(WaveHeightAt(f, colours, f->GetRect().left + 45), full, 3) << "after it, the full level";
}

TEST_F(Segments, LoopSeamsShowOnlyWhenOnePassSpansMoreThan9Columns)
{
    // Silence keeps the waveform on the centre lines, away from the seam marks.
    const CStr silence = Sox("silence.wav", "synth 2 sine 440 vol 0");
    CSpecLane* lane = AddLane();
    CSpecTrack* item = AddItem(lane, 0.0, 2.0, silence);
    ASSERT_NE(item, nullptr);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        item->RebuildSegments(false, true, 0.0, 10.0);  // the media five times over
    }
    ASSERT_GE(item->GetSegmentTableSize(), 5);
    auto seamPixels = [&](double scale) {
        mix->SetZoomScale(scale);
        Layout();
        Paint();
        // Columns whose two top rows both differ from the plain gradient beside the
        // left edge: the marks' corners, not the grid's dotted lines.
        const CRectV r = TrackSegment_Of(item)->GetRect();
        int n = 0;
        for (int32_t x = r.left + 4; x < r.right - 1; ++x)
            n += !Near(Pixel(x, r.top + 1), Pixel(r.left + 3, r.top + 1), 20) &&
                 !Near(Pixel(x, r.top + 2), Pixel(r.left + 3, r.top + 2), 20);
        return n;
    };
    EXPECT_EQ(seamPixels(0.25), 0) << "a pass of 8 columns";
    EXPECT_GT(seamPixels(0.05), 8) << "a pass of 40 columns";
}

TEST_F(Segments, TheStatusShowsWhileTheMediaIsParsedAndGoesWhenItIsDone)
{
    CSpecLane* lane = AddLane();
    ASSERT_FALSE(Tone().IsEmpty());
    CParsingMgr* parsing = CParsingMgr::Get();
    ASSERT_NE(parsing, nullptr);
    parsing->SetPaused(true);
    const std::filesystem::path path = cache / "late.wav";
    ASSERT_TRUE(RunTool("sox -D -n -r 44100 -c 2 -b 16 '" + path.string() + "' synth 3 sine 330"));
    CSpecTrack* item = nullptr;
    {
        CSpecLock lock(kSpecLockBoth, mix);
        item = lane->AddItem(kSpecMediaAudio, CStr(path.c_str()), 10.0, 0.0, 3.0, 0.0);
    }
    ASSERT_NE(item, nullptr);
    Layout();
    CGrobSegment* s = TrackSegment_Of(item);
    ASSERT_NE(s, nullptr);
    Tick(50);  // the status is refreshed on every 50th tick, twice a second
    EXPECT_TRUE(s->GetStatusLabel()->IsVisible());
    EXPECT_EQ(s->GetStatusLabel()->GetText().Left(11).ToUtf8(), "Parsing... ");
    EXPECT_EQ(s->GetStatusLabel()->GetText(), CStr(u"Parsing... ") + item->GetParseStatusText());
    parsing->SetPaused(false);
    parsing->Release();
    EngineTest_WaitParsed(CStr(path.c_str()));
    Tick(50);
    EXPECT_FALSE(s->GetStatusLabel()->IsVisible());
}

TEST_F(Segments, AMixOfParsedFilesIsSavedForAPerson)
{
    CSpecLane* a = AddLane(70);
    CSpecLane* b = AddLane(70);
    CSpecLane* c = AddLane(70);
    mix->SetZoomScale(0.05);
    const CStr chord = Sox("chord.wav", "synth 3 sine 220 sine 330 fade t 0.2 3 1");
    const CStr noise = Sox("noise.wav", "synth 2 pinknoise vol 0.5 tremolo 4 80");
    ASSERT_NE(AddItem(a, 0.5, 3.0, chord), nullptr);
    ASSERT_NE(AddItem(a, 4.0, 4.0), nullptr);
    ASSERT_NE(AddItem(b, 1.5, 2.0, noise), nullptr);
    CSpecTrack* locked = AddItem(b, 5.0, 3.0, chord);
    CSpecTrack* grouped = AddItem(c, 2.0, 6.0, Sox("left.wav", "synth 6 sine 660 remix 1 0"));
    ASSERT_TRUE(locked && grouped);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        locked->SetLocked(true);
        grouped->SetGroup(0);
        grouped->SetSelected(true);
    }
    Layout();
    Tick(2);
    SavePng("segments.png");
    const CRectV r = TrackSegment_Of(grouped)->GetRect();
    EXPECT_GT(WaveRows(Colours(c), r.left + 2, r.right - 2, r.top + 1, r.top + r.Height() / 2), 10);
}

}  // namespace
}  // namespace velmor
