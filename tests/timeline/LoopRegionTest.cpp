// The ruler above the lanes of a real mix window on the offscreen platform, driven by
// synthetic mouse and keys: loop edits, the time and beat rulers, the menu with its
// selection, removal and copy of the mix within the loop, its chunk in saved mixes, and
// scrubbing from the play marker (under an X display, where the pointer really moves);
// a picture of both rulers over a mix for a person to look at.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "MixFixture.h"
#include "WidgetHost.h"
#include "XvfbChild.h"
#include "engine/ScrubCtrl.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/StrArray.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/files/MixDocFiles.h"
#include "platform/window/WinMenu.h"
#include "timeline/GrobLoopRegion.h"
#include "timeline/GrobRangeBox.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/TimelinePanel.h"
#include "timeline/TimelineWnd.h"
#include "timeline/TrackSkin.h"
#include "toolkit/GrobHost.h"
#include "toolkit/MenuTracker.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

constexpr uint32_t kLeft = kKeyStateLButton;
constexpr uint32_t kShift = kKeyStateShift;
constexpr double kScale = 0.0625;  // sixteen columns a second, exact in a float
// Enough ticks for a right click's menu to open.
constexpr int kMenuTicks = CGrobLoopRegion::kMenuDelayTicks + 2;

std::vector<uint32_t> MenuCommands(CPopupMenu& menu)
{
    std::vector<uint32_t> commands;
    for (int32_t i = 0; i < menu.GetItemCount(); ++i) {
        MenuItemInfo info;
        Menu_GetItem(menu.GetHandle(), uint32_t(i), true, info);
        commands.push_back(info.id);
    }
    return commands;
}

std::vector<uint8_t> Body(CSpecObject& object)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    object.Serialize(archive);
    return std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
}

// A back-buffer pixel (0xRRGGBB) within the gradient of two skin colours (0xBBGGRR).
bool Between(uint32_t pixel, int32_t top, int32_t bottom)
{
    const DrawColour a = GIDX_GetColour(top), b = GIDX_GetColour(bottom);
    for (int c = 0; c < 3; ++c) {
        const int p = int((pixel >> (16 - 8 * c)) & 0xFF);
        const int x = int((a >> (8 * c)) & 0xFF), y = int((b >> (8 * c)) & 0xFF);
        if (p < std::min(x, y) - 6 || p > std::max(x, y) + 6) return false;
    }
    return true;
}

// Records the document events of a loop drag.
class CDragEvents : public CSpecListener {
public:
    void OnSpecEvent(const CSpecEvent* event) override { codes.push_back(event->code); }
    std::vector<int32_t> codes;
};

class LoopRuler : public test::WidgetHost {
public:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&boxes, "loopruler-", cache));
        wnd = std::make_unique<CTimelineWnd>(root.get());
        wnd->SetPlacement(FullAreaWindowRect());
        ruler = wnd->GetLoopRegion();
        area = wnd->GetTrackArea();
        mix = wnd->GetDocument();
        mix->SetZoomScale(kScale);
        mix->SetMixRangeRaw(0.0, 200.0);
        mix->SetSnapToGrid(0);
        ASSERT_NE(ruler, nullptr);
        Tick();
    }
    void TearDown() override
    {
        wnd.reset();
        EngineTest_Stop();
    }
    intptr_t WindowProc(WindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // An open menu waiting for input: choose the item of the script, else close it.
        if (message == kMsgEnterIdle && wParam == kMsgfMenu && Menu_GetTrackWindow(0)) {
            if (whileOpen) std::exchange(whileOpen, nullptr)();
            WinRect r;
            if (choose >= 0 && Menu_GetTrackItemRect(0, uint32_t(choose), r)) {
                ++menus;
                test::ChooseTrackedMenuItem(window, choose);
                choose = -1;
            } else if (choose < 0) {
                ++menus;
                choose = -2;
                test::ChooseTrackedMenuItem(window, -1);
            }
        }
        return WidgetHost::WindowProc(id, message, wParam, lParam);
    }
    CSpecLane* AddLane()
    {
        CSpecLane* lane = nullptr;
        {
            CSpecLock lock(kSpecLockBoth, mix);
            lane = mix->AddLane(kSpecLaneAudio);
            lane->SetHeight(65);
            lane->SetStretchMode(0);
        }
        wnd->SetPlacement(FullAreaWindowRect());
        return lane;
    }
    CSpecTrack* AddItem(CSpecLane* lane, double start, double length)
    {
        if (tone.IsEmpty()) tone = EngineTest_SoxTone(cache / "tone.wav", 440.0, 20.0, 0.8);
        CSpecLock lock(kSpecLockBoth, mix);
        CSpecTrack* item = lane->AddItem(kSpecMediaAudio, tone, start, 0.0, length, 0.0);
        if (item && std::fabs(item->GetLength() - length) > 1e-9) item->RebuildSegments(false, true, 0.0, length);
        return item;
    }
    void SetLoop(double start, double end)
    {
        CSpecLock lock(kSpecLockBoth, mix);
        mix->SetLoopRegion(start, end);
    }
    int32_t X(double t) const { return area->TimeToX(t, kTimeToXDown); }
    int32_t Y() const { return ruler->GetRect().top + 8; }
    void ExpectLoop(double start, double end, const char* what)
    {
        EXPECT_NEAR(mix->GetLoopStart(), start, 1e-6) << what;
        EXPECT_NEAR(mix->GetLoopEnd(), end, 1e-6) << what;
    }
    void RightClick(int32_t x, int32_t y)
    {
        Mouse(WinMouseAction::Press, x, y, kKeyStateRButton, WinMouseButton::Right);
        Mouse(WinMouseAction::Release, x, y, 0, WinMouseButton::Right);
    }
    // The composite buffer: the tree with the sprites (the play marker) over it.
    uint32_t ShownPixel(int32_t x, int32_t y)
    {
        return DrawBitmap_GetPixel(root->GetHost()->composite->GetSelectedBitmap(), x, y) & 0xFFFFFF;
    }
    // The window as shown, marker included, saved for a person to look at.
    void SaveShown(const char* name)
    {
        Paint();
        const std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        const std::string path = (dir / name).string();
        EXPECT_TRUE(DrawBitmap_SavePng(root->GetHost()->composite->GetSelectedBitmap(), path));
        std::printf("%s\n", path.c_str());
    }

    // The pointer in client coordinates, as the window system has it.
    CPointV Pointer() const
    {
        WinPoint origin{0, 0};
        Win_ClientToScreen(window, origin);
        const QPoint p = QCursor::pos();
        return CPointV(p.x() - origin.x, p.y() - origin.y);
    }
    bool PointerHidden() const
    {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor && cursor->shape() == Qt::BlankCursor;
    }
    double Target() const { return mix->GetScrubCtrl() ? mix->GetScrubCtrl()->GetTarget() : -1.0; }
    // Scrubs from the marker: each move steps the scrub by its columns. At the ruler's
    // edge the pointer goes back to the middle where the window system moves it, and
    // the scrub goes on; where it does not, the scrub ends at the edge.
    void ScrubFromTheMarker(bool pointerMoves);

    CScriptedBoxes boxes;
    std::filesystem::path cache;
    CStr tone;
    std::unique_ptr<CTimelineWnd> wnd;
    CGrobLoopRegion* ruler = nullptr;
    CGrobTrackArea* area = nullptr;
    CTimeline* mix = nullptr;
    int32_t choose = -1;  // the menu item to choose at the next open menu; -1 closes it
    int32_t menus = 0;    // menus opened
    std::function<void()> whileOpen;  // run once while the next menu is open
};

}  // namespace

TEST_F(LoopRuler, TheRulerStandsOverTheLanesInTheWindowsBand)
{
    EXPECT_EQ(ruler->GetRect().top, 0);
    EXPECT_EQ(ruler->GetRect().bottom, CTimelinePanel::kRulerHeight);
    EXPECT_EQ(ruler->GetRect().left, area->GetRect().left) << "right of the splitter";
    EXPECT_EQ(area->GetRect().top, ruler->GetRect().bottom);
    EXPECT_EQ(ruler->GetPromptId(), 142);

    // Inside the loop the tooltip gives its edges and length in source time.
    SetLoop(2.0, 5.0);
    mix->SetTempoScale(2.0f);
    CGrobMouseEvent move;
    move.clientPoint = CPointV(X(3.0), Y());
    ruler->OnMouseMove(move);
    EXPECT_EQ(move.tooltipText.ToUtf8(), "00:01:000 -> 00:02:500 ( 00:01:500 )");
    CGrobMouseEvent outside;
    outside.clientPoint = CPointV(X(6.0), Y());
    ruler->OnMouseMove(outside);
    EXPECT_TRUE(outside.tooltipText.IsEmpty());
}

TEST_F(LoopRuler, LoopEditsWithTheMouse)
{
    CDragEvents events;
    for (int32_t code : {kViewEvtLoopDragStart, kViewEvtLoopDragMove, kViewEvtLoopDragEnd}) mix->Subscribe(code, &events);
    struct Case {
        const char* what;
        double mixStart;
        double loopStart, loopEnd;  // before; end <= start for none
        int32_t snap;
        std::function<void(LoopRuler&)> act;
        double start, end;
        bool drags = false;
    };
    const Case cases[] = {
        {"a right double click sets the end", 0.0, 2.0, 5.0, 0,
         [](LoopRuler& t) {
             t.Mouse(WinMouseAction::DoubleClick, t.X(10.0), t.Y(), kKeyStateRButton, WinMouseButton::Right);
             t.Mouse(WinMouseAction::Release, t.X(10.0), t.Y(), 0, WinMouseButton::Right);
         },
         2.0, 10.0},
        {"a left double click sets the start", 0.0, 2.0, 5.0, 0,
         [](LoopRuler& t) { t.Mouse(WinMouseAction::DoubleClick, t.X(1.0), t.Y(), kLeft, WinMouseButton::Left); },
         1.0, 5.0},
        {"the start edge dragged past the end swaps", 0.0, 2.0, 5.0, 0,
         [](LoopRuler& t) {
             t.Press(t.X(2.0), t.Y());
             t.Drag(t.X(8.0), t.Y());
             EXPECT_EQ(t.ruler->GetDragKind(), CGrobLoopRegion::kDragEdge);
             EXPECT_NEAR(t.ruler->GetDragStart(), 5.0, 1e-9);
             t.Drag(t.X(7.0), t.Y());  // now the end follows
             t.Release(t.X(7.0), t.Y());
         },
         5.0, 7.0, true},
        {"the end edge grabbed just outside", 0.0, 2.0, 5.0, 0,
         [](LoopRuler& t) {
             t.Press(t.X(5.0) + 2, t.Y());
             t.Drag(t.X(6.0), t.Y());
             t.Release(t.X(6.0), t.Y());
         },
         2.0, 6.0, true},
        {"both edges snapping to one line", 0.0, 2.0, 5.0, 1,
         [](LoopRuler& t) {
             t.Press(t.X(5.0), t.Y());
             t.Drag(t.X(2.0) + 1, t.Y());
             t.Release(t.X(2.0) + 1, t.Y());
         },
         // The ruler leaves 0.001 s, which the mix widens to its shortest range.
         2.0, 2.05, true},
        {"moving against the mix start keeps the length", 0.0, 2.0, 5.0, 0,
         [](LoopRuler& t) {
             t.Press(t.X(3.0), t.Y());
             t.Drag(t.X(0.5), t.Y());
             t.Drag(0, t.Y());
             t.Release(0, t.Y());
         },
         0.0, 3.0, true},
        {"moving inside the mix", 0.0, 2.0, 5.0, 0,
         [](LoopRuler& t) {
             t.Press(t.X(3.0), t.Y());
             t.Drag(t.X(7.0), t.Y());
             t.Release(t.X(7.0), t.Y());
         },
         6.0, 9.0, true},
        {"Shift with the left button creates a loop", 0.0, 0.0, 0.0, 0,
         [](LoopRuler& t) {
             t.Mouse(WinMouseAction::Press, t.X(4.0), t.Y(), kLeft | kShift, WinMouseButton::Left);
             t.Drag(t.X(9.0), t.Y());
             t.Release(t.X(9.0), t.Y());
         },
         4.0, 9.0, true},
        {"a press outside the loop without Shift does nothing", 0.0, 2.0, 5.0, 0,
         [](LoopRuler& t) {
             t.Press(t.X(8.0), t.Y());
             t.Drag(t.X(9.0), t.Y());
             t.Release(t.X(9.0), t.Y());
         },
         2.0, 5.0},
        {"the shortest loop in a mix starting at 10 s is four columns long", 10.0, 0.0, 0.0, 0,
         [](LoopRuler& t) { t.Mouse(WinMouseAction::DoubleClick, t.X(12.0), t.Y(), kLeft, WinMouseButton::Left); },
         12.0, 12.0 + 4 * kScale},
        {"Delete removes the loop", 0.0, 2.0, 5.0, 0,
         [](LoopRuler& t) {
             t.Press(t.X(8.0), t.Y());  // the ruler takes the focus
             t.Release(t.X(8.0), t.Y());
             t.Key(kVkDelete);
         },
         0.0, 0.0},
    };
    for (const Case& c : cases) {
        mix->SetMixRangeRaw(c.mixStart, 200.0);
        SetLoop(c.loopStart, c.loopEnd);
        mix->SetSnapToGrid(c.snap);
        ExpectLoop(c.mixStart > c.loopStart ? c.mixStart : c.loopStart,
                   c.mixStart > c.loopEnd ? c.mixStart : c.loopEnd, "before");
        events.codes.clear();
        c.act(*this);
        ExpectLoop(c.start, c.end, c.what);
        EXPECT_EQ(ruler->GetDragKind(), CGrobLoopRegion::kDragNone) << c.what;
        Tick(kMenuTicks);
        EXPECT_EQ(menus, 0) << c.what << ": no menu";
        EXPECT_EQ(!events.codes.empty(), c.drags) << c.what;
        if (c.drags) {
            ASSERT_GE(events.codes.size(), 3u) << c.what;
            EXPECT_EQ(events.codes.front(), kViewEvtLoopDragStart) << c.what;
            EXPECT_EQ(events.codes.back(), kViewEvtLoopDragEnd) << c.what;
            for (size_t i = 1; i + 1 < events.codes.size(); ++i) EXPECT_EQ(events.codes[i], kViewEvtLoopDragMove) << c.what;
        }
    }
    mix->Unsubscribe(&events);
}

TEST_F(LoopRuler, TimeRulerLabelStepsAndTicks)
{
    struct Step {
        double scale, tempo, label;
    } steps[] = {
        {0.012, 1.0, 2.0},  {0.007, 1.0, 1.0},  {0.0115, 1.0, 1.0}, {0.024, 1.0, 2.0},  {0.00025, 1.0, 0.05},
        {0.0011, 1.0, 0.2}, {0.6, 1.0, 60.0},   {0.8, 1.0, 120.0},  {4.0, 1.0, 600.0},  {32.0, 1.0, 3600.0},
        {0.012, 2.0, 1.0},  {0.024, 2.0, 2.0},  {0.01, 1.0, 1.0},   {100.0, 1.0, 14400.0}, {0.006, 1.0, 1.0},
    };
    for (const Step& s : steps)
        EXPECT_DOUBLE_EQ(CGrobLoopRegion::TimeLabelStep(s.scale, s.tempo), s.label) << s.scale << " x " << s.tempo;

    // 1.2 s per 100 columns: ticks every 0.4 s, labels every 2 s, 6 pixels high.
    mix->SetZoomScale(0.012);
    Paint();
    const CRectV& r = ruler->GetRect();
    const uint32_t band = Pixel(r.left + 5, r.bottom - 2);
    int ticks = 0, labels = 0;
    for (int k = 1; k < 10; ++k) {
        const int32_t x = X(0.4 * k);
        const bool tick = Pixel(x, r.bottom - 2) != Pixel(x + 3, r.bottom - 2);
        const bool tall = Pixel(x, r.bottom - 5) != Pixel(x + 3, r.bottom - 5);
        ticks += tick;
        labels += tall;
        EXPECT_TRUE(tick) << "a tick at " << 0.4 * k << " s";
        EXPECT_EQ(tall, k % 5 == 0) << "a label tick at " << 0.4 * k << " s";
        EXPECT_EQ(Pixel(x + 6, r.bottom - 2), Pixel(x + 7, r.bottom - 2)) << "nothing between ticks";
    }
    EXPECT_EQ(ticks, 9);
    EXPECT_EQ(labels, 1);
    (void)band;
    // The label "00:02:000" is drawn right of its tick, in the ruler's text colour.
    int dark = 0;
    for (int32_t x = X(2.0) + 1; x < X(2.0) + 40; ++x)
        for (int32_t y = r.top; y < r.bottom - 7; ++y) dark += (Pixel(x, y) & 0xFF) < 0x80;
    EXPECT_GT(dark, 20);
}

TEST_F(LoopRuler, BeatLabelsAndTheBeatRuler)
{
    struct Label {
        double beat;
        const char* text;
    } labels[] = {{1.0, "1.0"}, {2.5, "2.5"}, {2.25, "2.25"}, {2.125, "2.125"}, {3.25 * 2 + 1, "7.5"}, {10.0, "10.0"}};
    for (const Label& l : labels) EXPECT_EQ(CGrobLoopRegion::FormatBeat(l.beat).ToUtf8(), l.text) << l.beat;

    ruler->SetRulerMode(CGrobLoopRegion::kBeatRuler);
    SetLoop(5.0, 9.0);
    Paint();
    const CRectV& r = ruler->GetRect();
    // Ticks on the grid (2 s at this zoom), a label tick on every third.
    const double step = mix->GetGridStep();
    for (int k = 0; k < 6; ++k) {
        const int32_t x = X(step * k);
        if (x <= r.left) continue;
        EXPECT_NE(Pixel(x, r.bottom - 2), Pixel(x + 3, r.bottom - 2)) << "a tick at " << step * k;
        EXPECT_EQ(Pixel(x, r.bottom - 5) != Pixel(x + 3, r.bottom - 5), k % 3 == 0) << step * k;
    }
    // The loop band in the beat ruler's loop gradient, outside it the ruler's.
    const int32_t row = r.bottom - 2;
    EXPECT_TRUE(Between(Pixel(X(7.0) + 1, row), kSkinBeatLoopTop, kSkinBeatLoopBottom));
    EXPECT_TRUE(Between(Pixel(X(11.0) + 1, row), kSkinBeatRulerTop, kSkinBeatRulerBottom));
    EXPECT_FALSE(Between(Pixel(X(11.0) + 1, row), kSkinBeatLoopTop, kSkinBeatLoopBottom));
}

TEST_F(LoopRuler, TheMenuFollowsTheLoopAndTheLanes)
{
    const std::vector<uint32_t> base = {40194, 0, 40034, 40035, 0, 40036};
    {
        CPopupMenu menu;
        ruler->BuildMenu(menu);
        EXPECT_EQ(MenuCommands(menu), base) << "no loop";
    }
    SetLoop(2.0, 5.0);
    {
        CPopupMenu menu;
        ruler->BuildMenu(menu);
        std::vector<uint32_t> want = base;
        want.insert(want.end(), {0, 40197});
        EXPECT_EQ(MenuCommands(menu), want) << "a loop, no lanes";
    }
    AddLane();
    ruler->SetRulerMode(CGrobLoopRegion::kBeatRuler);
    {
        CPopupMenu menu;
        ruler->BuildMenu(menu);
        std::vector<uint32_t> want = base;
        want.insert(want.end(), {0, 40040, 0, 40197, 0, 40224});
        EXPECT_EQ(MenuCommands(menu), want) << "a loop and lanes";
        MenuItemInfo info;
        ASSERT_TRUE(Menu_GetItem(menu.GetHandle(), 0, true, info));
        EXPECT_TRUE(info.flags & kMfChecked) << "Show Beatmarks checked in the beat ruler";
    }

    // Through the mouse: a right click opens it after the double-click time.
    struct Pick {
        int32_t item;  // position in the menu
        double loopStart, loopEnd;
        int32_t mode;
    } picks[] = {
        {0, 2.0, 5.0, CGrobLoopRegion::kTimeRuler},  // Show Beatmarks toggles
        {2, 9.0, 9.0 + 4 * kScale, CGrobLoopRegion::kTimeRuler},  // Loop Start at the click, past the end
        {3, 2.0, 9.0, CGrobLoopRegion::kTimeRuler},  // Loop Stop at the click
        {9, 0.0, 0.0, CGrobLoopRegion::kTimeRuler},  // Remove Loop Region
    };
    for (const Pick& p : picks) {
        SetLoop(2.0, 5.0);
        const int before = menus;
        choose = p.item;
        RightClick(X(9.0), Y());
        Tick(1);
        EXPECT_EQ(menus, before) << "not before the double-click time";
        Tick(kMenuTicks);
        EXPECT_EQ(menus, before + 1) << p.item;
        ExpectLoop(p.loopStart, p.loopEnd, "menu");
        EXPECT_EQ(ruler->GetRulerMode(), p.mode) << p.item;
    }

    // Maximum Loop Size: the mix's content.
    CSpecLane* lane = mix->GetLaneAt(0);
    AddItem(lane, 3.0, 4.0);
    AddItem(AddLane(), 1.5, 2.0);
    EXPECT_TRUE(ruler->RunCommand(kLoopCmdMaximum, 0));
    ExpectLoop(1.5, 7.0, "maximum");

    // Set Selection: the play range becomes the loop and the range box fits it.
    SetLoop(2.0, 6.0);
    choose = 7;
    RightClick(X(3.0), Y());
    Tick(kMenuTicks);
    EXPECT_NEAR(mix->GetSelectionStart(), 2.0, 1e-9);
    EXPECT_NEAR(mix->GetSelectionEnd(), 6.0, 1e-9);
    CGrobRangeBox& box = area->GetRangeBox();
    EXPECT_TRUE(box.IsVisible());
    EXPECT_EQ(box.GetRect().left, X(2.0));
    EXPECT_EQ(box.GetRect().right, area->TimeToX(6.0, kTimeToXUp));
}

TEST_F(LoopRuler, TheWindowClosingWhileTheMenuIsOpenLeavesTheChoiceUndone)
{
    SetLoop(2.0, 5.0);
    CPopupMenu menu;
    ruler->BuildMenu(menu);
    const std::vector<uint32_t> ids = MenuCommands(menu);
    const auto remove = std::find(ids.begin(), ids.end(), 40197u);
    ASSERT_NE(remove, ids.end());
    // The tab closed from the open menu (window, ruler and mix destroyed): "Remove Loop
    // Region" reaches nothing freed (AddressSanitizer).
    choose = int32_t(remove - ids.begin());
    whileOpen = [&] {
        wnd.reset();
        ruler = nullptr;
        area = nullptr;
        mix = nullptr;
    };
    RightClick(X(9.0), Y());
    Tick(kMenuTicks + 1);
    EXPECT_EQ(menus, 1);
}

TEST_F(LoopRuler, CopyMixWithinTheLoopPastesTheCroppedMix)
{
    CSpecLane* a = AddLane();
    CSpecLane* b = AddLane();
    CSpecLane* c = AddLane();
    AddItem(a, 1.0, 10.0);
    AddItem(b, 6.0, 5.0);
    AddItem(c, 12.0, 3.0);  // outside the loop: its lane goes
    SetLoop(4.0, 8.0);
    {
        // A range box left on lane a and a selection: the copy takes every lane's loop.
        CSpecLock lock(kSpecLockBoth, mix);
        a->SetOutsideSelection(1);
        mix->SetSelectionRange(5.0, 6.0);
    }
    ASSERT_TRUE(ruler->RunCommand(kLoopCmdCopyMix, 0));

    CTimelineWnd second(root.get());
    CTimeline* pasted = second.GetDocument();
    CUniqueId source;
    CStrArray paths;
    {
        // The window's threads bind items as they refresh: the load holds the document's
        // locks as a paste into a shown mix does.
        CSpecLock lock(kSpecLockBoth, pasted);
        ASSERT_TRUE(Clipboard_GetData(source, pasted, nullptr, paths, true));
    }
    EXPECT_EQ(source, ruler->GetId());
    CTimelineWnd expectedWnd(root.get());
    CTimeline* expected = expectedWnd.GetDocument();
    expected->CopyFrom(mix);
    expected->SetSelectionRange(0.0, 0.0);
    for (int32_t i = 0; i < expected->GetLaneCount(); ++i) expected->GetLaneAt(i)->SetOutsideSelection(0);
    expected->CropToRange(4.0, 8.0, true);
    ASSERT_EQ(pasted->GetLaneCount(), 2);
    ASSERT_EQ(expected->GetLaneCount(), 2);
    EXPECT_NEAR(pasted->GetLaneAt(0)->GetItemAt(0)->GetLength(), 4.0, 1e-6);
    EXPECT_NEAR(pasted->GetLaneAt(1)->GetItemAt(0)->GetLength(), 2.0, 1e-6);
    for (int32_t i = 0; i < 2; ++i) {
        const std::vector<uint8_t> got = Body(*pasted->GetLaneAt(i)), want = Body(*expected->GetLaneAt(i));
        EXPECT_EQ(got, want) << "lane " << i;
    }
    EXPECT_EQ(a->GetOutsideSelection(), 1) << "the mix itself is untouched";
    EXPECT_TRUE(boxes.texts.empty());

    // A loop over nothing leaves the clipboard as it was.
    SetLoop(40.0, 50.0);
    EXPECT_FALSE(ruler->CopyLoopToClipboard());
    {
        CSpecLock lock(kSpecLockBoth, pasted);
        ASSERT_TRUE(Clipboard_GetData(source, pasted, nullptr, paths, true));
    }
    EXPECT_EQ(pasted->GetLaneCount(), 2);
}

TEST_F(LoopRuler, TheChunkHoldsTheRulerMode)
{
    ruler->SetRulerMode(CGrobLoopRegion::kBeatRuler);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    EXPECT_EQ(ruler->Serialize(out), 1);
    const std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    {
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        CArchiveChunk chunk(in);
        EXPECT_EQ(in.ReadInt(), CGrobLoopRegion::kBeatRuler);
        chunk.End();
        EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(bytes.size()));
    }
    CGrobLoopRegion other(root.get(), area, mix);
    {
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        other.Serialize(in);
        EXPECT_EQ(other.GetRulerMode(), CGrobLoopRegion::kBeatRuler);
    }
    other.SetRulerMode(CGrobLoopRegion::kTimeRuler);
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 2);
    CBinArchive in;
    in.OpenMemoryRead(cut.data(), cut.size());
    try {
        other.Serialize(in);
        ADD_FAILURE() << "a short read throws";
    } catch (const CExcptFile& e) {
        EXPECT_EQ(e.GetCode(), kFileShortRead);
    }
    EXPECT_EQ(other.GetRulerMode(), CGrobLoopRegion::kTimeRuler);

    // A saved mix brings its ruler back.
    ToolDir dir;
    AddItem(AddLane(), 0.0, 2.0);
    const CStr path = S((dir / "beats.vmq").string());
    ASSERT_TRUE(MixDoc_Write(*wnd, path, kMixDocTypeMix));
    CTimelineWnd opened(root.get());
    EXPECT_EQ(opened.GetLoopRegion()->GetRulerMode(), CGrobLoopRegion::kTimeRuler);
    ASSERT_EQ(MixDoc_Read(opened, path), MixDocRead::Ok);
    EXPECT_EQ(opened.GetLoopRegion()->GetRulerMode(), CGrobLoopRegion::kBeatRuler);
}

TEST_F(LoopRuler, BothRulersOverAMixIntoAPicture)
{
    CSpecLane* a = AddLane();
    CSpecLane* b = AddLane();
    AddItem(a, 1.0, 9.0);
    AddItem(b, 4.0, 8.0);
    SetLoop(3.0, 9.5);
    mix->SetPlayPosition(6.0);
    Tick();
    // The marker stands on the ruler's bottom at the play position, in its own picture.
    const CRectV marker = ruler->GetMarkerRect();
    const CPointV size = GIDX_GetImageSize(kSkinImagePlayMarker);
    ASSERT_GT(size.x, 0);
    EXPECT_EQ(marker.bottom, ruler->GetRect().bottom);
    EXPECT_EQ(marker.Width(), size.x);
    EXPECT_EQ(marker.left + size.x / 2, X(6.0));
    const uint32_t shown = ShownPixel(X(6.0), marker.top + 3);
    EXPECT_GT(int(shown & 0xFF) - int((shown >> 16) & 0xFF), 80) << "the marker's blue over the loop";
    SaveShown("loop-ruler-time.png");
    ruler->SetRulerMode(CGrobLoopRegion::kBeatRuler);
    SaveShown("loop-ruler-beats.png");

    // Cut at the ruler's left edge.
    SetLoop(0.0, 0.0);
    mix->SetPlayPosition(0.0);
    Tick();
    EXPECT_EQ(ruler->GetMarkerRect().left, ruler->GetRect().left);
    EXPECT_LT(ruler->GetMarkerRect().Width(), size.x);
    mix->SetPlayPosition(100.0);
    Tick();
    EXPECT_TRUE(ruler->GetMarkerRect().IsEmpty()) << "off the ruler";
}

void LoopRuler::ScrubFromTheMarker(bool pointerMoves)
{
    mix->SetMixRangeRaw(0.0, 60.0);
    AddItem(AddLane(), 0.0, 20.0);
    mix->SetPlayPosition(10.0);
    Tick();
    const CRectV& r = ruler->GetRect();
    const CRectV marker = ruler->GetMarkerRect();
    ASSERT_FALSE(marker.IsEmpty());
    const CPointV p(X(10.0), marker.top + marker.Height() / 2);
    Mouse(WinMouseAction::Move, p.x, p.y);
    EXPECT_TRUE(ruler->IsMarkerHovered());
    Press(p.x, p.y);
    ASSERT_TRUE(ruler->IsScrubbing());
    EXPECT_TRUE(ruler->IsMarkerPressed());
    EXPECT_TRUE(mix->IsScrubbing());
    EXPECT_TRUE(PointerHidden());
    EXPECT_NEAR(Target(), 10.0, 1e-9);
    // Each move scrubs by the columns since the one before.
    Drag(p.x + 8, p.y);
    EXPECT_NEAR(Target(), 10.0 + 8 * kScale, 1e-9);
    Drag(p.x + 3, p.y);
    EXPECT_NEAR(Target(), 10.0 + 3 * kScale, 1e-9);
    // The right edge: then past it.
    const CPointV centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Drag(r.right - 1, p.y);
    double expected = 10.0 + (r.right - 1 - p.x) * kScale;
    EXPECT_NEAR(Target(), expected, 1e-9);
    if (pointerMoves) {
        EXPECT_EQ(test::Text(Pointer()), test::Text(centre)) << "back to the ruler's middle";
        Step(2);
        Drag(centre.x + 10, centre.y);
        expected += 10 * kScale;
        EXPECT_NEAR(Target(), expected, 1e-9) << "the scrub goes on from the middle";
    } else {
        Drag(r.right + 60, p.y);
        Drag(r.right + 90, p.y);
        EXPECT_NEAR(Target(), expected, 1e-9) << "no farther than the edge";
        Drag(r.right - 11, p.y);
        expected -= 10 * kScale;
        EXPECT_NEAR(Target(), expected, 1e-9) << "back from the edge";
    }
    Release(centre.x, centre.y);
    EXPECT_FALSE(ruler->IsScrubbing());
    EXPECT_FALSE(ruler->IsMarkerPressed());
    EXPECT_FALSE(mix->IsScrubbing());
    EXPECT_FALSE(PointerHidden());
    if (pointerMoves) {
        const CPointV at = Pointer();
        EXPECT_EQ(at.y, centre.y);
        EXPECT_NEAR(at.x, X(mix->GetPlayPosition()), 1) << "the pointer at the play position";
    }
}

TEST_F(LoopRuler, ScrubbingFromTheMarkerPutsThePointerBack)
{
    // The offscreen platform and an X display both move the pointer.
    ScrubFromTheMarker(true);
    if (!std::getenv("VELMOR_X_CHILD")) {
        EXPECT_EQ(test::Xvfb_RunChild("LoopRuler.ScrubbingFromTheMarkerPutsThePointerBack", "1280x800x24", "", true), 0);
    }
}

TEST_F(LoopRuler, ScrubbingStopsAtTheEdgeWhereThePointerCannotMove)
{
    if (std::getenv("VELMOR_POINTER_CHILD")) {
        ScrubFromTheMarker(false);
        return;
    }
    // A platform that refuses to move the pointer, as Wayland does, in a child of its own
    // (its font configuration keeps an allocation to the end, which is not ours).
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "VELMOR_POINTER_CHILD=1 QT_QPA_PLATFORM=minimal ASAN_OPTIONS=detect_leaks=0 '" +
                                self + "' --gtest_filter=LoopRuler.ScrubbingStopsAtTheEdgeWhereThePointerCannotMove";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace velmor
