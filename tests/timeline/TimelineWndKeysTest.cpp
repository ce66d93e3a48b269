// The mix window's own controls on a skinned host on the offscreen platform: its keys
// as a table, the six corner buttons with their auto-repeat, the layout of its strips,
// the page nudger, and the view state it stores and loads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MixFixture.h"
#include "WidgetHost.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecListener.h"
#include "mixdoc/SpecLock.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/TimelinePanel.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/GrobScrollBar.h"
#include "toolkit/GrobShuttleSlider.h"

namespace velmor {
namespace {

using test::Text;
using Bytes = std::vector<uint8_t>;

// Adds a bool, so each zoom event counts as one and an event with another code as nothing. The mix
// holds only a pointer to the listener, so it must be unsubscribed before it goes out of scope.
class CZooms : public CSpecListener {
public:
    void OnSpecEvent(const CSpecEvent* event) override { count += event->code == kSpecEvtZoom; }
    int count = 0;
};

// Each test starts with the engine running, one window placed at full host size and a mix with one
// audio lane. The tests drive the window by direct calls or by the host's Press, Release and Tick,
// then read the result from the mix or the controls.
class TimelineWndKeys : public test::WidgetHost {
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper only leaves the helper. The macro makes SetUp return as
        // well, so no window is built on an engine that did not start.
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&boxes, "wndkeys-", cache));
        wnd = std::make_unique<CTimelineWnd>(root.get());
        mix = wnd->GetDocument();
        // An audio lane gives the mix its mixer, which keeps the play position.
        AddLanes(*wnd, 1);
        // The scale is seconds per column: at 0.5 one arrow key moves the play position by half a
        // second, and a page of 120 columns is 60 seconds.
        mix->SetZoomScale(0.5);
        mix->SetMixRangeRaw(0.0, 200.0);
        wnd->SetPlacement(CRectV(0, 0, kWidth, kHeight));
    }
    void TearDown() override
    {
        // The window goes first, while the engine its mix works with is still running. After this
        // the mix pointer must not be used.
        wnd.reset();
        EngineTest_Stop();
    }
    void AddLanes(CTimelineWnd& window, int count)
    {
        // One lock covers the whole loop and is released on return, so callers must not rely on
        // still holding it.
        CSpecLock lock(kSpecLockBoth, window.GetDocument());
        for (int i = 0; i < count; ++i) window.GetDocument()->AddLane(kSpecLaneAudio);
    }
    static Bytes Store(CTimelineWnd& window)
    {
        CBinArchive out;
        out.OpenMemoryWrite(0);
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
        // returning bytes cannot do.
        EXPECT_EQ(window.SerializeState(out, nullptr), 1);
        // Copied out, because the buffer belongs to the archive, which ends with this function.
        return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    }
    // Returns the result unchecked and lets exceptions through, so the fault cases can look at
    // either. The bytes must stay alive for the whole call.
    static int32_t Load(CTimelineWnd& window, const Bytes& bytes)
    {
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        return window.SerializeState(in, nullptr);
    }
    CPointV Centre(CTimelineWnd::Button which) const { return wnd->GetButton(which)->GetRect().CenterPoint(); }

    // EngineTest_Start gets its address, so it is a member of the fixture and not a local of
    // SetUp.
    CScriptedBoxes boxes;
    std::filesystem::path cache;
    std::unique_ptr<CTimelineWnd> wnd;
    CTimeline* mix = nullptr;
};

TEST_F(TimelineWndKeys, KeysAsATable)
{
    const int32_t page = wnd->GetHScrollBar()->GetPage();
    // More than 100 columns is more than 50 seconds. Page up from 1 s would therefore land well
    // below zero, which makes the row that expects exactly 0 a real test of the limit.
    ASSERT_GT(page, 100);
    const double pageSeconds = 0.5 * page;
    // One key press with the state before it and the outcome after it. For a key that is not
    // handled, the position expected afterwards is the one it started from.
    struct Row {
        const char* what;
        uint32_t key;
        int ctrl, shift, alt, character, repeat;
        double mixStart, from;
        bool handled;
        double to;  // play position afterwards
    };
    // A single step is one column, 0.5 s; with the repeat flag it is ten, so 20 becomes 25 or 15.
    // Up goes the way of right, and down the way of left. The copy keys are handled with Ctrl but
    // leave the position alone.
    const Row rows[] = {
        {"left", kVkLeft, 0, 0, 0, 0, 0, 0, 20, true, 19.5},
        {"backspace", kVkBack, 0, 0, 0, 0, 0, 0, 20, true, 19.5},
        {"right", kVkRight, 0, 0, 0, 0, 0, 0, 20, true, 20.5},
        {"up", kVkUp, 0, 0, 0, 0, 0, 0, 20, true, 20.5},
        {"down", kVkDown, 0, 0, 0, 0, 0, 0, 20, true, 19.5},
        {"right repeating: ten columns", kVkRight, 0, 0, 0, 0, 1, 0, 20, true, 25.0},
        {"left repeating, shift held", kVkLeft, 0, 1, 0, 0, 1, 0, 20, true, 15.0},
        {"page up near 0 lands on 0", kVkPrior, 0, 0, 0, 0, 0, 0, 1, true, 0.0},
        {"page down", kVkNext, 0, 0, 0, 0, 0, 0, 20, true, 20 + pageSeconds},
        {"page up", kVkPrior, 0, 0, 0, 0, 0, 0, 150, true, 150 - pageSeconds},
        // A page is a length: the mix start adds nothing to it.
        {"page down, mix from 10 s", kVkNext, 0, 0, 0, 0, 0, 10, 20, true, 20 + pageSeconds},
        {"page up, mix from 10 s", kVkPrior, 0, 0, 0, 0, 0, 10, 150, true, 150 - pageSeconds},
        {"home", kVkHome, 0, 0, 0, 0, 0, 0, 20, true, 0.0},
        {"alt right", kVkRight, 0, 0, 1, 0, 0, 0, 20, false, 20},
        {"character right", kVkRight, 0, 0, 0, 1, 0, 0, 20, false, 20},
        {"alt space", kVkSpace, 0, 0, 1, 0, 0, 0, 20, false, 20},
        {"insert alone", kVkInsert, 0, 0, 0, 0, 0, 0, 20, false, 20},
        {"c alone", 'C', 0, 0, 0, 0, 0, 0, 20, false, 20},
        {"v alone", 'V', 0, 0, 0, 0, 0, 0, 20, false, 20},
        {"ctrl c", 'C', 1, 0, 0, 0, 0, 0, 20, true, 20},
        {"ctrl insert", kVkInsert, 1, 0, 0, 0, 0, 0, 20, true, 20},
        {"escape", kVkEscape, 0, 0, 0, 0, 0, 0, 20, false, 20},
    };
    for (const Row& row : rows) {
        // Range and position are set afresh for each row, so no row depends on where the one
        // before it ended.
        mix->SetMixRangeRaw(row.mixStart, 200.0);
        mix->SetPlayPosition(row.from);
        CGrobKeyEvent event;
        event.key = int32_t(row.key);
        event.control = row.ctrl;
        event.shift = row.shift;
        event.alt = row.alt;
        event.character = row.character;
        event.previousState = row.repeat;
        // EXPECT lets the remaining rows run after a failure, and the row's name tells which one
        // it was.
        EXPECT_EQ(wnd->OnKeyDown(event), row.handled) << row.what;
        EXPECT_NEAR(mix->GetPlayPosition(), row.to, 1e-6) << row.what;
    }
    // The last row that changed the start has already been undone by the loop, but the steps below
    // should not depend on the order of the table.
    mix->SetMixRangeRaw(0.0, 200.0);

    // Ctrl with the arrows zooms, without moving the play position.
    mix->SetPlayPosition(20.0);
    CGrobKeyEvent up;
    up.key = kVkUp;
    up.control = 1;
    ASSERT_TRUE(wnd->OnKeyDown(up));
    // Zooming in means fewer seconds per column, so the scale falls.
    EXPECT_LT(mix->GetTimeScale(), 0.5);
    CGrobKeyEvent down = up;
    down.key = kVkDown;
    ASSERT_TRUE(wnd->OnKeyDown(down));
    // The first press down may do no more than undo the press up. The second has to take the scale
    // past 0.5.
    ASSERT_TRUE(wnd->OnKeyDown(down));
    EXPECT_GT(mix->GetTimeScale(), 0.5);
    EXPECT_NEAR(mix->GetPlayPosition(), 20.0, 1e-9);

    // The same table reaches the window from the player's view.
    mix->SetZoomScale(0.5);
    mix->SetPlayPosition(20.0);
    CTimelineOwner* owner = mix->GetOwner();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->OnPlayerKey(PlayerKey{kVkRight, 0, 1}), 1);
    EXPECT_EQ(owner->OnPlayerKey(PlayerKey{kVkRight, kPlayerKeyAlt, 1}), 0);
    // Read after both calls: 20.5 is one step from 20, so the press with Alt moved nothing.
    EXPECT_NEAR(mix->GetPlayPosition(), 20.5, 1e-6);
}

TEST_F(TimelineWndKeys, SpacePlaysAndStopsAndRReversesPlayback)
{
    CSpecLane* lane;
    {
        CSpecLock lock(kSpecLockBoth, mix);
        lane = mix->AddLane(kSpecLaneAudio);
    }
    const CStr tone = EngineTest_SoxTone(cache / "tone.wav", 440.0, 8.0, 0.5);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        ASSERT_NE(lane->AddItem(kSpecMediaAudio, tone, 0.0, 0.0, -1.0, 0.0), nullptr);
    }
    // The middle of the eight-second tone, which leaves four seconds to play in the backward
    // direction.
    mix->SetPlayPosition(4.0);
    CGrobKeyEvent key;
    key.key = 'R';
    ASSERT_TRUE(wnd->OnKeyDown(key));
    EXPECT_EQ(mix->GetClipReversed(), 1);
    key.key = kVkSpace;
    ASSERT_TRUE(wnd->OnKeyDown(key));
    EXPECT_TRUE(mix->IsPlaying());
    // Backwards, the position falls.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mix->GetPlayPosition() > 3.9 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LT(mix->GetPlayPosition(), 3.9);
    // The event still holds the space key: the same key that started playback now stops it.
    ASSERT_TRUE(wnd->OnKeyDown(key));
    EXPECT_FALSE(mix->IsPlaying());
    key.key = 'R';
    ASSERT_TRUE(wnd->OnKeyDown(key));
    EXPECT_EQ(mix->GetClipReversed(), 0);
}

TEST_F(TimelineWndKeys, HeldZoomInRepeatsAfterTheDelayAndTheDefaultHeightActsOnce)
{
    // From the coarsest scale, so that the zoom table does not run out.
    mix->SetZoomScale(CSpecTimeline::GetMaxScale());
    CZooms zooms;
    mix->Subscribe(kSpecEvtZoom, &zooms);
    // Held for two seconds: the first half second is the delay, then a zoom a tick.
    const CPointV in = Centre(CTimelineWnd::kBtnZoomIn);
    Press(in.x, in.y);
    // No zoom may come in the first 8 ticks, and at least 8 must come in the next 12. At one zoom
    // a tick, the delay may thus last up to 12 ticks without failing the test.
    Tick(8);
    EXPECT_EQ(zooms.count, 0) << "inside the delay";
    Tick(12);
    EXPECT_GE(zooms.count, 8);
    // The exact number of repeats is left open, so the later checks count on from this value.
    const int held = zooms.count;
    Release(in.x, in.y);
    EXPECT_EQ(zooms.count, held + 1) << "the release is a click";
    Tick(5);
    EXPECT_EQ(zooms.count, held + 1) << "let go, it stops";
    // A click zooms once (after the double-click time).
    Tick(20);
    Press(in.x, in.y);
    Release(in.x, in.y);
    Tick(5);
    EXPECT_EQ(zooms.count, held + 2);
    // The listener is a local of this test and must be off the mix's list before it is destroyed.
    mix->Unsubscribe(&zooms);

    CSpecLane* lane = mix->GetLaneAt(0);
    const CPointV def = Centre(CTimelineWnd::kBtnDefaultHeight);
    Press(def.x, def.y);
    Tick(20);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        // A height that differs from the default, set while the button is down. If the button
        // repeated, one of the next 20 ticks would overwrite the 30.
        lane->SetHeight(30);
    }
    Tick(20);
    EXPECT_EQ(lane->GetHeight(), 30) << "held, it does not repeat";
    Release(def.x, def.y);
    EXPECT_EQ(lane->GetHeight(), CTimelinePanel::kLaneDefaultHeight);

    // One click of each other height button.
    struct Case {
        CTimelineWnd::Button button;
        int32_t from, to;
    };
    for (const Case& c : {Case{CTimelineWnd::kBtnMinimise, 80, CTimelinePanel::kLaneMinHeight},
                          Case{CTimelineWnd::kBtnIncrease, 40, -1}, Case{CTimelineWnd::kBtnReduce, 80, -1}}) {
        {
            CSpecLock lock(kSpecLockBoth, mix);
            lane->SetHeight(c.from);
        }
        const CPointV at = Centre(c.button);
        Press(at.x, at.y);
        Release(at.x, at.y);
        if (c.to >= 0) EXPECT_EQ(lane->GetHeight(), c.to);
        else if (c.button == CTimelineWnd::kBtnIncrease) EXPECT_GT(lane->GetHeight(), c.from);
        else EXPECT_LT(lane->GetHeight(), c.from);
    }
}

TEST_F(TimelineWndKeys, LayoutForThreeSizes)
{
    const int32_t row = DlgRes_FindTemplate(CTimelineWnd::kToolbarTemplate);
    ASSERT_GE(row, 0);
    EXPECT_EQ(wnd->GetToolbarHeight(), DlgRes_GetTreeSize(row).y);
    // The last window is only 40 by 44, too small for the whole row and column of buttons, so the
    // limits at its left and top edges come into play.
    for (const CRectV r : {CRectV(0, 0, 400, 300), CRectV(10, 20, 250, 160), CRectV(5, 5, 45, 60)}) {
        wnd->SetPlacement(r);
        // The corner button is 16 by 16, and its left and top edges set the lines for both strips.
        // For the 400 by 300 window they are 384 and 284.
        const int32_t cl = r.right - 16, ct = r.bottom - 16;
        auto rect = [&](CTimelineWnd::Button b) { return Text(wnd->GetButton(b)->GetRect()); };
        // Moves the corner square up but not past the window's top. With a bottom of 60 and a
        // shift of 48, the top would be -4 and becomes 5, while the bottom is 12: the button is
        // cut, not moved outside.
        auto up = [&](int32_t by) { return Text(CRectV(cl, std::max(r.top, ct - by), r.right, std::max(r.top, r.bottom - by))); };
        // The same limit sideways. In the first window zoom in spans 368 to 384 and zoom out 352
        // to 368; in the smallest one zoom out is cut to 5 to 13.
        auto left = [&](int32_t by) { return Text(CRectV(std::max(r.left, cl - by), ct, std::max(r.left, r.right - by), r.bottom)); };
        SCOPED_TRACE(Text(r));
        EXPECT_EQ(rect(CTimelineWnd::kBtnDefaultHeight), Text(CRectV(cl, ct, r.right, r.bottom)));
        EXPECT_EQ(rect(CTimelineWnd::kBtnZoomIn), left(16));
        EXPECT_EQ(rect(CTimelineWnd::kBtnZoomOut), left(32));
        EXPECT_EQ(rect(CTimelineWnd::kBtnMinimise), up(16));
        EXPECT_EQ(rect(CTimelineWnd::kBtnIncrease), up(32));
        EXPECT_EQ(rect(CTimelineWnd::kBtnReduce), up(48));
        const CRectV reduce = wnd->GetButton(CTimelineWnd::kBtnReduce)->GetRect();
        // The bar takes what the buttons leave: 0 to 236 in the first window, and no height at all
        // in the smallest, where the topmost button already starts at the window's top.
        EXPECT_EQ(Text(wnd->GetVScrollBar()->GetRect()), Text(CRectV(cl, r.top, r.right, reduce.top)));
        EXPECT_EQ(Text(wnd->GetPanel()->GetRect()), Text(CRectV(r.left, r.top, cl, ct)));
        const CRectV h = wnd->GetHScrollBar()->GetRect();
        // The bar starts under the track area. If the track area begins to the right of the zoom
        // out button, the bar shrinks to zero width instead of getting its edges crossed.
        EXPECT_EQ(h.left, std::min(wnd->GetPanel()->GetTrackAreaRect().left, wnd->GetButton(CTimelineWnd::kBtnZoomOut)->GetRect().left));
        EXPECT_EQ(h.right, wnd->GetButton(CTimelineWnd::kBtnZoomOut)->GetRect().left);
        EXPECT_EQ(Text(wnd->GetNudger()->GetRect()), Text(CRectV(r.left, ct, h.left, r.bottom)));
    }
}

TEST_F(TimelineWndKeys, TheBottomRowFollowsTheSplitterOnTheNextTick)
{
    CTimelinePanel* panel = wnd->GetPanel();
    const CRectV s = panel->GetSplitterRect();
    CGrobMouseEvent press;
    // One pixel inside the splitter's left edge, so that the press takes hold of it.
    press.clientPoint = CPointV(s.left + 1, panel->GetRect().top + 100);
    press.left = 1;
    panel->OnLButtonDown(press);
    CGrobMouseEvent move = press;
    move.clientPoint.x += 60;
    panel->OnMouseMove(move);
    // The drag is 60 pixels; the check asks for a little over 50 and proves that the splitter
    // moved before the bottom row is looked at.
    ASSERT_GT(panel->GetSplitterRect().left, s.left + 50);
    // The mouse events went straight to the panel, so it is the window's own tick that brings the
    // scroll bar and nudger into line.
    wnd->OnTick(CGrobTickInfo());
    EXPECT_EQ(wnd->GetHScrollBar()->GetRect().left, panel->GetTrackAreaRect().left);
    EXPECT_EQ(wnd->GetNudger()->GetRect().right, panel->GetTrackAreaRect().left);
    CGrobMouseEvent up = move;
    up.left = 0;
    // Ends the drag, so the panel is not torn down in the middle of one.
    panel->OnLButtonUp(up);
}

TEST_F(TimelineWndKeys, TheNudgerPushedHalfWayMovesHalfAPageAndSpringsBack)
{
    CGrobScrollBar* bar = wnd->GetHScrollBar();
    // There must be room to scroll, or the bar's limits would spoil the sums below.
    ASSERT_GE(bar->GetRange(), bar->GetPage());
    bar->SetPos(10, true);
    CGrobShuttleSlider* nudger = wnd->GetNudger();
    CGrobRangeSlider& slider = nudger->GetSlider();
    slider.SetValue(0.5f);
    // The change is reported by hand, as the slider would do for a user's push.
    nudger->OnCtrlChanged(&slider);
    // The fraction of a page is cut to whole columns: with a page of 301, half is 150.5, and the
    // bar goes from 10 to 160.
    EXPECT_EQ(bar->GetPos(), 10 + int32_t(0.5f * float(bar->GetPage())));
    nudger->OnTick(CGrobTickInfo());
    EXPECT_EQ(slider.GetValue(), 0.0f);
    EXPECT_EQ(bar->GetPos(), 10 + int32_t(0.5f * float(bar->GetPage()))) << "springing back moves nothing";
    wnd->OnNudge(-0.25f);
    // Each nudge is cut on its own, towards zero, so the two conversions must not be merged. With
    // a page of 301 the steps are +150 and -75, which gives 85.
    EXPECT_EQ(bar->GetPos(), 10 + int32_t(0.5f * float(bar->GetPage())) + int32_t(-0.25f * float(bar->GetPage())));
    wnd->OnNudge(-1.0f);
    EXPECT_EQ(bar->GetPos(), 0) << "not before the start";
}

TEST_F(TimelineWndKeys, StateRoundTripAndFaults)
{
    // Nine lanes in all, to make the vertical bar long enough to reach 40. The assertion below
    // confirms that it did, as a shortened position would weaken the comparison after loading.
    AddLanes(*wnd, 8);
    Tick();
    wnd->GetHScrollBar()->SetPos(120, true);
    wnd->GetVScrollBar()->SetPos(40, true);
    ASSERT_EQ(wnd->GetVScrollBar()->GetPos(), 40);
    // Stored while playing, so every window that loads this state may start to play and is stopped
    // by the test.
    mix->Play();
    const Bytes state = Store(*wnd);
    mix->Stop();

    {
        CTimelineWnd other(nullptr);
        other.SetPlacement(CRectV(0, 0, kWidth, kHeight));
        ASSERT_EQ(Load(other, state), 1);
        EXPECT_TRUE(other.GetDocument()->IsPlaying()) << "a mix saved while playing plays after loading";
        other.GetDocument()->Stop();
        EXPECT_EQ(other.GetHScrollBar()->GetPos(), 120);
        EXPECT_EQ(other.GetVScrollBar()->GetPos(), 40);
        EXPECT_FALSE(other.IsModified());
        EXPECT_EQ(other.GetPanel()->GetSplitterRatio(), wnd->GetPanel()->GetSplitterRatio());
        // Loaded before its first placement, the view takes the positions then.
        CTimelineWnd later(nullptr);
        ASSERT_EQ(Load(later, state), 1);
        later.GetDocument()->Stop();
        later.SetPlacement(CRectV(0, 0, kWidth, kHeight));
        EXPECT_EQ(later.GetHScrollBar()->GetPos(), 120);
        EXPECT_EQ(later.GetVScrollBar()->GetPos(), 40);
    }

    // The outer chunk's length sits after its magic and version.
    auto withLength = [](Bytes bytes, int64_t change) {
        int64_t length;
        std::memcpy(&length, bytes.data() + 8, 8);
        length += change;
        std::memcpy(bytes.data() + 8, &length, 8);
        return bytes;
    };
    // A short read of each of the three integers: code 7.
    for (int k = 1; k <= 3; ++k) {
        // Cuts 2, 6 or 10 bytes, so the data ends halfway through the last, second last or third
        // last integer. The chunk's length shrinks by the same amount, so that it still agrees
        // with the data and the integer's own read is what fails.
        Bytes cut = withLength(state, -(4 * k - 2));
        cut.resize(cut.size() - size_t(4 * k - 2));
        CTimelineWnd other(root.get());
        try {
            Load(other, cut);
            ADD_FAILURE() << "integer " << k << " from the end";
        } catch (const CExcptFile& e) {
            EXPECT_EQ(e.GetCode(), 7) << k;
        }
        // The load may have started playback before it failed.
        other.GetDocument()->Stop();
    }
    // A newer writer's extra fields are skipped.
    Bytes newer = withLength(state, 8);
    uint32_t version;
    std::memcpy(&version, newer.data() + 4, 4);
    // The version follows the 4-byte magic. Raising it by one, with 8 more bytes counted in the
    // length, imitates a later writer.
    ++version;
    std::memcpy(newer.data() + 4, &version, 4);
    for (int i = 0; i < 8; ++i) newer.push_back(0x5A);
    // These four bytes lie outside the chunk's length and stand for whatever follows it in a file.
    // A reader that runs past the chunk would eat into them.
    newer.insert(newer.end(), {1, 2, 3, 4});
    CBinArchive in;
    in.OpenMemoryRead(newer.data(), newer.size());
    CTimelineWnd other(root.get());
    // Called directly and not through Load, because the stream's position is needed afterwards.
    ASSERT_EQ(other.SerializeState(in, nullptr), 1);
    other.GetDocument()->Stop();
    EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(newer.size()) - 4) << "the reader stands after the chunk";
}

// The hook is a plain function without a context argument, so what it receives is kept in statics.
// Each call adds one entry, so the size of lists is the number of calls.
struct MissingEffectCalls {
    static void Hook(WindowId, const CStr& title, const CStr& text, const CStrArray& names)
    {
        (void)title;
        // Kept as UTF-8: statics outlive the string manager.
        texts.push_back(text.ToUtf8());
        std::vector<std::string> list;
        for (int32_t i = 0; i < names.GetCount(); ++i) list.push_back(names[i].ToUtf8());
        lists.push_back(list);
    }
    static inline std::vector<std::string> texts;
    static inline std::vector<std::vector<std::string>> lists;
};

TEST_F(TimelineWndKeys, AnUninstalledVideoEffectIsListedOnceAndTheMixCountsAsChanged)
{
    CTimelineWnd source(nullptr);
    {
        CSpecLock lock(kSpecLockBoth, source.GetDocument());
        CSpecLane* video = source.GetDocument()->AddLane(kSpecLaneVideo);
        // Two effects with the same id and name: the list shown on loading must name them once,
        // not twice.
        for (int i = 0; i < 2; ++i) {
            CSpecEffect* fx = video->AddEffect();
            fx->Init(Guid{0x22222222, 3, 4, {8, 7, 6, 5, 4, 3, 2, 1}}, CStr(u"Ghost FX"), kSpecEffectVideo);
        }
    }
    const Bytes state = Store(source);
    TimelineWnd_SetMissingEffectsHook(&MissingEffectCalls::Hook);
    CTimelineWnd loaded(nullptr);
    const int32_t result = Load(loaded, state);
    // Taken off before the first assertion, since a failing one would leave the test with the hook
    // still set.
    TimelineWnd_SetMissingEffectsHook(nullptr);
    ASSERT_EQ(result, 1);
    ASSERT_EQ(MissingEffectCalls::lists.size(), 1u);
    ASSERT_EQ(MissingEffectCalls::lists[0].size(), 1u);
    EXPECT_EQ(MissingEffectCalls::lists[0][0], "Ghost FX");
    EXPECT_NE(MissingEffectCalls::texts[0].find("were not found on your computer"), std::string::npos);
    // The document list's load sequence.
    EXPECT_FALSE(loaded.IsModified()) << "loading itself marks the mix saved";
    loaded.MarkSaved();
    ASSERT_TRUE(loaded.HasMissingReferences());
    loaded.MarkModified();
    loaded.ResetUndo();
    // The order matters: the mix is marked modified after MarkSaved, and clearing the undo history
    // must not take that mark away again.
    EXPECT_TRUE(loaded.IsModified());
}

}  // namespace
}  // namespace velmor
