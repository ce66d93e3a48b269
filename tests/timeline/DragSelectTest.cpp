// Moving and copying segments and lane effects by drag, the range box and the rubber
// band in a real mix window on the offscreen platform, driven by synthetic mouse and
// keys over WAV files made by sox; and a picture of a drag over the range box.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "MixFixture.h"
#include "WidgetHost.h"
#include "engine/Timeline.h"
#include "foundation/BinArchive.h"
#include "foundation/StrArray.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/ClipDataObject.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "platform/window/WinDragDrop.h"
#include "platform/window/WinDragOffer.h"
#include "platform/window/WinDragSource.h"
#include "timeline/GrobItemDrag.h"
#include "timeline/GrobLasso.h"
#include "timeline/GrobLoopRegion.h"
#include "timeline/GrobRangeBox.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

constexpr uint32_t kLeft = kKeyStateLButton;
constexpr uint32_t kCtrl = kKeyStateControl;
constexpr uint32_t kShift = kKeyStateShift;

struct CRootReleaser {
    void operator()(CSpecTimeline* root) const
    {
        if (root) root->Release();
    }
};
using RootRef = std::unique_ptr<CSpecTimeline, CRootReleaser>;

// The command ids of a menu's items, 0 for a separator or a submenu.
std::vector<uint32_t> MenuCommands(CPopupMenu& menu)
{
    std::vector<uint32_t> commands;
    for (int32_t i = 0; i < menu.GetItemCount(); ++i) {
        MenuItemInfo info;
        Menu_GetItem(menu.GetHandle(), uint32_t(i), true, info);
        commands.push_back(info.subMenu ? 0 : info.id);
    }
    return commands;
}

class DragSelect : public test::WidgetHost {
protected:
    // Lanes 65 pixels high, 4-pixel dividers: lane i spans 69 i .. 69 i + 65.
    static constexpr int32_t kLaneStep = 69;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&boxes, "dragselect-", cache));
        wnd = std::make_unique<CTimelineWnd>(root.get());
        wnd->SetPlacement(FullAreaWindowRect());
        area = wnd->GetTrackArea();
        mix = wnd->GetDocument();
        mix->SetZoomScale(0.5);  // two columns a second
        mix->SetMixRangeRaw(0.0, 200.0);
        mix->SetSwitch22(0);
        mix->SetSnapToGrid(0);
    }
    void TearDown() override
    {
        wnd.reset();
        EngineTest_Stop();
    }
    CSpecLane* AddLane(int32_t type = kSpecLaneAudio)
    {
        CSpecLane* lane = nullptr;
        {
            CSpecLock lock(kSpecLockBoth, mix);
            lane = mix->AddLane(type);
            lane->SetHeight(65);
            // Off: items land where they are put, not on the lane's beat grid.
            lane->SetStretchMode(0);
        }
        Layout();
        return lane;
    }
    const CStr& Tone()
    {
        if (tone.IsEmpty()) tone = EngineTest_SoxTone(cache / "tone.wav", 440.0, 20.0, 0.8);
        return tone;
    }
    CSpecTrack* AddItem(CSpecLane* lane, double start, double length)
    {
        CSpecLock lock(kSpecLockBoth, mix);
        CSpecTrack* item = lane->AddItem(kSpecMediaAudio, Tone(), start, 0.0, length, 0.0);
        if (item && std::fabs(item->GetLength() - length) > 1e-9) item->RebuildSegments(false, true, 0.0, length);
        return item;
    }
    // A collapsed effect (one box in its priority row) unless expanded is asked.
    CSpecEffect* AddEffect(CSpecLane* lane, double start, double end, int32_t priority, bool expanded = false)
    {
        CSpecLock lock(kSpecLockBoth, mix);
        CSpecEffect* effect = lane->AddEffect();
        effect->SetTimeRange(end, start);
        effect->SetPriority(priority);
        effect->SetSwitch(expanded);
        return effect;
    }
    void Select(std::initializer_list<CSpecObject*> objects)
    {
        CSpecLock lock(kSpecLockBoth, mix);
        for (CSpecObject* o : objects) o->SetSelected(true);
    }
    void Layout() { wnd->SetPlacement(FullAreaWindowRect()); }
    int32_t LaneTop(int32_t index) const { return area->GetRect().top + index * kLaneStep; }
    // Presses on a segment and moves past the drag threshold: the drag runs.
    CGrobItemDrag* StartDrag(CSpecTrack* item, uint32_t keys = 0)
    {
        Tick();
        CGrobSegment* s = TrackSegment_Of(item);
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        const CPointV p(s->GetRect().CenterPoint().x, s->GetRect().top + 30);
        Mouse(WinMouseAction::Press, p.x, p.y, kLeft | keys, WinMouseButton::Left);
        // Down past the threshold, clear of the trim zones at the edges.
        Mouse(WinMouseAction::Move, p.x, p.y + 6, kLeft | keys);
        press = p;
        return area->GetItemDrag();
    }
    void Up(int32_t x, int32_t y, uint32_t keys = 0)
    {
        Mouse(WinMouseAction::Release, x, y, keys, WinMouseButton::Left);
        Tick();
    }
    std::vector<uint8_t> Body(CSpecObject& root)
    {
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        root.Serialize(archive);
        return std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
    }

    CScriptedBoxes boxes;
    std::filesystem::path cache;
    CStr tone;
    std::unique_ptr<CTimelineWnd> wnd;
    CGrobTrackArea* area = nullptr;
    CTimeline* mix = nullptr;
    CPointV press;
};

// ---- moving and copying ----

TEST_F(DragSelect, BelowTheLastLaneEachSourceLaneGetsOneNewLane)
{
    for (const bool twoLanes : {false, true}) {
        SCOPED_TRACE(twoLanes);
        {
            CSpecLock lock(kSpecLockBoth, mix);
            mix->RemoveAllLanes();
        }
        CSpecLane* a = AddLane();
        CSpecLane* b = AddLane();
        CSpecTrack* first = AddItem(a, 10.0, 10.0);
        CSpecTrack* second = AddItem(twoLanes ? b : a, 40.0, 10.0);
        Select({first, second});
        CGrobItemDrag* drag = StartDrag(first);
        ASSERT_NE(drag, nullptr);
        ASSERT_EQ(drag->GetGhosts().size(), 2u);
        // Just below the last lane: the first slot.
        Drag(press.x + 6, LaneTop(2) + 10);
        const std::vector<CGrobItemDrag*>& ghosts = drag->GetGhosts();
        EXPECT_EQ(ghosts[0]->GetRect().top, LaneTop(2));
        EXPECT_EQ(ghosts[1]->GetRect().top, twoLanes ? LaneTop(2) + CGrobItemDrag::kNewLaneStep : LaneTop(2))
            << "one slot per source lane, 69 pixels apart";
        Up(press.x + 6, LaneTop(2) + 10);
        ASSERT_EQ(mix->GetLaneCount(), twoLanes ? 4 : 3);
        EXPECT_EQ(area->GetItemDrag(), nullptr);
        for (int32_t i = 2; i < mix->GetLaneCount(); ++i) {
            CSpecLane* lane = mix->GetLaneAt(i);
            EXPECT_EQ(lane->GetItemCount(), twoLanes ? 1 : 2) << i;
            EXPECT_EQ(lane->GetStretchMode(), a->GetStretchMode());
        }
        EXPECT_EQ(a->GetItemCount() + b->GetItemCount(), 0) << "moved, not copied";
        // 6 columns to the right: 3 s later.
        EXPECT_NEAR(mix->GetLaneAt(2)->GetItemAt(0)->GetStart(), 13.0, 1e-6);
    }
}

TEST_F(DragSelect, AGroupStopsAtTheTimeLimitsWithItsShapeKept)
{
    CSpecLane* a = AddLane();
    CSpecLane* b = AddLane();
    struct Case {
        double first, second;  // starts of two 10 s items
        int32_t scroll, dx;
        double firstAfter, secondAfter;
    } cases[] = {
        {4.0, 20.0, 0, -60, 0.0, 16.0},
        {28700.0, 28760.0, 57600 - 300, 200, 28730.0, 28790.0},
    };
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->SetMixRangeRaw(0.0, 28800.0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        area->SetScroll(c.scroll, -1);
        CSpecTrack* x = AddItem(a, c.first, 10.0);
        CSpecTrack* y = AddItem(b, c.second, 10.0);
        {
            CSpecLock lock(kSpecLockBoth, mix);
            x->SetGroup(4);
            y->SetGroup(4);
        }
        CGrobItemDrag* drag = StartDrag(x);
        ASSERT_NE(drag, nullptr);
        EXPECT_EQ(drag->GetGhosts().size(), 2u) << "the group follows";
        Drag(press.x + c.dx, press.y);
        Up(press.x + c.dx, press.y);
        EXPECT_NEAR(x->GetStart(), c.firstAfter, 0.5);
        EXPECT_NEAR(y->GetStart() - x->GetStart(), c.second - c.first, 1e-6) << "the shape holds";
        EXPECT_NEAR(y->GetStart(), c.secondAfter, 0.5);
        CSpecLock lock(kSpecLockBoth, mix);
        a->RemoveAllItems();
        b->RemoveAllItems();
    }
}

TEST_F(DragSelect, CtrlCopiesEscCancelsAndCtrlSwitchesEveryGhost)
{
    CSpecLane* a = AddLane();
    CSpecLane* b = AddLane();
    CSpecTrack* x = AddItem(a, 10.0, 10.0);
    CSpecTrack* y = AddItem(b, 30.0, 10.0);
    Select({x, y});

    // Ctrl held: the sources stay and copies are added.
    CGrobItemDrag* drag = StartDrag(x, kCtrl);
    ASSERT_NE(drag, nullptr);
    for (CGrobItemDrag* g : drag->GetGhosts()) EXPECT_FALSE(g->IsMoving());
    // Released mid-drag, pressed again: every ghost follows the key.
    WinInject_Key(window, kVkControl, false, 0);
    test::PumpWindows();
    for (CGrobItemDrag* g : drag->GetGhosts()) EXPECT_TRUE(g->IsMoving());
    WinInject_Key(window, kVkControl, true, kKeyStateControl);
    test::PumpWindows();
    for (CGrobItemDrag* g : drag->GetGhosts()) EXPECT_FALSE(g->IsMoving());
    Drag(press.x + 40, press.y);
    Mouse(WinMouseAction::Move, press.x + 40, press.y, kLeft | kCtrl);
    Up(press.x + 40, press.y, kCtrl);
    WinInject_Key(window, kVkControl, false, 0);
    test::PumpWindows();
    ASSERT_EQ(a->GetItemCount(), 2);
    ASSERT_EQ(b->GetItemCount(), 2);
    EXPECT_NEAR(x->GetStart(), 10.0, 1e-9) << "the source stays";
    EXPECT_NEAR(a->GetItemAt(1)->GetStart(), 30.0, 1e-6);
    EXPECT_NEAR(b->GetItemAt(1)->GetStart(), 50.0, 1e-6);

    // Esc: nothing changes.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->DeselectAllExcept(nullptr);
    }
    drag = StartDrag(x);
    ASSERT_NE(drag, nullptr);
    Drag(press.x + 50, press.y + kLaneStep);
    Key(kVkEscape);
    EXPECT_EQ(area->GetItemDrag(), nullptr);
    Up(press.x + 50, press.y + kLaneStep);
    EXPECT_NEAR(x->GetStart(), 10.0, 1e-9);
    EXPECT_EQ(a->GetItemCount(), 2);
    EXPECT_EQ(x->GetParent(), a);
}

TEST_F(DragSelect, EffectsKeepTheirPrioritiesWithinOneToFive)
{
    CSpecLane* lane = AddLane();
    CSpecEffect* low = AddEffect(lane, 10.0, 20.0, 3);
    CSpecEffect* high = AddEffect(lane, 30.0, 40.0, 5);
    Select({low, high});
    const CRectV r = TrackLane_Of(lane)->GetRect();
    struct Case {
        int32_t y;
        int32_t low, high;
    } cases[] = {
        {r.top + 5, 3, 5},      // the top row asks for +2: the higher one cannot follow
        {r.bottom - 5, 1, 3},   // the bottom row: -2
        {r.bottom - 5, 1, 3},   // -2 again from 1: the lower one stays at 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        CGrobMouseEvent event;
        event.clientPoint = CPointV(25, r.top + 30);
        ASSERT_EQ(area->BeginGroupDrag(low, event), 1);
        Drag(25, c.y);
        Up(25, c.y);
        EXPECT_EQ(low->GetPriority(), c.low);
        EXPECT_EQ(high->GetPriority(), c.high);
        EXPECT_NEAR(low->GetStart(), 10.0, 1e-6);
    }
}

TEST_F(DragSelect, AnExpandedEffectKeepsItsRowAndTheWholeLaneBand)
{
    CSpecLane* lane = AddLane();
    CSpecEffect* expanded = AddEffect(lane, 10.0, 20.0, 3, true);
    Select({expanded});
    const CRectV r = TrackLane_Of(lane)->GetRect();
    CGrobMouseEvent event;
    event.clientPoint = CPointV(25, r.top + 30);
    ASSERT_EQ(area->BeginGroupDrag(expanded, event), 1);
    Drag(45, r.top + 5);
    // The ghost spans the lane band wherever the pointer is within the lane.
    CGrob* ghost = area->GetItemDrag();
    ASSERT_NE(ghost, nullptr);
    EXPECT_LE(ghost->GetRect().top, r.top + 4);
    EXPECT_GE(ghost->GetRect().bottom, r.bottom - 4);
    Up(45, r.top + 5);
    EXPECT_EQ(expanded->GetPriority(), 3);
    EXPECT_GT(expanded->GetStart(), 10.0);
}

TEST_F(DragSelect, ASnapAgainstTheTimeLimitsIsDropped)
{
    CSpecLane* a = AddLane();
    CSpecLane* b = AddLane();
    CSpecTrack* neighbour = AddItem(a, 0.0, 8.0);  // ends at column 16
    CSpecTrack* moved = AddItem(a, 10.0, 10.0);    // columns 20..40
    mix->SetSwitch22(1);
    for (const bool withFollower : {false, true}) {
        SCOPED_TRACE(withFollower);
        {
            CSpecLock lock(kSpecLockBoth, mix);
            moved->SetStart(10.0);
        }
        CSpecTrack* follower = withFollower ? AddItem(b, 0.5, 5.0) : nullptr;
        if (follower) {
            CSpecLock lock(kSpecLockBoth, mix);
            follower->SetGroup(7);
            moved->SetGroup(7);
        }
        CGrobItemDrag* drag = StartDrag(moved);
        ASSERT_NE(drag, nullptr);
        // Three columns left: the left edge 1 column from the neighbour's end.
        Drag(press.x - 3, press.y);
        EXPECT_EQ(drag->IsSnapped(), !withFollower);
        Up(press.x - 3, press.y);
        if (withFollower) {
            // The follower would start before 0: the group stops there and the snap goes.
            EXPECT_NEAR(follower->GetStart(), 0.0, 1e-6);
            EXPECT_NEAR(moved->GetStart(), 9.5, 1e-6);
        } else {
            EXPECT_NEAR(moved->GetStart(), neighbour->GetEnd(), 1e-6);
        }
    }
}

TEST_F(DragSelect, ABeatLockedSegmentLeadsAndPicturesKeepToPictureLanes)
{
    CSpecLane* plain = AddLane();
    CSpecLane* synced = AddLane();
    CSpecLane* video = AddLane(kSpecLaneVideo);
    CSpecLane* audio = AddLane();
    CSpecLane* pictures = AddLane(kSpecLaneVideo);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        synced->SetStretchMode(1);
    }
    CSpecTrack* primary = AddItem(plain, 10.0, 10.0);
    CSpecTrack* locked = AddItem(synced, 40.0, 10.0);
    ASSERT_TRUE(locked->IsBeatLocked());
    {
        CSpecLock lock(kSpecLockBoth, mix);
        primary->SetGroup(3);
        locked->SetGroup(3);
    }
    CGrobItemDrag* drag = StartDrag(primary);
    ASSERT_NE(drag, nullptr);
    Drag(press.x + 5, press.y);
    Up(press.x + 5, press.y);
    // The beat-locked segment went to its lane's grid; the other kept its distance.
    EXPECT_NEAR(primary->GetStart() - 10.0, locked->GetStart() - 40.0, 1e-6);
    EXPECT_TRUE(locked->IsBeatLocked());

    CSpecTrack* text = nullptr;
    {
        CSpecLock lock(kSpecLockBoth, mix);
        text = pictures->AddItem(kSpecMediaText, CStr(), 0.0, 0.0, 0.0, 0.0);
        ASSERT_NE(text, nullptr);
        text->SetStart(60.0);
    }
    // Over the audio lane the nearest picture lane above it takes the text.
    CGrobMouseEvent event;
    event.clientPoint = CPointV(125, LaneTop(4) + 30);
    ASSERT_EQ(area->BeginGroupDrag(text, event), 1);
    Drag(125, LaneTop(3) + 30);
    EXPECT_EQ(area->GetItemDrag()->GetRect().top, LaneTop(2));
    Up(125, LaneTop(3) + 30);
    EXPECT_EQ(pictures->GetItemCount(), 0);
    EXPECT_EQ(audio->GetItemCount(), 0);
    ASSERT_EQ(video->GetItemCount(), 1);
    EXPECT_NEAR(video->GetItemAt(0)->GetStart(), 60.0, 1e-6);
}

TEST_F(DragSelect, LaneEnvelopePointsFollowAMovedItem)
{
    CSpecLane* a = AddLane();
    CSpecLane* b = AddLane();
    CSpecTrack* item = AddItem(a, 10.0, 10.0);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->SetEnvelopesFollowItems(1);
        for (CSpecLane* lane : {a, b}) lane->GetVolumeEnvelope()->SetEnabled(true);
        CSpecEnvelope* volume = a->GetVolumeEnvelope();
        volume->InsertPointAt(30.0f, 1, 12.0);
        volume->InsertPointAt(70.0f, 1, 15.0);
        volume->InsertPointAt(50.0f, 1, 60.0);
    }
    ASSERT_EQ(a->GetVolumeEnvelope()->GetPointCount(), 3);
    CGrobItemDrag* drag = StartDrag(item);
    ASSERT_NE(drag, nullptr);
    // One lane down, 20 columns (10 s) right of the press.
    Drag(press.x + 20, press.y + kLaneStep);
    Up(press.x + 20, press.y + kLaneStep);
    ASSERT_EQ(b->GetItemCount(), 1);
    EXPECT_NEAR(b->GetItemAt(0)->GetStart(), 20.0, 1e-6);
    auto times = [](CSpecEnvelope* e) {
        std::vector<long> t;
        for (int32_t i = 0; i < e->GetPointCount(); ++i)
            t.push_back(std::lround(e->GetStart() + e->GetPoint(i).time * e->GetLength()));
        return t;
    };
    EXPECT_EQ(times(a->GetVolumeEnvelope()), std::vector<long>{60}) << "the points under the item left with it";
    EXPECT_EQ(times(b->GetVolumeEnvelope()), (std::vector<long>{22, 25}));
    EXPECT_NEAR(b->GetVolumeEnvelope()->GetValueAt(22.0), 30.0f, 0.5f);
}

TEST_F(DragSelect, ADragGoesOnOutsideTheWindowAndOneStepRepaintsOnlyTheGhost)
{
    CSpecLane* lane = AddLane();
    CSpecTrack* item = AddItem(lane, 20.0, 10.0);  // columns 40..60
    mix->SetPlayPosition(200.0);                   // the cursor line out of view, at column 400
    wnd->GetLoopRegion()->SetVisible(false);       // and no play marker on the ruler
    CGrobItemDrag* drag = StartDrag(item);
    ASSERT_NE(drag, nullptr);
    Paint();
    test::PumpWindows();
    WinRect painted;
    while (WinInject_TakePainted(window, painted)) {}
    const CRectV before = drag->GetRect();
    Drag(press.x + 7, press.y);
    root->PaintWindow();
    test::PumpWindows();
    const CRectV after = drag->GetRect();
    ASSERT_EQ(after.left - before.left, 7);
    int64_t total = 0;
    int count = 0;
    while (WinInject_TakePainted(window, painted)) {
        ++count;
        const CRectV p(painted.left, painted.top, painted.right, painted.bottom);
        CRectV both = before;
        both.UnionWith(after);
        EXPECT_TRUE(p.left >= both.left && p.right <= both.right && p.top >= both.top && p.bottom <= both.bottom)
            << test::Text(p);
        total += int64_t(p.Width()) * p.Height();
    }
    EXPECT_GT(count, 0);
    EXPECT_LE(total, 2 * int64_t(before.Width()) * before.Height()) << "the old and the new outline only";

    // Out of the window and back: the drag holds and lands.
    Drag(-40, press.y);
    Tick(3);
    EXPECT_EQ(area->GetItemDrag(), drag);
    Drag(press.x + 20, press.y);
    Up(press.x + 20, press.y);
    EXPECT_NEAR(item->GetStart(), 30.0, 1e-6);
    EXPECT_NE(TrackSegment_Of(item), nullptr);
}

// ---- range box ----

TEST_F(DragSelect, RangeBoxEdgesFitAndSnapToTheLanes)
{
    CSpecLane* lanes[3] = {AddLane(), AddLane(), AddLane()};
    AddItem(lanes[0], 0.0, 10.0);
    CGrobRangeBox& box = area->GetRangeBox();
    EXPECT_FALSE(box.IsVisible()) << "hidden until there is a range";

    // The left edge dragged past the right edge goes on as a right-edge drag.
    ASSERT_EQ(area->SetSelectionRange(20.0, 40.0), 1);
    ASSERT_TRUE(box.IsVisible());
    EXPECT_EQ(test::Text(box.GetRect()), test::Text(CRectV(40, LaneTop(0), 80, LaneTop(2) + 65)));
    Press(41, 100);
    EXPECT_EQ(box.GetDragMode(), CGrobRubberRect::kDragLeft);
    EXPECT_EQ(area->SetSelectionRange(1.0, 2.0), 0) << "not while the box is dragged";
    Drag(100, 100);
    EXPECT_EQ(box.GetDragMode(), CGrobRubberRect::kDragRight);
    Drag(120, 100);
    EXPECT_EQ(box.GetRect().left, 80);
    EXPECT_EQ(box.GetRect().right, 120);
    Up(120, 100);
    EXPECT_NEAR(mix->GetSelectionStart(), 40.0, 1e-6);
    EXPECT_NEAR(mix->GetSelectionEnd(), 60.0, 1e-6);

    struct Case {
        CPointV from, to;
        int32_t top, bottom;  // of the fitted box
        int32_t excluded[3];
    } cases[] = {
        // Lower half of lane 1 to the lower half of lane 3: lanes 2 and 3.
        {CPointV(150, LaneTop(0) + 50), CPointV(250, LaneTop(2) + 50), LaneTop(1), LaneTop(2) + 65, {1, 0, 0}},
        // Upper half of the bottom lane: it is left out.
        {CPointV(150, LaneTop(0) + 10), CPointV(250, LaneTop(2) + 10), LaneTop(0), LaneTop(1) + 65, {0, 0, 1}},
        // No lane at the bottom row: down to the lowest lane.
        {CPointV(150, LaneTop(1) + 10), CPointV(250, 280), LaneTop(1), LaneTop(2) + 65, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::Text(c.from));
        Mouse(WinMouseAction::Press, c.from.x, c.from.y, kLeft | kShift, WinMouseButton::Left);
        Mouse(WinMouseAction::Move, c.to.x, c.to.y, kLeft | kShift);
        Up(c.to.x, c.to.y, kShift);
        EXPECT_EQ(box.GetRect().top, c.top);
        EXPECT_EQ(box.GetRect().bottom, c.bottom);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(lanes[i]->GetOutsideSelection(), c.excluded[i]) << i;
        EXPECT_NEAR(mix->GetSelectionStart(), 75.0, 1e-6);
        EXPECT_NEAR(mix->GetSelectionEnd(), 125.0, 1e-6);
        // A click on a lane outside the box clears it.
        Press(20, LaneTop(0) + 20);
        Up(20, LaneTop(0) + 20);
        EXPECT_FALSE(box.IsVisible());
        EXPECT_NEAR(mix->GetSelectionEnd(), 0.0, 1e-9);
    }

    // A span that snaps to nothing clears the range and every exclusion flag.
    mix->SetSnapToGrid(1);
    int32_t x = -1;
    for (int32_t i = 300; i < 390 && x < 0; ++i)
        if (mix->SnapTime(area->XToTime(i)) == mix->SnapTime(area->XToTime(i + 6))) x = i;
    ASSERT_GE(x, 0);
    ASSERT_EQ(area->SetSelectionRange(20.0, 40.0), 1);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        lanes[2]->SetOutsideSelection(1);
    }
    Mouse(WinMouseAction::Press, x, LaneTop(0) + 10, kLeft | kShift, WinMouseButton::Left);
    Mouse(WinMouseAction::Move, x + 1, LaneTop(0) + 20, kLeft | kShift);
    Up(x + 1, LaneTop(0) + 20, kShift);
    EXPECT_FALSE(box.IsVisible());
    EXPECT_NEAR(mix->GetSelectionStart(), 0.0, 1e-9);
    EXPECT_NEAR(mix->GetSelectionEnd(), 0.0, 1e-9);
    for (CSpecLane* lane : lanes) EXPECT_EQ(lane->GetOutsideSelection(), 0);
}

TEST_F(DragSelect, RangeBoxMenuSnapsCopiesCutsAndDeletes)
{
    CSpecLane* a = AddLane();
    CSpecLane* b = AddLane();
    CSpecLane* c = AddLane();
    AddItem(a, 10.0, 20.0);
    AddItem(b, 15.0, 10.0);
    AddItem(c, 0.0, 40.0);
    CGrobRangeBox& box = area->GetRangeBox();

    // Snapping an edge to a play cursor on its wrong side leaves 0.05 s.
    struct Snap {
        int32_t command;
        double cursor, start, end;
    } snaps[] = {
        {kRangeCmdSnapEnd, 10.0, 20.0, 20.05},
        {kRangeCmdSnapStart, 50.0, 39.95, 40.0},
        {kRangeCmdSnapStart, 25.0, 25.0, 40.0},
    };
    for (const Snap& s : snaps) {
        area->SetSelectionRange(20.0, 40.0);
        mix->SetPlayPosition(s.cursor);
        EXPECT_TRUE(box.RunCommand(s.command));
        EXPECT_NEAR(mix->GetSelectionStart(), s.start, 1e-9);
        EXPECT_NEAR(mix->GetSelectionEnd(), s.end, 1e-9);
        EXPECT_TRUE(box.IsVisible());
    }

    CPopupMenu menu;
    box.BuildMenu(menu);
    EXPECT_EQ(MenuCommands(menu), (std::vector<uint32_t>{40003, 40002, 0, 40215, 40216, 0, 40113, 0, 40009}));
    CGrobMouseEvent move;
    move.clientPoint = CPointV(box.GetRect().left + 20, box.GetRect().top + 20);
    box.OnMouseMove(move);
    EXPECT_TRUE(move.tooltipText.IsEmpty()) << "only while it is dragged";
    EXPECT_EQ(box.RangeTooltip().ToUtf8(), "00:25:000 -> 00:40:000 ( 00:15:000 )");

    // Copy: the range's content on lanes a and b, pasted into a second mix.
    area->SetSelectionRange(12.0, 22.0);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        c->SetOutsideSelection(1);
    }
    ASSERT_TRUE(box.RunCommand(kRangeCmdCopy));
    EXPECT_TRUE(Clipboard_IsFormatAvailable(kClipFormatMix, nullptr));
    RootRef pasted(CSpecTimeline::New(kSpecDocMix));
    RootRef expected(CSpecTimeline::New(kSpecDocMix));
    CUniqueId source;
    CStrArray paths;
    ASSERT_TRUE(Clipboard_GetData(source, pasted.get(), nullptr, paths, true));
    EXPECT_EQ(source, box.GetId());
    expected->CopyFrom(mix);
    for (int32_t i = 0; i < mix->GetLaneCount(); ++i)
        expected->GetLaneAt(i)->SetOutsideSelection(mix->GetLaneAt(i)->GetOutsideSelection());
    expected->SetSelectionRange(0.0, 0.0);
    expected->CropToRange(12.0, 22.0, true);
    ASSERT_EQ(pasted->GetLaneCount(), 2);
    EXPECT_NEAR(pasted->GetLaneAt(0)->GetItemAt(0)->GetLength(), 10.0, 1e-6);
    EXPECT_NEAR(pasted->GetLaneAt(1)->GetItemAt(0)->GetLength(), 7.0, 1e-6);
    // The lanes' serialised bodies: settings, envelopes, items and effects.
    ASSERT_EQ(expected->GetLaneCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const std::vector<uint8_t> got = Body(*pasted->GetLaneAt(i)), want = Body(*expected->GetLaneAt(i));
        EXPECT_EQ(got.size(), want.size());
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
        EXPECT_TRUE(diff.first == got.end()) << "lane " << i << ": first difference at byte " << (diff.first - got.begin());
    }

    // Cut with a clipboard that cannot be opened (off the UI thread): nothing goes.
    const double aLength = a->GetItemAt(0)->GetLength(), cLength = c->GetItemAt(0)->GetLength();
    std::thread worker([&] { EXPECT_FALSE(box.RunCommand(kRangeCmdCut)); });
    worker.join();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(a->GetItemAt(0)->GetLength(), aLength);
    EXPECT_EQ(a->GetItemCount(), 1);
    // On the UI thread the cut goes through: the range leaves a gap on lanes a and b.
    ASSERT_TRUE(box.RunCommand(kRangeCmdCut));
    EXPECT_FALSE(box.IsVisible());
    ASSERT_EQ(a->GetItemCount(), 2);
    EXPECT_NEAR(a->GetItemAt(0)->GetEnd(), 12.0, 1e-6);
    EXPECT_EQ(c->GetItemAt(0)->GetLength(), cLength) << "an excluded lane keeps its content";

    // Delete Track(s): every lane inside the range goes.
    area->SetSelectionRange(5.0, 8.0);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        b->SetOutsideSelection(1);
    }
    CSpecLane* kept = b;
    ASSERT_TRUE(box.RunCommand(kRangeCmdDeleteLanes));
    ASSERT_EQ(mix->GetLaneCount(), 1);
    EXPECT_EQ(mix->GetLaneAt(0), kept);
    EXPECT_EQ(kept->GetOutsideSelection(), 0) << "the box is cleared";
}

// Pastes what is dropped on it into its own root.
class CDropWindow : public WinProcedure, public WinDropTarget {
public:
    CDropWindow()
    {
        window = Win_Create(this, WinRect{0, 0, 200, 100});
        Win_RegisterDropTarget(window, this);
    }
    ~CDropWindow() { Win_Destroy(window); }
    intptr_t WindowProc(WindowId, uint32_t, uintptr_t, intptr_t) override { return 0; }
    uint32_t DragEnter(const WinDragData*, uint32_t, const WinPoint&) override { return kDropEffectCopy; }
    uint32_t DragOver(uint32_t, const WinPoint&) override { return kDropEffectCopy; }
    void DragLeave() override {}
    uint32_t Drop(const WinDragData* data, uint32_t, const WinPoint&) override
    {
        WinDragOffer offer(data);
        CStrArray paths;
        return Clipboard_GetData(source, root.get(), &offer, paths, false) ? kDropEffectCopy : kDropEffectNone;
    }
    WindowId window = 0;
    RootRef root{CSpecTimeline::New(kSpecDocMix)};
    CUniqueId source;
};

TEST_F(DragSelect, CtrlAndTheLeftButtonOnTheRangeBoxDragTheRange)
{
    CSpecLane* lane = AddLane();
    AddItem(lane, 10.0, 20.0);
    area->SetSelectionRange(12.0, 22.0);
    CGrobRangeBox& box = area->GetRangeBox();
    CDropWindow target;
    WinDrag_SetScript({{target.window, 10, 10, kKeyStateLButton}, {target.window, 10, 10, 0}});
    const CRectV r = box.GetRect();
    Mouse(WinMouseAction::Press, r.left + 10, r.top + 10, kLeft | kCtrl, WinMouseButton::Left);
    Up(r.left + 10, r.top + 10, kCtrl);
    EXPECT_EQ(target.source, box.GetId());
    ASSERT_EQ(target.root->GetLaneCount(), 1);
    EXPECT_NEAR(target.root->GetLaneAt(0)->GetItemAt(0)->GetLength(), 10.0, 1e-6);
    EXPECT_NEAR(mix->GetSelectionStart(), 12.0, 1e-9) << "the range stays";
}

// ---- rubber band ----

TEST_F(DragSelect, TheRubberBandSelectsWhatItTouchesAndKeepsTheSelection)
{
    CSpecLane* a = AddLane();
    CSpecLane* b = AddLane();
    CSpecTrack* inside = AddItem(a, 10.0, 20.0);    // columns 20..60
    CSpecTrack* locked = AddItem(a, 35.0, 10.0);    // 70..90
    CSpecTrack* elsewhere = AddItem(b, 10.0, 20.0);
    CSpecEffect* effect = AddEffect(a, 50.0, 60.0, 2);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        locked->SetLocked(true);
        elsewhere->SetSelected(true);
    }
    // Left press on an empty spot, a right click while it is held: a lasso that follows.
    Press(300, LaneTop(0) + 10);
    Mouse(WinMouseAction::Release, 300, LaneTop(0) + 10, kLeft, WinMouseButton::Right);
    ASSERT_TRUE(area->IsLassoActive());
    CGrobLasso* lasso = area->GetLasso();
    ASSERT_TRUE(lasso->IsStarted());
    // Back over part of the first item's span, the locked one and the effect, on lane a only.
    Drag(50, LaneTop(0) + 40);
    EXPECT_TRUE(inside->IsSelected());
    EXPECT_FALSE(locked->IsSelected()) << "locked objects stay unselected";
    EXPECT_TRUE(effect->IsSelected());
    EXPECT_FALSE(elsewhere->IsSelected());
    // The view scrolls under it: the anchored corner stays on the content.
    area->SetScroll(40, -1);
    Drag(50, LaneTop(0) + 40);
    EXPECT_EQ(lasso->GetRect().right, 300 - 40);
    area->SetScroll(0, -1);
    Drag(50, LaneTop(0) + 40);
    // Released without a right click: the lasso goes, the selection stays.
    Up(50, LaneTop(0) + 40);
    EXPECT_FALSE(area->IsLassoActive());
    EXPECT_EQ(area->GetLasso(), nullptr);
    EXPECT_TRUE(inside->IsSelected());
    EXPECT_TRUE(effect->IsSelected());
}

TEST_F(DragSelect, AKeptRubberBandLocksGroupsAndDeletesTheLanesItTouches)
{
    CSpecLane* a = AddLane();
    CSpecLane* b = AddLane();
    CSpecLane* c = AddLane();
    CSpecTrack* x = AddItem(a, 10.0, 20.0);
    CSpecTrack* y = AddItem(b, 10.0, 20.0);
    CSpecTrack* z = AddItem(c, 10.0, 20.0);
    // The palette's way: a lasso that waits for the press.
    ASSERT_TRUE(area->BeginLasso(CPointV(0, 0), 0));
    EXPECT_FALSE(area->BeginLasso(CPointV(5, 5), 0)) << "one at a time";
    CGrobLasso* lasso = area->GetLasso();
    EXPECT_FALSE(lasso->IsStarted());
    Press(30, LaneTop(0) + 10);
    Drag(50, LaneTop(1) + 10);
    // A right click during the drag keeps it.
    Mouse(WinMouseAction::Release, 50, LaneTop(1) + 10, kLeft, WinMouseButton::Right);
    Up(50, LaneTop(1) + 10);
    ASSERT_EQ(area->GetLasso(), lasso);
    EXPECT_TRUE(lasso->IsCreated());
    EXPECT_TRUE(x->IsSelected() && y->IsSelected());
    EXPECT_FALSE(z->IsSelected());

    struct Case {
        int32_t command;
        int32_t group, locked;
        bool selected;
    } cases[] = {
        {kLassoCmdGroupFirst + 2, 2, 0, true},  // "Group 3"
        {kLassoCmdUngroupAll, -1, 0, true},
        {kLassoCmdLockAll, -1, 1, false},
        {kLassoCmdUnlockAll, -1, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        lasso->Select(k.command);
        for (CSpecTrack* item : {x, y}) {
            EXPECT_EQ(item->GetGroup(), k.group);
            EXPECT_EQ(item->IsLocked(), k.locked != 0);
            EXPECT_EQ(item->IsSelected(), k.selected);
        }
        EXPECT_EQ(z->GetGroup(), -1);
        EXPECT_FALSE(z->IsLocked());
    }
    lasso->Select(kLassoCmdDeleteLanes);
    ASSERT_EQ(mix->GetLaneCount(), 1);
    EXPECT_EQ(mix->GetLaneAt(0), c);
    // The remaining lane moved up under the lasso: the selection ran again over it.
    EXPECT_TRUE(z->IsSelected());
    CPopupMenu menu;
    lasso->BuildMenu(menu);
    EXPECT_EQ(MenuCommands(menu), (std::vector<uint32_t>{40207, 40208, 0, 0, 40131, 0, 40113, 0, 40029}));
    // Esc closes it; the tick deletes it.
    Key(kVkEscape);
    EXPECT_FALSE(area->IsLassoActive());
    Tick();
    EXPECT_EQ(area->GetLasso(), nullptr);
}

TEST_F(DragSelect, PictureOfADragOverTheRangeBox)
{
    CSpecLane* a = AddLane();
    CSpecLane* b = AddLane();
    CSpecTrack* x = AddItem(a, 10.0, 20.0);
    AddItem(b, 40.0, 30.0);
    CGrobItemDrag* drag = StartDrag(x);
    ASSERT_NE(drag, nullptr);
    // Set once the press (which clears a box it misses) has started the drag.
    area->SetSelectionRange(30.0, 90.0);
    Drag(press.x + 60, press.y + kLaneStep);
    Tick();
    SavePng("drag_over_range_box.png");
    const CRectV g = drag->GetRect();
    // The frame's colour on the ghost's top edge, the box's white wash over the lanes.
    EXPECT_EQ(Pixel(g.left + g.Width() / 2, g.top), 0xE12F14u);
    ASSERT_TRUE(area->GetRangeBox().IsVisible());
    const CRectV box = area->GetRangeBox().GetRect();
    EXPECT_LT(Pixel(box.left, box.top + 30) & 0xFF, 0x80u) << "the frame, half blended";
    EXPECT_GT(Pixel(box.right - 3, box.top + 3) & 0xFF, 0xF0u) << "the white half-wash over the lane";
    Up(press.x + 60, press.y + kLaneStep);
    EXPECT_EQ(b->GetItemCount(), 2);
}

}  // namespace
}  // namespace velmor
