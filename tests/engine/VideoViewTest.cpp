// The display list over a set screen list and a real X display; the video view's sources,
// its paint and its presentation from a video thread into a window on Xvfb, judged by
// screenshots that ffmpeg takes and by ffmpeg's own scaling; the output window on a
// second screen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "ToolRun.h"
#include "XvfbChild.h"
#include "engine/DXGraphics.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "engine/TimelineHooks.h"
#include "engine/VideoOutWnd.h"
#include "engine/VideoView.h"
#include "engine/display/Display.h"
#include "foundation/SysTimer.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/draw/DrawObjects.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Display.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinMessages.h"
#include "shell/skin/SkinGraphics.h"
#include "shell/skin/SkinTables.h"
#include "toolkit/GrobHost.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndBase.h"

namespace fs = std::filesystem;

namespace velmor {
namespace {

// Takes its arguments in the order WinScreenInfo lists its fields, so name, maker, model, whole
// area, work area and primary flag must stay in step with that aggregate.
WinScreenInfo Screen(const char16_t* name, const char16_t* maker, const char16_t* model, WinRect geometry,
                     WinRect work, bool primary)
{
    return WinScreenInfo{name, maker, model, geometry, work, primary};
}

// Two screens side by side: the primary with a panel at its bottom, a second to its right.
std::vector<WinScreenInfo> TwoScreens()
{
    return {Screen(u"eDP-1", u"", u"", {0, 0, 1000, 800}, {0, 0, 1000, 760}, true),
            Screen(u"HDMI-1", u"Acme", u"View 24", {1000, 0, 2000, 800}, {1000, 0, 2000, 800}, false)};
}

// Sets the screen list for one scope. The destructor hands back null, which also happens when a
// failed ASSERT leaves the test early, so a list does not stay set for the next test in the same
// process.
struct ScreenListScope {
    explicit ScreenListScope(const std::vector<WinScreenInfo>& screens) { WinScreen_SetList(&screens); }
    ~ScreenListScope() { WinScreen_SetList(nullptr); }
};

std::string Narrow(const CStr& s) { return s.ToUtf8(); }

bool SameRect(const WinRect& a, const WinRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What the display functions are expected to write or return when no display answers. An all-zero
// rectangle would not do as well here, because the first screen starts at (0, 0).
constexpr WinRect kNone{-1, -1, -1, -1};

}  // namespace

TEST(DisplayList, NamesAndRectanglesFollowTheScreenList)
{
    ScreenListScope screens(TwoScreens());
    ASSERT_TRUE(Display_Init());
    ASSERT_EQ(Display_GetCount(), 2);
    EXPECT_EQ(Display_IsPrimary(0), 1);
    EXPECT_EQ(Display_IsPrimary(1), 0);
    // Without maker and model the device string is "Display".
    EXPECT_EQ(Narrow(Display_GetName(0)), "Display (eDP-1)");
    EXPECT_EQ(Narrow(Display_GetName(1)), "Acme View 24 (HDMI-1)");
    EXPECT_EQ(Narrow(Display_GetDeviceName(1)), "HDMI-1");
    EXPECT_EQ(Narrow(Display_GetDeviceString(1)), "Acme View 24");
    WinRect rect;
    ASSERT_TRUE(Display_GetRect(0, rect));
    EXPECT_TRUE(SameRect(rect, WinRect{0, 0, 1000, 800})) << "the desktop rectangle is the whole screen";
    // Out of range.
    EXPECT_FALSE(Display_GetRect(2, rect));
    // The failed call must overwrite its output: rect still held {0, 0, 1000, 800} from the
    // successful call above, so an untouched argument would fail here.
    EXPECT_TRUE(SameRect(rect, kNone));
    EXPECT_EQ(Narrow(Display_GetName(-1)), "");
    EXPECT_EQ(Display_IsPrimary(7), 0);

    // The match is against the full display name and ignores case. The device name alone and an
    // empty name both give -1, as the last two of these checks show.
    EXPECT_EQ(Display_FindByName(CStr(u"acme view 24 (hdmi-1)")), 1);
    EXPECT_EQ(Display_FindByName(CStr(u"DISPLAY (EDP-1)")), 0);
    EXPECT_EQ(Display_FindByName(CStr()), -1);
    EXPECT_EQ(Display_FindByName(CStr(u"HDMI-1")), -1);

    // Window placement keeps to the work areas.
    EXPECT_TRUE(SameRect(Display_GetPrimaryRect(), WinRect{0, 0, 1000, 760}));

    // A new list is read on the next use.
    std::vector<WinScreenInfo> one = {Screen(u"DP-2", u"Acme", u"", {0, 0, 640, 480}, {0, 0, 640, 480}, true)};
    // Replaces the list while the scope object is still alive and without another Display_Init, so
    // the count of 1 below proves that the change itself is noticed. The scope's destructor still
    // clears the list at the end.
    WinScreen_SetList(&one);
    EXPECT_EQ(Display_GetCount(), 1);
    // An empty model leaves no trailing space behind the maker.
    EXPECT_EQ(Narrow(Display_GetName(0)), "Acme (DP-2)");
}

TEST(DisplayList, FindByRectTakesTheLargestPart)
{
    ScreenListScope screens(TwoScreens());
    // The widths decide these cases. 900 to 1150 has 100 columns on the first screen and 150 of
    // 250 on the second, hence 60 % and display 1. 900 to 1100 has 100 on both, and the tie goes
    // to display 0. The empty rectangle lies inside the first screen but has left equal to right,
    // so it covers nothing and gives -1. The best rectangle is the work area, which is why the
    // first screen ends at 760 and not 800.
    struct Case {
        const char* what;
        WinRect rect;
        int32_t display;
        WinRect best;
    } cases[] = {
        {"60 % on the second", {900, 100, 1150, 300}, 1, {1000, 0, 2000, 800}},
        {"half and half", {900, 100, 1100, 300}, 0, {0, 0, 1000, 760}},
        {"inside the first", {10, 10, 50, 50}, 0, {0, 0, 1000, 760}},
        {"below every screen", {100, 900, 300, 1000}, -1, kNone},
        {"left of every screen", {-500, 0, -10, 100}, -1, kNone},
        {"empty", {500, 500, 500, 600}, -1, kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Display_FindByRect(c.rect), c.display) << c.what;
        EXPECT_TRUE(SameRect(Display_GetBestRect(c.rect), c.best)) << c.what;
    }
    // The nearest display of a rect beside every screen.
    EXPECT_EQ(Display_FindNearest(WinRect{2100, 100, 2200, 200}), 1);
    // This rectangle touches no screen, so a search by overlap would give -1. Its right edge at
    // -200 is 200 away from the first screen and 1200 from the second.
    EXPECT_EQ(Display_FindNearest(WinRect{-300, 100, -200, 200}), 0);
}

TEST(DisplayList, NoPrimaryGivesNoRect)
{
    std::vector<WinScreenInfo> none;
    ScreenListScope screens(none);
    // An empty list counts as a failed start, and the rectangle functions must still answer with
    // kNone afterwards.
    EXPECT_FALSE(Display_Init());
    EXPECT_TRUE(SameRect(Display_GetPrimaryRect(), kNone));
    EXPECT_TRUE(SameRect(Display_GetBestRect(WinRect{0, 0, 10, 10}), kNone));
}

TEST(DisplayList, UnderXvfbTheRealQueryListsOneScreen)
{
    // The test runs in two processes. Without VELMOR_X_CHILD it starts itself again by name under
    // Xvfb, takes the exit code as its result and returns; the child falls through to the real
    // checks. The string must therefore stay equal to the suite and test name.
    if (!std::getenv("VELMOR_X_CHILD")) {
        EXPECT_EQ(test::Xvfb_RunChild("DisplayList.UnderXvfbTheRealQueryListsOneScreen", "1024x768x24"), 0);
        return;
    }
    ASSERT_TRUE(WinSys_Start());
    ASSERT_TRUE(Display_Init());
    ASSERT_EQ(Display_GetCount(), 1);
    WinRect rect;
    ASSERT_TRUE(Display_GetRect(0, rect));
    EXPECT_TRUE(SameRect(rect, WinRect{0, 0, 1024, 768}));
    EXPECT_EQ(Display_IsPrimary(0), 1);
    // A round trip: the name built from what the X server reports must find its own display again.
    EXPECT_EQ(Display_FindByName(Display_GetName(0)), 0);
    WinSys_Stop();
    EXPECT_EQ(Display_GetCount(), 0) << "the stopped window system lists no screen";
}

// ---- the video view ----

namespace {

// A player that plays nothing. It answers with fixed values and records just what the tests read
// back: the keys it was given and how often it was refreshed.
class FakePlayer : public CPlayerCtrl {
public:
    explicit FakePlayer(const char16_t* name) : m_name(name) {}
    int Close() override { return 1; }
    int Start() override { return 1; }
    int Pause() override { return 1; }
    int Play() override { return 1; }
    int Refresh() override { return ++refreshes; }
    int IsPlaying() override { return 0; }
    int IsPaused() override { return 0; }
    int SetPosition(double) override { return 1; }
    double GetPosition() override { return 0.0; }
    double GetStart() override { return 0.0; }
    double GetEnd() override { return 0.0; }
    double ScaleTime(double seconds) override { return seconds; }
    float GetVolume() override { return 1.0f; }
    float GetMaxVolume() override { return 1.0f; }
    CLevelMeter* GetLevelMeter() override { return nullptr; }
    int SetVolume(float, float) override { return 1; }
    int OnKey(const PlayerKey& key) override
    {
        keys.push_back(key.key);
        return 1;
    }
    void GetName(CStr& name) override { name = m_name; }
    int HasPlaylist() override { return 0; }
    int PlayNext() override { return 0; }
    int PlayPrevious() override { return 0; }
    int CanShowLag() override { return 0; }

    std::vector<uint32_t> keys;
    int refreshes = 0;

private:
    CStr m_name;
};

// A source is registered by its address, so the object itself is the key. It keeps the reference
// that came with new until its destructor, and GetPlayerCtrl adds one for the caller, who has to
// release it.
class Source : public CVideoSourceKey {
public:
    explicit Source(const char16_t* name) : player(new FakePlayer(name)) {}
    ~Source() { player->Release(); }
    CPlayerCtrl* GetPlayerCtrl() override
    {
        player->AddRef();
        return player;
    }
    FakePlayer* player;
};

// Gives back one reference instead of deleting, so a frame that the view still holds lives on when
// the test's FrameRef ends.
struct FrameRelease {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
using FrameRef = std::unique_ptr<CVideoBuffer, FrameRelease>;

// A pooled RGB32 frame of one colour (0x00BBGGRR).
FrameRef Solid(int32_t width, int32_t height, uint32_t colour)
{
    // Needs the pool that MemMgr_Init sets up, so a Services object must exist first. If the pool
    // gives no buffer the result is an empty FrameRef, which callers can test.
    FrameRef frame(MemMgr_GetVideoBuffer(CPointV(width, height), kPixelRgb32));
    if (frame) frame->FillRectOpaque(frame->GetRect(), colour);
    return frame;
}

// Drops the alpha byte, so comparisons depend on the colour alone.
uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// Starts what the view tests need and stops it in the reverse order. Resources come before the
// skin graphics that are loaded from them, and are freed after GIDX_Kill for the same reason.
class Services {
public:
    Services()
    {
        // The last argument 0 keeps a platform that the environment already names; offscreen is
        // just the default. It has to be set before WinSys_Start to have an effect.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // DlgMgr_Init runs only if the window system started, and started is true only if both
        // succeeded. The fixtures assert it before they use anything else.
        started = WinSys_Start() && DlgMgr_Init("VelmorPC");
        MemMgr_Init();
        resources = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(resources);
        // The scripted host collects messages so that tests can read them. It is a member,
        // destroyed after the destructor body, so it outlives the call that takes it out again.
        Dialogs_SetHost(&dialogs);
        DXGraphics_Init();
        // The acceleration message is given once per run. Forgetting earlier reports lets a test
        // count its own messages, whichever tests ran before it in the process.
        DXGraphics_ForgetReported();
    }
    ~Services()
    {
        DXGraphics_Term();
        Dialogs_SetHost(nullptr);
        GIDX_Kill();
        Res_FreeModule(resources);
        MemMgr_Kill();
        DlgMgr_Kill();
        WinSys_Stop();
    }
    bool started = false;
    ResModule* resources = nullptr;
    ScriptedDialogHost dialogs;
};

// A round dispatches at most 1000 messages, so a handler that keeps posting to itself cannot hang
// the test. Qt's events come after the queue, and messages they post are taken in the next round,
// which is why some callers ask for several.
void Pump(int rounds = 1)
{
    for (int r = 0; r < rounds; ++r) {
        PostedMessage message;
        for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
        QCoreApplication::processEvents();
    }
}

// A window of the toolkit holding views; the clock steps its ticks.
class ViewWindow {
public:
    // The constructor cannot assert, so the result of Create is kept in created and checked by the
    // fixture or test.
    ViewWindow(const CRectV& rect) : wnd(0, 0, CPointV(rect.left, rect.top), 0, 0)
    {
        wnd.CWndBaseKind(0, rect, 0);
        created = wnd.Create(false);
    }
    ~ViewWindow()
    {
        // There is nothing to end if Create failed or the window has already gone.
        if (wnd.GetWindow()) wnd.EndWindow(0);
    }
    WindowId Id() const { return wnd.GetWindow(); }
    CWndBase wnd;
    bool created = false;
};

// Puts the system timer on a hand-driven clock, so ticks come only when a test steps it. Test mode
// is switched on before the timer is initialised and off after it is killed, so the timer runs
// under one mode from start to end.
struct TestClockScope {
    TestClockScope()
    {
        SysTimer_SetTestMode(true, 1000000);
        SysTimer_Init();
    }
    ~TestClockScope()
    {
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }
    void Step(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            // The queue is pumped after each advance of 10, so what one tick posted is handled
            // before the next tick. A single large step followed by one Pump would not give the
            // same sequence.
            SysTimer_TestStep(10);
            Pump();
        }
    }
};

}  // namespace

TEST(VideoView, SourcesStandInFrontByPriorityAndAge)
{
    Services services;
    ASSERT_TRUE(services.started);
    CGrob root(nullptr, false);
    root.SetPlacement(CRectV(0, 0, 320, 240));
    // Held by pointer so that the end of the test can destroy the view and look at the reference
    // counts while sources and frames still exist.
    auto view = std::make_unique<CVideoView>(&root);
    Source timeline(u"Mix 1"), player(u"Player"), second(u"Mix 2"), stranger(u"Stranger");
    FrameRef timelineFrame = Solid(16, 16, 0x0000FF), playerFrame = Solid(16, 16, 0x00FF00);

    auto front = [&]() -> std::string { return Narrow(view->GetFrontSourceName()); };
    view->AddSource(&timeline, 1);
    view->SetFrame(&timeline, timelineFrame.get());
    EXPECT_EQ(front(), "Mix 1");
    view->AddSource(&player, 2);
    view->SetFrame(&player, playerFrame.get());
    EXPECT_EQ(front(), "Player") << "a player comes in front of a playing timeline";
    view->AddSource(&second, 1);
    EXPECT_EQ(front(), "Player") << "a second timeline goes behind the player";
    EXPECT_FALSE(view->IsFrontSource(&second));
    view->AddSource(&timeline, 1);
    EXPECT_EQ(front(), "Player") << "adding a registered key changes nothing";

    // Moving to the front works among sources of equal priority. The effect is hidden while the
    // player with priority 2 is there, and shows once it is removed: the timeline is then ahead of
    // the second one.
    view->BringToFront(&timeline);
    EXPECT_EQ(front(), "Player") << "a timeline brought to the front stays behind the player";
    // Removing the front source needs no new SetFrame: the view falls back to the frame it kept
    // for the timeline.
    view->RemoveSource(&player);
    EXPECT_EQ(front(), "Mix 1") << "brought before the second timeline";
    // The next source's last frame is shown.
    FrameRef shown(view->GetFrontFrame());
    EXPECT_EQ(shown.get(), timelineFrame.get());
    shown.reset();

    // A key that is not registered is dropped, its frame not held.
    const int32_t refs = playerFrame->GetRefCount();
    // Compared by reference count, because a frame held for an unknown key would not show up in
    // what is displayed.
    view->SetFrame(&stranger, playerFrame.get());
    EXPECT_EQ(playerFrame->GetRefCount(), refs);
    EXPECT_EQ(view->IsFrontSource(&stranger), false);

    // A frame of a source behind the front one is kept but not shown.
    view->SetFrame(&second, playerFrame.get());
    // GetFrontFrame hands out a reference of its own, so the result goes into a FrameRef. The
    // reset calls between the checks give it back before counts are taken or the next frame is
    // fetched.
    shown.reset(view->GetFrontFrame());
    EXPECT_EQ(shown.get(), timelineFrame.get());
    shown.reset();

    // Keys go to the front player.
    CGrobKeyEvent key;
    key.key = 'P';
    EXPECT_TRUE(view->OnKeyDown(key));
    EXPECT_EQ(timeline.player->keys, std::vector<uint32_t>{'P'});
    EXPECT_TRUE(second.player->keys.empty());

    // Zoom keeps within 1 and 20 and refreshes the front player.
    for (int i = 0; i < 50; ++i) view->Zoom(CPointV(10, 12), true);
    // Fifty steps are more than enough to reach either limit, so this also covers steps taken when
    // the zoom can go no further.
    EXPECT_FLOAT_EQ(view->GetZoom(), 20.0f);
    EXPECT_EQ(view->GetZoomPoint().x, 10);
    for (int i = 0; i < 50; ++i) view->Zoom(CPointV(-5, 3), false);
    EXPECT_FLOAT_EQ(view->GetZoom(), 1.0f);
    EXPECT_EQ(view->GetZoomPoint().x, 0) << "the point stays within the view";
    // 50 steps in and 50 steps out make 100: the player is refreshed even for a step that the
    // limit swallows.
    EXPECT_EQ(timeline.player->refreshes, 100);
    view->Zoom(CPointV(10, 10), true);
    // Both timelines have priority 1, so this really changes the front source. The zoom step just
    // before it makes sure there is something to reset.
    view->BringToFront(&second);
    EXPECT_FLOAT_EQ(view->GetZoom(), 1.0f) << "a change of front source resets the zoom";

    // Clearing applies to the front source only; without a frame nothing is in front.
    view->ClearFrame(&timeline);
    shown.reset(view->GetFrontFrame());
    EXPECT_EQ(shown.get(), playerFrame.get()) << "the second timeline is in front now, with the frame it was given";
    shown.reset();
    view->ClearFrame(&second);
    EXPECT_EQ(view->GetFrontFrame(), nullptr);

    // The view releases what it holds.
    view->SetFrame(&timeline, timelineFrame.get());
    const int32_t held = timelineFrame->GetRefCount();
    view.reset();
    // Exactly one reference may go: one more would free a frame still in use, one less would keep
    // it out of the pool.
    EXPECT_EQ(timelineFrame->GetRefCount(), held - 1);
}

namespace {

// The view painted into the host's back buffer.
class PaintedView : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so tests may rely on window and
    // view.
    void SetUp() override
    {
        ASSERT_TRUE(services.started);
        ASSERT_TRUE(window.created);
        view = std::make_unique<CVideoView>(&window.wnd.GetRoot());
        view->SetPlacement(CRectV(0, 0, 400, 300));
        view->AddSource(&source, 1);
    }
    void TearDown() override { view.reset(); }

    void Paint()
    {
        // Everything is invalidated first, because PaintWindow would otherwise leave parts of the
        // back buffer from the previous case. The paint happens within the call, so no messages
        // need pumping before Pixel reads.
        window.wnd.GetRoot().InvalidateAll();
        window.wnd.GetRoot().PaintWindow();
    }
    uint32_t Pixel(int32_t x, int32_t y)
    {
        // Reads the host's back buffer and not the screen, so the result does not depend on
        // whether the window is shown or covered.
        return Rgb(DrawBitmap_GetPixel(window.wnd.GetRoot().GetHost()->backBuffer->GetSelectedBitmap(), x, y));
    }
    static uint32_t Argb(uint32_t colourref)
    {
        // Swaps red and blue and leaves green in place: 0x0000FF, red in the frame and skin
        // colours, becomes 0xFF0000 as Pixel returns it.
        return ((colourref & 0xFF) << 16) | (colourref & 0xFF00) | ((colourref >> 16) & 0xFF);
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the window is created after the services have started and is gone before they
    // stop.
    Services services;
    ViewWindow window{CRectV(40, 40, 440, 340)};
    Source source{u"Mix"};
    std::unique_ptr<CVideoView> view;
};

}  // namespace

TEST_F(PaintedView, FitsDoublesKeepsAspectAndFramesThePicture)
{
    FrameRef frame = Solid(160, 120, 0x0000FF);  // red
    // Acceleration is off so that the picture is drawn into the back buffer, where Pixel can find
    // it.
    view->SetAcceleration(false, false);
    view->SetFrame(&source, frame.get());
    const CRectV picture = view->GetPictureRect();
    // The view of 400 × 300 loses 6 on each side to the border, which leaves 6 to 394 by 6 to 294,
    // a box of 388 × 288.
    EXPECT_EQ(picture.left, 6);
    EXPECT_EQ(picture.bottom, 294);

    // All results are centred on (200, 150). 160 × 120 unscaled starts at 200 - 80 = 120; doubled
    // to 320 × 240 it starts at 40. Stretched with its aspect, the height of 288 limits it: 288 ×
    // 4 / 3 = 384 wide, so 8 to 392. Without the aspect it takes the whole 388 × 288 box.
    struct Case {
        const char* what;
        bool doubleSize, stretch, keepAspect;
        CRectV drawn;
    } cases[] = {
        {"never enlarged", false, false, true, CRectV(120, 90, 280, 210)},
        {"double size", true, false, true, CRectV(40, 30, 360, 270)},
        {"double size turns stretch off", true, true, true, CRectV(40, 30, 360, 270)},
        {"stretched keeping the aspect", false, true, true, CRectV(8, 6, 392, 294)},
        {"stretched over the box", false, true, false, CRectV(6, 6, 394, 294)},
    };
    for (const Case& c : cases) {
        // The view keeps its settings between cases, so all three are set anew. In the third case
        // double size is set before stretch and still wins.
        view->SetDoubleSize(c.doubleSize);
        view->SetStretch(c.stretch);
        view->SetKeepAspect(c.keepAspect);
        Paint();
        const CRectV drawn = view->GetDrawnRect();
        EXPECT_TRUE(drawn.Equals(c.drawn)) << c.what << ": " << drawn.left << "," << drawn.top << "," << drawn.right
                                           << "," << drawn.bottom;
        EXPECT_EQ(Pixel((drawn.left + drawn.right) / 2, (drawn.top + drawn.bottom) / 2), 0xFF0000u) << c.what;
        // Looks for bars only where there is room for them. In the aspect case drawn.left is 8, so
        // column 6 is the first one inside the box; in the last case column 4 would already be
        // border.
        if (drawn.left > picture.left) {
            EXPECT_EQ(Pixel(drawn.left - 2, 150), 0u) << c.what << ": black beside";
        }
    }

    // The border takes the colour of the focus state.
    const uint32_t unfocused = Argb(GIDX_GetColour(kSkinPaneHeaderInactiveBottom));
    const uint32_t focused = Argb(GIDX_GetColour(kSkinPaneHeaderActiveBottom));
    // With equal colours the border checks below would pass without showing that the focus
    // matters.
    ASSERT_NE(unfocused, focused);
    EXPECT_EQ(Pixel(2, 150), unfocused);
    // The focus is set directly in the host, since this window never has to become active. It is
    // cleared again below so that the later paints run without focus.
    window.wnd.GetRoot().GetHost()->focus = view.get();
    Paint();
    EXPECT_EQ(Pixel(2, 150), focused);
    EXPECT_EQ(Pixel(398, 2), focused);
    window.wnd.GetRoot().GetHost()->focus = nullptr;

    // The outline, and the zoom about a point.
    view->SetDoubleSize(false);
    view->SetStretch(false);
    view->SetKeepAspect(true);
    view->EnableOutline();
    FrameRef halves = Solid(160, 120, 0x0000FF);
    halves->FillRectOpaque(CRectV(80, 0, 160, 120), 0xFF0000);  // right half blue
    view->SetFrame(&source, halves.get());
    Paint();
    // Back at its own size the picture starts at column 120, so column 119 is the last one outside
    // it.
    EXPECT_EQ(Pixel(119, 150), Argb(GIDX_GetColour(249))) << "the outline left of the picture";
    // Column 130 is column 10 of the picture and therefore red; blue begins at picture column 80,
    // which is 200 in the view.
    EXPECT_EQ(Pixel(130, 150), 0xFF0000u);
    // Column 270 is picture column 150, well inside the blue half. Zooming about it pushes the red
    // half out to the left, so the same pixel turns blue.
    view->Zoom(CPointV(270, 150), true);
    view->Zoom(CPointV(270, 150), true);
    Paint();
    EXPECT_EQ(Pixel(130, 150), 0x0000FFu) << "zoomed in about a point on the blue half";

    // Mode 2: the picture takes the whole view, without a border.
    view->SetActive(2);
    const CRectV whole = view->GetPictureRect();
    EXPECT_TRUE(whole.Equals(CRectV(0, 0, 400, 300)));
    // Undoes the two zoom steps above, so that the next frame is drawn at zoom 1.
    view->Zoom(CPointV(0, 0), false);
    view->Zoom(CPointV(0, 0), false);
    view->SetStretch(true);
    view->SetFrame(&source, frame.get());
    Paint();
    // Row 1 would belong to the border in the other modes. Frame and view are both 4:3, so the
    // stretched picture covers the view completely even with the aspect kept.
    EXPECT_EQ(Pixel(200, 1), 0xFF0000u);

    // Without a frame the picture is black.
    view->ClearFrame(&source);
    Paint();
    EXPECT_EQ(Pixel(200, 150), 0u);
    EXPECT_TRUE(view->GetDrawnRect().IsEmpty());

    view->SetActive(0);
    view->SetFrame(&source, halves.get());
    const fs::path out = fs::path(VELMOR_TEST_OUTPUT_DIR) / "video-view-paint.png";
    fs::create_directories(out.parent_path());
    Paint();
    // Keeps the last paint as a picture to look at; the test checks just that it can be saved.
    ASSERT_TRUE(DrawBitmap_SavePng(window.wnd.GetRoot().GetHost()->backBuffer->GetSelectedBitmap(), out.string()));
    std::printf("%s\n", out.string().c_str());
}

TEST_F(PaintedView, TwoViewsOfOneWindowShareADeviceWithSurfacesOfTheirOwn)
{
    CVideoView other(&window.wnd.GetRoot());
    other.SetPlacement(CRectV(0, 0, 200, 150));
    Source source2(u"Other");
    other.AddSource(&source2, 1);
    Win_Show(window.Id(), true);
    Pump(3);
    view->SetPlacement(CRectV(200, 150, 400, 300));
    other.SetPlacement(CRectV(0, 0, 200, 150));
    // Both views measure 200 × 150, so the different surface widths checked below can only come
    // from the different frame sizes.
    FrameRef red = Solid(64, 48, 0x0000FF), green = Solid(32, 24, 0x00FF00);
    view->SetFrame(&source, red.get());
    other.SetFrame(&source2, green.get());
    // Held while the list is read, since regs is a reference to the shared list and not a copy. As
    // the last of the guarded objects declared, the lock is released before the local view is
    // destroyed.
    CCritLock lock(DXGraphicsLock());
    const std::list<DXWndReg>& regs = DXGraphics_GetRegistrations();
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs.front().device, regs.back().device);
    ASSERT_NE(regs.front().surface, nullptr);
    EXPECT_NE(regs.front().surface, regs.back().surface);
    EXPECT_NE(regs.front().surfaceWidth, regs.back().surfaceWidth);
    EXPECT_EQ(regs.front().surfaceFormat, kPixelRgb32) << "no YUV conversion here: every frame goes as RGB32";
}

TEST_F(PaintedView, AWindowOffEveryScreenPaintsThroughGdiAndTellsOnce)
{
    TestClockScope clock;
    ViewWindow off(CRectV(5000, 5000, 5200, 5150));
    ASSERT_TRUE(off.created);
    CVideoView first(&off.wnd.GetRoot()), second(&off.wnd.GetRoot());
    // The second view covers the first one's upper left quarter. The pixel read at the end, (100,
    // 75), lies just beyond that quarter and in the centre of the first view, so it shows the
    // first view's own picture.
    first.SetPlacement(CRectV(0, 0, 200, 150));
    second.SetPlacement(CRectV(0, 0, 100, 75));
    Source a(u"A"), b(u"B");
    first.AddSource(&a, 1);
    second.AddSource(&b, 1);
    Win_Show(off.Id(), true);
    // The toolkit keeps new windows on a screen: moved off every one afterwards.
    ASSERT_TRUE(Win_SetWindowRect(off.Id(), WinRect{5000, 5000, 5200, 5150}));
    clock.Step(5);
    first.SetPlacement(CRectV(0, 0, 200, 150));
    second.SetPlacement(CRectV(0, 0, 100, 75));
    FrameRef frame = Solid(40, 30, 0x00FF00);
    // Ten attempts from two views, so that the single message expected below proves that repeats
    // are held back.
    for (int i = 0; i < 5; ++i) {
        first.SetFrame(&a, frame.get());
        second.SetFrame(&b, frame.get());
    }
    EXPECT_EQ(first.GetLink().reg, nullptr);
    EXPECT_EQ(first.GetLink().regFailed, 1);
    // Steps the clock by 2500 in all, so that a message given from a tick or a posted message has
    // arrived before the count.
    clock.Step(250);
    ASSERT_EQ(services.dialogs.messages.size(), 1u) << "one message per display and card in the run";
    EXPECT_NE(services.dialogs.messages[0].text.find("cannot be hardware accelerated"), std::string::npos);
    EXPECT_EQ(services.dialogs.messages[0].style & kMbIconMask, kMbIconWarning);
    // Painted through GDI all the same.
    EXPECT_EQ(Rgb(DrawBitmap_GetPixel(off.wnd.GetRoot().GetHost()->backBuffer->GetSelectedBitmap(), 100, 75)),
              0x00FF00u);
}

// ---- presentation on a real X display ----

namespace {

// A frame of yuv420p bytes as ffmpeg writes them.
FrameRef Yuv420(const std::vector<uint8_t>& bytes, int32_t width, int32_t height)
{
    FrameRef frame(MemMgr_GetVideoBuffer(CPointV(width, height), kPixelYuv420));
    // Four luma samples share one sample of each chroma plane, so a frame has width × height × 3 /
    // 2 bytes, 460800 for 640 × 480. Shorter input, such as an empty file, gives an empty FrameRef
    // instead of reading past its end.
    if (!frame || bytes.size() < size_t(width * height * 3 / 2)) return nullptr;
    const uint8_t* from = bytes.data();
    for (int32_t p = 0; p < 3; ++p) {
        const VideoPlane* plane = frame->GetPlaneInfo(p);
        // Copied row by row because ffmpeg's rows follow each other without gaps while a plane's
        // rows lie pitch bytes apart.
        for (int32_t y = 0; y < plane->height; ++y, from += plane->width)
            std::memcpy(plane->data + ptrdiff_t(y) * plane->pitch, from, size_t(plane->width));
    }
    return frame;
}

// The window's client area as the X server shows it, grabbed by ffmpeg into a PNG.
QImage Grab(WindowId window, int32_t width, int32_t height, const std::string& name)
{
    // x11grab counts from the corner of the X screen, so the client origin is converted first.
    WinPoint origin{0, 0};
    Win_ClientToScreen(window, origin);
    const fs::path out = fs::path(VELMOR_TEST_OUTPUT_DIR) / name;
    fs::create_directories(out.parent_path());
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ":0";
    if (!Ffmpeg("-f x11grab -draw_mouse 0 -video_size " + std::to_string(width) + "x" + std::to_string(height) + " -i " +
                      display + "+" + std::to_string(origin.x) + "," + std::to_string(origin.y) +
                      " -frames:v 1 '" + out.string() + "'"))
        return QImage();
    // Psnr reads the rows as QRgb, which needs this 32-bit format. A failed grab gives a null
    // image instead, which callers check.
    return QImage(QString::fromStdString(out.string())).convertToFormat(QImage::Format_RGB32);
}

// The signal-to-noise ratio in dB between the part of the shot inside at and a reference of just
// that size, stored as packed RGB bytes. at must lie within the shot, and the reference must hold
// width × height × 3 bytes, as neither is checked here.
double Psnr(const QImage& shot, const CRectV& at, const std::vector<uint8_t>& reference)
{
    double sum = 0.0;
    int64_t count = 0;
    for (int32_t y = 0; y < at.Height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(at.top + y)) + at.left;
        const uint8_t* ref = reference.data() + size_t(y) * size_t(at.Width()) * 3;
        for (int32_t x = 0; x < at.Width(); ++x, ref += 3) {
            const int d[3] = {qRed(row[x]) - ref[0], qGreen(row[x]) - ref[1], qBlue(row[x]) - ref[2]};
            for (int v : d) sum += double(v * v);
            count += 3;
        }
    }
    const double mse = sum / double(std::max<int64_t>(count, 1));
    // Equal pictures would divide by zero, so they get a fixed 99. A mean squared error of 1 gives
    // about 48.1 dB, and the limit of 35 dB used below allows about 20.6.
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Waits (bounded) until the window manager has mapped the window and the queue is quiet.
void Settle(TestClockScope& clock, int ms = 400)
{
    // Both clocks have to move: the steps drive the toolkit's timers, the sleep gives the X server
    // and window manager real time. The default of 400 makes 20 rounds; a value below 20 makes
    // none.
    for (int i = 0; i < ms / 20; ++i) {
        clock.Step(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class OnX : public ::testing::Test {
protected:
    // Returns true in the child, which then runs the test body. In the parent it starts the child,
    // records its exit code as the result and returns false, so the caller must return at once.
    // name has to match the test's name.
    bool Child(const char* name)
    {
        if (std::getenv("VELMOR_X_CHILD")) return true;
        // The X platform's session-bus link keeps a buffer to the end: not ours to free.
        const fs::path suppressions = TestHome() / "lsan-x.supp";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the child reads it.
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        EXPECT_EQ(test::Xvfb_RunChild(std::string("OnX.") + name, "1280x800x24",
                                      "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true),
                  0)
            << "the child on its X display (see its output above)";
        return false;
    }
    // A 640 × 360 window whose view fills it, keeping the aspect.
    void Open()
    {
        // Created here and not as a plain member, because the parent process builds this fixture
        // too and must not start a window system of its own.
        services = std::make_unique<Services>();
        ASSERT_TRUE(services->started);
        window = std::make_unique<ViewWindow>(CRectV(100, 100, 740, 460));
        ASSERT_TRUE(window->created);
        view = std::make_unique<CVideoView>(&window->wnd.GetRoot());
        window->wnd.GetRoot().AnchorChild(view.get(), CRectV(0, 0, 640, 360), CPointV(640, 360), CPointV(), 0, 0, 100,
                                          100, 0);
        view->SetPlacement(CRectV(0, 0, 640, 360));
        view->SetKeepAspect(true);
        view->AddSource(&source, 1);
        Win_Show(window->Id(), true);
        Settle(clock);
        view->SetPlacement(view->GetRect());
    }
    // From a thread of its own, as a source's video thread does.
    void Push(CVideoBuffer* frame)
    {
        // The join makes the call synchronous: when Push returns, SetFrame has finished and the
        // captured pointer is no longer used.
        std::thread([&] { view->SetFrame(&source, frame); }).join();
    }
    void TearDown() override
    {
        // The view goes before the window whose root it belongs to, and the services last. In the
        // parent all three are still empty and the resets do nothing.
        view.reset();
        window.reset();
        services.reset();
    }

    TestClockScope clock;
    std::unique_ptr<Services> services;
    std::unique_ptr<ViewWindow> window;
    Source source{u"Mix"};
    std::unique_ptr<CVideoView> view;
};

}  // namespace

TEST_F(OnX, ColourBarsAreFittedBetweenBlackBarsAndLaterFramesTouchOnlyThePicture)
{
    if (!Child("ColourBarsAreFittedBetweenBlackBarsAndLaterFramesTouchOnlyThePicture")) return;
    const fs::path dir = TestHome() / "onx-bars";
    fs::create_directories(dir);
    const std::string bars = (dir / "bars.yuv").string(), reference = (dir / "ref.rgb").string();
    ASSERT_TRUE(Ffmpeg("-f lavfi -i smptebars=size=640x480 -frames:v 1 -pix_fmt yuv420p -f rawvideo '" + bars + "'"));
    // The picture rectangle: the view inset by 6, then 4:3 within 628 × 348.
    const CRectV picture(88, 6, 552, 354);
    // The size follows from the picture rectangle: a height of 348 allows a width of 348 × 4 / 3 =
    // 464, and (628 - 464) / 2 + 6 = 88 is its left edge.
    ASSERT_TRUE(Ffmpeg("-f rawvideo -pix_fmt yuv420p -s 640x480 -i '" + bars + "' -vf scale=464:348 -pix_fmt rgb24 -f rawvideo '" +
                             reference + "'"));
    FrameRef frame = Yuv420(ReadBytes(bars), 640, 480);
    ASSERT_TRUE(frame);
    // An ASSERT inside Open leaves only Open, so the failure has to be passed on here to stop the
    // test.
    ASSERT_NO_FATAL_FAILURE(Open());

    Push(frame.get());
    Settle(clock, 200);
    const QImage shot = Grab(window->Id(), 640, 360, "video-view-bars.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(Psnr(shot, picture, ReadBytes(reference)), 35.0) << "against ffmpeg's own scaling";
    // The first two points lie in the middle of the bars, the other two are 2 pixels left and
    // right of the picture, where a wrong width or position would show first.
    for (const WinPoint& p : {WinPoint{40, 180}, WinPoint{600, 180}, WinPoint{86, 10}, WinPoint{554, 350}})
        EXPECT_EQ(qRgb(0, 0, 0), shot.pixel(p.x, p.y) | 0xFF000000u) << "black bar at " << p.x << "," << p.y;
    EXPECT_NE(qRgb(0, 0, 0), shot.pixel(2, 180) | 0xFF000000u) << "the border";

    // Later frames change no pixel outside the picture rectangle: the bars were cleared once.
    WinRect painted;
    // Taking the painted area also resets it. This call throws away what the first frame painted,
    // bars included, so the next one reports just the two frames pushed in between.
    WinInject_TakePainted(window->Id(), painted);
    FrameRef black = Yuv420(std::vector<uint8_t>(640 * 480 * 3 / 2, 16), 640, 480);
    Push(black.get());
    Push(frame.get());
    Settle(clock, 200);
    // Asserted, because without any painting the bounds below would say nothing about the later
    // frames.
    ASSERT_TRUE(WinInject_TakePainted(window->Id(), painted));
    EXPECT_GE(painted.left, picture.left);
    EXPECT_GE(painted.top, picture.top);
    EXPECT_LE(painted.right, picture.right);
    EXPECT_LE(painted.bottom, picture.bottom);
}

TEST_F(OnX, ABottomUpFrameIsShownUprightAndLeftAsItWas)
{
    if (!Child("ABottomUpFrameIsShownUprightAndLeftAsItWas")) return;
    ASSERT_NO_FATAL_FAILURE(Open());
    FrameRef frame(MemMgr_GetVideoBuffer(CPointV(320, 240), kPixelRgb32));
    ASSERT_TRUE(frame);
    // Set before the fills, so that they place red in the upper half of the picture and not simply
    // in the first rows of memory.
    frame->SetTopDown(false);
    frame->FillRectOpaque(CRectV(0, 0, 320, 120), 0x0000FF);    // top half red
    frame->FillRectOpaque(CRectV(0, 120, 320, 240), 0xFF0000);  // bottom half blue
    // A copy of the whole plane, so that a view which flips the shared buffer in place to draw it
    // is caught by the comparison at the end.
    const std::vector<uint8_t> before(frame->GetPlane(0), frame->GetPlane(0) + frame->GetPlaneSize(0));
    Push(frame.get());
    Settle(clock, 200);
    const QImage shot = Grab(window->Id(), 640, 360, "video-view-bottom-up.png");
    ASSERT_FALSE(shot.isNull());
    // 320 × 240 is not enlarged: centred at (160, 60).
    EXPECT_EQ(shot.pixel(320, 100) | 0xFF000000u, qRgb(255, 0, 0));
    // The picture covers rows 60 to 300 with its colour change at 180, so row 100 must be red and
    // row 260 blue.
    EXPECT_EQ(shot.pixel(320, 260) | 0xFF000000u, qRgb(0, 0, 255));
    EXPECT_FALSE(frame->IsTopDown()) << "the shared frame keeps its row order";
    EXPECT_EQ(std::memcmp(before.data(), frame->GetPlane(0), before.size()), 0) << "and its rows";
}

TEST_F(OnX, FramesPushedDuringResizesNeverShowTwoColours)
{
    if (!Child("FramesPushedDuringResizesNeverShowTwoColours")) return;
    ASSERT_NO_FATAL_FAILURE(Open());
    const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000};
    FrameRef frames[3] = {Solid(320, 240, colours[0]), Solid(320, 240, colours[1]), Solid(320, 240, colours[2])};
    std::atomic<bool> stop{false};
    // From here to the join no ASSERT may return from the test: destroying a thread that is still
    // joinable ends the process. That is why a failed grab below is skipped and counted instead.
    std::thread video([&] {
        for (int i = 0; !stop; ++i) {
            view->SetFrame(&source, frames[i % 3].get());
            // About 60 frames a second, each in another colour than the one before, so a frame
            // drawn in parts shows as two colours.
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
        }
    });
    // 640 × 360 and 560 × 320 both show the 320 × 240 picture over (160, 60)-(440, 280).
    int checked = 0;
    for (int round = 0; round < 6; ++round) {
        // Starts with 560 × 320 and alternates, so the size changes in every round. The picture
        // covers (120, 40)-(440, 280) in the small window and (160, 60)-(480, 300) in the large
        // one; the area checked is what both share.
        window->wnd.SetClientSize(round % 2 ? 640 : 560, round % 2 ? 360 : 320);
        Settle(clock, 60);
        // Grabbed at the smaller size, which both windows contain.
        const QImage shot = Grab(window->Id(), 560, 320, "video-view-resize-" + std::to_string(round) + ".png");
        if (shot.isNull()) continue;
        ++checked;
        const QRgb first = shot.pixel(160, 60);
        int others = 0;
        // Samples every fourth pixel, 70 × 55 = 3850 in all. The colours are solid and unscaled,
        // so an exact comparison is possible.
        for (int y = 60; y < 280; y += 4)
            for (int x = 160; x < 440; x += 4) others += shot.pixel(x, y) != first;
        EXPECT_EQ(others, 0) << "screenshot " << round;
    }
    // The thread uses the view and the frames by reference, so it has to be stopped and joined
    // before they are destroyed.
    stop = true;
    video.join();
    // Makes up for the skipped grabs: without it the test would pass even if no screenshot had
    // been taken.
    EXPECT_EQ(checked, 6);
}

// ---- the output window ----

TEST_F(PaintedView, TheOutputWindowMirrorsTheFrontFrameOnTheSecondScreen)
{
    const std::vector<WinScreenInfo> list = {
        Screen(u"screen", u"", u"", {0, 0, 800, 600}, {0, 0, 800, 600}, true),
        Screen(u"HDMI-1", u"Acme", u"View 24", {800, 0, 1440, 480}, {800, 0, 1440, 480}, false)};
    ScreenListScope screens(list);
    Win_Show(window.Id(), true);
    Pump(3);
    FrameRef frame = Solid(64, 48, 0x00FF00);
    view->SetFrame(&source, frame.get());

    // Given in another case than the list has it, so this also goes through the name search that
    // ignores case.
    ASSERT_TRUE(view->SetOutputDisplay(CStr(u"acme view 24 (HDMI-1)")));
    CVideoOutWnd* output = view->GetOutputWindow();
    ASSERT_NE(output, nullptr);
    WinRect rect;
    ASSERT_TRUE(Win_GetWindowRect(output->GetWindow(), rect));
    EXPECT_TRUE(SameRect(rect, WinRect{800, 0, 1440, 480}));
    // The view's window is still at (40, 40) on the first screen.
    EXPECT_FALSE(view->IsOutputOnOwnMonitor());
    // Presented there from the caller's thread.
    FrameRef blue = Solid(64, 48, 0xFF0000);
    // Joined before the pixel is read, and no messages are pumped in between, so the picture must
    // have been drawn within SetFrame itself.
    std::thread([&] { view->SetFrame(&source, blue.get()); }).join();
    EXPECT_EQ(Rgb(Win_GetPixel(output->GetWindow(), 320, 240)), 0x0000FFu);
    EXPECT_EQ(Rgb(Win_GetPixel(output->GetWindow(), 10, 240)), 0u) << "bars beside the 4:3 picture";

    // Without acceleration the frame is held for the window's paint.
    view->SetAcceleration(true, false);
    view->SetFrame(&source, frame.get());
    // The getter passes on a reference, which the FrameRef gives back at the reset below.
    FrameRef held(output->GetHeldFrame());
    EXPECT_EQ(held.get(), frame.get());
    held.reset();

    // The view's window moved onto the second screen: the output lies on its own monitor.
    ASSERT_TRUE(Win_SetWindowRect(window.Id(), WinRect{900, 40, 1300, 340}));
    Pump(3);
    EXPECT_TRUE(view->IsOutputOnOwnMonitor());

    // An empty name closes the output window, and with it gone the own-monitor state must fall
    // back to false although the view's window has not moved.
    ASSERT_TRUE(view->SetOutputDisplay(CStr()));
    EXPECT_EQ(view->GetOutputWindow(), nullptr) << "\"No Output\"";
    EXPECT_FALSE(view->IsOutputOnOwnMonitor());
}

}  // namespace velmor
