// A tree in a real host window on Qt's offscreen platform: synthetic input through the
// window layer, the clock's ticks, drag and drop, posting and the displays.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "GrobProbe.h"
#include "TestHostWindow.h"
#include "engine/display/Display.h"
#include "foundation/SysTimer.h"
#include "platform/draw/DrawSys.h"
#include "platform/input/KeyState.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "toolkit/GrobDispatcher.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Swaps the outer bytes, because DrawColour keeps red in its low byte while Win_GetPixel is
// compared as 0xAARRGGBB. kRed, 0x0000FF, becomes 0xFFFF0000, and kBlue, 0xFF0000, becomes
// 0xFF0000FF. Green stays in the middle and alpha is forced to opaque.
uint32_t Argb(DrawColour c) { return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

constexpr DrawColour kRed = 0x0000FF, kBlue = 0xFF0000, kGrey = 0x808080;

// A 200 × 120 window at (100, 50): root > panel (10, 10, 190, 110) > button (20, 20, 60, 50).
class HostWindow : public ::testing::Test {
protected:
    // Both rectangles are in the window's client coordinates, not relative to the parent: the
    // tests hit the button at (25, 30), which would miss it if its 20 were counted from the
    // panel's own 10. The button keeps its default colour, which the paint test expects to be
    // white.
    HostWindow()
    {
        panel.Place(10, 10, 190, 110);
        button.Place(20, 20, 60, 50);
        root.colour = kGrey;
        panel.colour = kBlue;
    }
    // The key state passed with each event is the one after it, so the press carries the left
    // button and the release carries 0. Both events are injected before the single Pump, so the
    // tree sees them in one run.
    void Click(WindowId window, int32_t x, int32_t y)
    {
        WinInject_Mouse(window, WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
        WinInject_Mouse(window, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
        Pump();
    }
    // `modifiers` describes the state after the key has changed: pressing Shift passes
    // kKeyStateShift, releasing it passes 0. A non-empty `text` is what brings a character message
    // after the key-down; without it only the key message arrives.
    void Key(uint32_t vk, bool down, uint32_t modifiers = 0, const char* text = "")
    {
        WinInject_Key(host.window, vk, down, modifiers, text);
        Pump();
    }

    // Declaration order matters from here on. The log has to exist before the host and the probes
    // that write to it, and the children are built after the root they attach to. Destruction runs
    // backwards, so button and panel go before the host, and the log outlives them all.
    TestClock clock;
    ProbeLog log;
    Host host{log, WinRect{100, 50, 300, 170}};
    Probe& root = host.root;
    Probe panel{&root, "panel", log};
    Probe button{&panel, "button", log};
};

}  // namespace

// Follows input from the window layer down to the probes: a click, then keys with a modifier, then
// the wheel. The log fixes the order of the calls and lastMouse and lastKey hold what the latest
// call carried.
TEST_F(HostWindow, ClicksAndKeysReachTheTreeThroughTheWindow)
{
    Click(host.window, 25, 30);
    EXPECT_EQ(log, (ProbeLog{"button.setfocus", "button.ldown", "button.lup"}));
    // Starts as the client point and is converted in place by Win_ClientToScreen. With the window
    // at (100, 50) and no border, (25, 30) becomes (125, 80).
    WinPoint screen{25, 30};
    ASSERT_TRUE(Win_ClientToScreen(host.window, screen));
    EXPECT_EQ(button.lastMouse.clientPoint.x, 25);
    EXPECT_EQ(button.lastMouse.clientPoint.y, 30);
    EXPECT_EQ(button.lastMouse.screenPoint.x, screen.x);
    EXPECT_EQ(button.lastMouse.screenPoint.y, screen.y);
    EXPECT_EQ(Win_GetFocus(), host.window) << "a button press gives the window the focus";
    EXPECT_EQ(host.Count(kMsgSetFocus), 1);
    EXPECT_TRUE(root.IsFocusWithin());

    log.clear();
    // The button now takes every key, so the panel and the root log nothing below. A key that is
    // not taken climbs from the button to the panel and then the root, as the next test shows.
    button.takeKey = Probe::kAllKeys;
    Key(kVkShift, true, kKeyStateShift);
    Key('A', true, kKeyStateShift, "A");
    // Three entries from two key presses: Shift gives one key-down, A gives a key-down and then a
    // character. No focus entry appears because the click already left the focus on the button.
    EXPECT_EQ(log, (ProbeLog{"button.keydown", "button.keydown", "button.char"}));
    EXPECT_EQ(button.lastKey.key, 'A') << "the character message carries the character";
    EXPECT_EQ(button.lastKey.character, 1);
    EXPECT_EQ(button.lastKey.shift, 1);
    EXPECT_EQ(button.lastKey.repeatCount, 1);
    EXPECT_TRUE(KeyState_IsDown(kVkShift));

    log.clear();
    Key('A', false, kKeyStateShift);
    Key(kVkShift, false);
    EXPECT_EQ(log, (ProbeLog{"button.keyup", "button.keyup"}));
    EXPECT_EQ(button.lastKey.shift, 0);
    EXPECT_FALSE(KeyState_IsDown(kVkShift));

    log.clear();
    // The point (150, 80) lies on the panel but outside the button. The focus moves to the object
    // under the wheel first, and only then is the wheel delivered, hence killfocus and setfocus
    // ahead of panel.wheel.
    WinInject_Wheel(host.window, 150, 80, -120, 0);
    Pump();
    EXPECT_EQ(log, (ProbeLog{"button.killfocus", "panel.setfocus", "panel.wheel"}));
    EXPECT_EQ(panel.lastMouse.wheelDelta, -120);
    EXPECT_EQ(panel.lastMouse.clientPoint.x, 150) << "the wheel's screen point comes back to the client";
}

TEST_F(HostWindow, SystemKeysAreHandledAndTheAltReleaseOfAHandledCombinationIsSwallowedOnce)
{
    button.SetFocus();
    // The button takes X alone, so Alt by itself goes unclaimed through the whole chain while
    // Alt+X stops at the button.
    button.takeKey = 'X';
    log.clear();
    Key(kVkMenu, true, kKeyStateAlt);
    Key('X', true, kKeyStateAlt);
    Key('X', false, kKeyStateAlt);
    Key(kVkMenu, false);
    // Alt down is offered to three objects, X down and X up stop at the button, and Alt up adds
    // nothing: 3 + 1 + 1 entries. Had the Alt release been passed on, a plain Alt tap and a used
    // Alt combination would look the same to the objects.
    EXPECT_EQ(log, (ProbeLog{"button.keydown", "panel.keydown", "root.keydown", "button.keydown", "button.keyup"}))
        << "the Alt release is swallowed";
    EXPECT_EQ(host.Count(kMsgSysKeyDown), 2);
    // Both releases reach the window as system key-ups, though the Alt release is injected with no
    // modifiers. The swallowing therefore happens between the window and the tree.
    EXPECT_EQ(host.Count(kMsgSysKeyUp), 2);
    EXPECT_TRUE(host.Handled(kMsgSysKeyDown) && host.Handled(kMsgSysKeyUp));
    // Still the state of the X release, the last event the button saw. A delivered Alt release
    // would have overwritten it.
    EXPECT_EQ(button.lastKey.alt, 1);

    // With no combination in between, the release travels the full chain again, which shows that
    // the swallowing does not outlast the one release it was armed for.
    log.clear();
    Key(kVkMenu, true, kKeyStateAlt);
    Key(kVkMenu, false);
    EXPECT_EQ(log, (ProbeLog{"button.keydown", "panel.keydown", "root.keydown", "button.keyup", "panel.keyup",
                             "root.keyup"}))
        << "only once";
    EXPECT_EQ(button.lastKey.key, int32_t(kVkMenu));

    // A key-down without a focus object reaches no object but is still handled.
    Win_SendMessage(host.window, kMsgKillFocus, 0, 0);
    // Drops whatever the lost focus logged, so that an empty log afterwards speaks only for the
    // key press.
    log.clear();
    Key('Q', true, 0, "q");
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(host.Handled(kMsgKeyDown));
}

// Covers the hover in one window and then the capture across two. A hover change reports the leave
// of the old object before the move of the new one.
TEST_F(HostWindow, LeavingTheWindowEndsTheHoverOnceAndTheCaptureCrossesWindows)
{
    WinInject_Mouse(host.window, WinMouseAction::Move, WinMouseButton::None, 25, 30, 0);
    WinInject_Mouse(host.window, WinMouseAction::Move, WinMouseButton::None, 100, 80, 0);
    WinInject_Leave(host.window);
    WinInject_Leave(host.window);
    Pump();
    EXPECT_EQ(log, (ProbeLog{"button.move", "button.leave", "panel.move", "panel.leave"}));
    EXPECT_EQ(host.Count(kMsgMouseLeave), 1) << "leave tracking ends with the first leave";
    EXPECT_EQ(root.GetHover(), nullptr);

    // A log of its own separates the two trees, and it is declared before the host that writes to
    // it so that it outlives that host.
    ProbeLog otherLog;
    Host other(otherLog, WinRect{400, 300, 500, 400});
    // The mouse has already left this window, so the button holds the capture without being under
    // the pointer. That is why releasing the capture must end in a leave.
    button.SetCapture();
    EXPECT_EQ(Win_GetCapture(), host.window);
    log.clear();
    WinInject_Mouse(other.window, WinMouseAction::Move, WinMouseButton::None, 5, 6, 0);
    Pump();
    EXPECT_EQ(log, (ProbeLog{"button.move"}));
    EXPECT_TRUE(otherLog.empty());
    // The screen point is (400 + 5, 300 + 6) = (405, 306). Less the capturing window's origin
    // (100, 50) that gives (305, 256), a point well outside its 200 × 120 client area, which a
    // captured object has to accept.
    EXPECT_EQ(button.lastMouse.clientPoint.x, 400 + 5 - 100) << "in the capturing window's coordinates";
    EXPECT_EQ(button.lastMouse.clientPoint.y, 300 + 6 - 50);
    button.ReleaseCapture();
    // The window's capture is gone as soon as ReleaseCapture returns. The button's leave is
    // checked only after the Pump.
    EXPECT_EQ(Win_GetCapture(), 0u);
    Pump();
    EXPECT_EQ(log, (ProbeLog{"button.move", "button.leave"})) << "the mouse, elsewhere, leaves when the capture ends";
}

TEST_F(HostWindow, TheTickPaintsAndCallsOnTickEveryFifthTick)
{
    clock.Step();  // the first paint of the whole window
    ASSERT_EQ(Win_GetPixel(host.window, 5, 5), Argb(kGrey));
    EXPECT_EQ(Win_GetPixel(host.window, 15, 15), Argb(kBlue));
    EXPECT_EQ(Win_GetPixel(host.window, 30, 30), Argb(0xFFFFFF));

    // Changing a colour without invalidating acts as a tracer: if the next tick painted more than
    // the button's rectangle, (15, 15) would turn red.
    panel.colour = kRed;  // not invalidated: stays blue
    button.colour = kRed;
    button.InvalidateAll();
    // Handles the waiting messages without advancing the clock, so the invalidation alone is shown
    // not to paint.
    Pump();
    EXPECT_EQ(Win_GetPixel(host.window, 30, 30), Argb(0xFFFFFF)) << "nothing is painted outside the tick";
    clock.Step();
    EXPECT_EQ(Win_GetPixel(host.window, 30, 30), Argb(kRed));
    EXPECT_EQ(Win_GetPixel(host.window, 15, 15), Argb(kBlue)) << "only the dirty part is painted";

    button.tickTenFired.clear();
    // Any twenty ticks in a row contain exactly four fifth ticks, so four calls are recorded. The
    // flags alternate, as every second call falls on a multiple of ten.
    clock.Step(20);
    EXPECT_EQ(button.tickTenFired, (std::vector<bool>{false, true, false, true}))
        << "every fifth tick; the 10-tick flag on every second call";
    EXPECT_EQ(host.dispatcher->GetTickInfo().GetInterval(), 10);
}

// A tick message is posted only when none is waiting, so a busy UI thread finds one tick to catch
// up with and not a backlog.
TEST_F(HostWindow, AWindowHasAtMostOneTickWaiting)
{
    // Empties the queue first, because the return value of Pump is checked below and a leftover
    // message would be counted in it.
    Pump();
    int before = host.Count(kMsgClockTick);
    SysTimer_TestStep(200);  // twenty ticks, none handled
    EXPECT_EQ(Pump(), 1);
    EXPECT_EQ(host.Count(kMsgClockTick), before + 1);

    SysTimer_TestStep(10);
    EXPECT_EQ(Pump(), 1) << "rearmed after handling: the next tick follows";
}

TEST_F(HostWindow, TheTickRecordSamplesThePublishedCursor)
{
    // The move carries the left button in its key state although no press was injected. The tick
    // record and KeyState_IsDown both take the button from that state.
    WinInject_Mouse(host.window, WinMouseAction::Move, WinMouseButton::Left, 70, 40, kKeyStateLButton);
    clock.Step();
    const CGrobTickInfo& tick = host.dispatcher->GetTickInfo();
    EXPECT_EQ(tick.GetClientCursor().x, 70);
    EXPECT_EQ(tick.GetClientCursor().y, 40);
    // The client x of 70 plus the window's left edge at 100 gives 170.
    EXPECT_EQ(tick.GetScreenCursor().x, 100 + 70);
    EXPECT_TRUE(tick.IsAnyButtonDown()) << "the buttons of the last mouse message";
    EXPECT_TRUE(KeyState_IsDown(kVkLButton));
}

TEST_F(HostWindow, ResizingPlacesTheRootAndPaintsTheNewArea)
{
    clock.Step();
    // The origin stays at (100, 50) and only the size grows, from 200 × 120 to 300 × 200. The
    // root's rectangle starts at (0, 0) because it is in client coordinates.
    ASSERT_TRUE(Win_Move(host.window, WinRect{100, 50, 400, 250}));
    Pump();
    EXPECT_TRUE(root.GetRect().Equals(CRectV(0, 0, 300, 200)));
    EXPECT_GE(host.Count(kMsgPaint), 2) << "a resized window asks for paint";
    clock.Step();
    // This pixel lies beyond the old surface and outside the panel, so grey can only come from the
    // root painting the area that was added.
    EXPECT_EQ(Win_GetPixel(host.window, 290, 190), Argb(kGrey));
}

// The injected drag calls return the resulting effect directly, so no Pump is needed before the
// checks.
TEST_F(HostWindow, DropsReachTheAcceptingObjectWithTheirEffect)
{
    panel.acceptDrag = true;
    // Over the button, which passes the drag on: the panel takes it as a move.
    EXPECT_EQ(WinInject_Drag(host.window, WinDragAction::Enter, 30, 30, kKeyStateLButton, "text/plain", "hello"),
              kDropEffectMove);
    EXPECT_EQ(WinInject_Drag(host.window, WinDragAction::Drop, 30, 30, 0), kDropEffectMove);
    EXPECT_EQ(panel.droppedText, "hello");
    // Entering focuses the button under the point and offers the drag to button, then panel. The
    // drop asks the same pair again before it delivers, so a drag pair comes ahead of the drop
    // pair.
    EXPECT_EQ(log, (ProbeLog{"button.setfocus", "button.drag", "panel.drag", "button.drag", "panel.drag",
                             "button.drop", "panel.drop"}));

    // Straight over a panel that asks for a copy.
    panel.copyDrag = true;
    EXPECT_EQ(WinInject_Drag(host.window, WinDragAction::Enter, 150, 80, 0, "text/plain", "x"), kDropEffectCopy);
    // Over the root, which takes nothing.
    EXPECT_EQ(WinInject_Drag(host.window, WinDragAction::Move, 5, 5, 0), kDropEffectNone);
    // The move over the root may have logged something. From here the log shows only whether the
    // leave reaches an object.
    log.clear();
    WinInject_Drag(host.window, WinDragAction::Leave, 5, 5, 0);
    EXPECT_TRUE(log.empty());
    // The point is over the panel, which would still accept a copy, so the missing drag is the
    // only reason for the refusal.
    EXPECT_EQ(host.dispatcher->DragOver(0, WinPoint{150, 80}), kDropEffectNone) << "no drag after it left";
}

TEST_F(HostWindow, PostsFromAnyThreadArriveAndStaleWindowsDropThem)
{
    constexpr uint32_t kPing = kMsgUser + 9;
    bool posted = false;
    // The lambda writes `posted` by reference from the other thread. The join makes that write
    // visible and must come before the value is read.
    std::thread poster([&] { posted = Post_Message(host.window, kPing, 1, 2); });
    poster.join();
    EXPECT_TRUE(posted);
    Pump();
    EXPECT_EQ(host.Count(kPing), 1);
    EXPECT_FALSE(host.Handled(kPing)) << "unknown messages are left to the window";

    // The id is kept past the life of its window, so the same number can be tried both while it is
    // live and when it is stale.
    WindowId gone;
    {
        ProbeLog otherLog;
        Host other(otherLog, WinRect{0, 0, 50, 50});
        gone = other.window;
        EXPECT_TRUE(Post_Message(gone, kPing, 0, 0));
    }
    EXPECT_FALSE(Post_Message(gone, kPing, 0, 0));
    // Zero is exact: the earlier Pump emptied the queue and no clock step has added a tick since.
    // A message still queued for the destroyed window would be counted here.
    EXPECT_EQ(Pump(), 0) << "the queued post went with its window";
}

// The click sets up both levels of focus, the window's and the button's. Moving the window focus
// away has to clear the object focus too, including the focus-within state of each ancestor.
TEST_F(HostWindow, TheFocusLeavingTheWindowLeavesNoObjectFocused)
{
    ProbeLog otherLog;
    Host other(otherLog, WinRect{400, 300, 500, 400});
    Click(host.window, 25, 30);
    ASSERT_EQ(Win_GetFocus(), host.window);
    log.clear();
    ASSERT_TRUE(Win_SetFocus(other.window));
    Pump();
    EXPECT_EQ(log, (ProbeLog{"button.killfocus"}));
    EXPECT_EQ(root.GetFocus(), nullptr);
    EXPECT_FALSE(button.IsFocusWithin() || panel.IsFocusWithin() || root.IsFocusWithin());
    EXPECT_EQ(Win_GetFocus(), other.window);
}

TEST_F(HostWindow, BroadcastsAndFocusMessages)
{
    // wParam carries the bits per pixel and lParam the packed size. Checking x on the button and y
    // on the root shows that the broadcast reaches both ends of the tree.
    Win_SendMessage(host.window, kMsgDisplayChange, 24, Msg_PackPoint(1280, 1024));
    EXPECT_EQ(button.bitsPerPixel, 24);
    EXPECT_EQ(button.screenSize.x, 1280);
    EXPECT_EQ(root.screenSize.y, 1024);

    log.clear();
    Win_SendMessage(host.window, kMsgPowerBroadcast, 4, 0);  // suspending
    EXPECT_TRUE(log.empty());
    Win_SendMessage(host.window, kMsgPowerBroadcast, kPowerResumeSuspend, 0);
    // The resume goes to parents before their children, whereas the unclaimed keys and commands
    // climb the other way, from the focus object to the root.
    EXPECT_EQ(log, (ProbeLog{"root.resume", "panel.resume", "button.resume"}));

    log.clear();
    Win_SendMessage(host.window, kMsgMenuKey, 0, 0);
    EXPECT_TRUE(log.empty()) << "no focus object";
    button.SetFocus();
    // Removes the setfocus entry just logged, so the list checked at the end starts with the menu
    // key.
    log.clear();
    Win_SendMessage(host.window, kMsgMenuKeyF11, 0, 0);
    // The probe compares takeKey with command ids as well as with keys. Command 40010 therefore
    // stops at the panel and returns 1, giving two entries, while 40011 runs on to the root and
    // returns 0, giving three.
    panel.takeKey = 40010;
    EXPECT_EQ(Win_SendMessage(host.window, kMsgCommand, 40010, 0), 1);
    EXPECT_EQ(Win_SendMessage(host.window, kMsgCommand, 40011, 0), 0) << "a command no object takes is not handled";
    EXPECT_EQ(log, (ProbeLog{"button.menukey", "button.command", "panel.command", "button.command", "panel.command",
                             "root.command"}));

    Win_SendMessage(host.window, kMsgEnterMenuLoop, 0, 0);
    EXPECT_EQ(root.GetHost()->menuLoop, 1);
    Win_SendMessage(host.window, kMsgExitMenuLoop, 0, 0);
    EXPECT_EQ(root.GetHost()->menuLoop, 0);
}

TEST_F(HostWindow, CursorsAreShownOverLiveWindowsOnly)
{
    DrawCursor* hand = DrawCursor_LoadSystem(kSysCursorHand);
    ASSERT_NE(hand, nullptr);
    EXPECT_TRUE(Win_SetCursor(host.window, hand));
    // A null cursor is a valid argument for a live window. It also replaces the hand before the
    // hand is deleted below.
    EXPECT_TRUE(Win_SetCursor(host.window, nullptr));
    EXPECT_FALSE(Win_SetCursor(host.window + 1000, hand));
    DrawCursor_Delete(hand);
}

TEST_F(HostWindow, RootsAreRegisteredWhileTheirWindowHasADispatcher)
{
    int32_t count = GrobRoots_GetCount();
    ASSERT_GE(count, 1);
    // The newest root stands last in the registry. Indexes run from 0 to count - 1, and one step
    // past either end gives null instead of a stale entry.
    EXPECT_EQ(GrobRoots_Get(count - 1), &root);
    EXPECT_EQ(GrobRoots_Get(count), nullptr);
    EXPECT_EQ(GrobRoots_Get(-1), nullptr);
    // Revoking takes the root out of the registry while the window itself still exists, so the
    // dispatcher can be called directly afterwards.
    host.dispatcher->Revoke();
    EXPECT_EQ(GrobRoots_GetCount(), count - 1);
    EXPECT_FALSE(host.dispatcher->OnMessage(kMsgLButtonDown, 0, 0)) << "nothing is handled without a root";
}

// The video path: pictures copied in from another thread, upright whatever their row order.
TEST_F(HostWindow, PicturesPresentedFromAnotherThreadLandUprightWithinTheSurface)
{
    // 4 × 2 pixels (B, G, R, unused) stored bottom row first: the top row red, the bottom blue.
    const uint32_t rows[2][4] = {{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}};
    // The picture's top row is stored last, so the pointer starts at rows[1] and the stride of
    // -16, four pixels of four bytes, steps back to rows[0]. The byte order is B, G, R, so
    // 0xFF0000 is red.
    const auto* top = reinterpret_cast<const uint8_t*>(rows[1]);
    bool presented = false;
    std::thread([&] { presented = Win_Present(host.window, WinRect{20, 30, 24, 32}, top, -16); }).join();
    EXPECT_TRUE(presented);
    // Read without a tick or a Pump in between: the copy is in the surface once the call has
    // returned.
    EXPECT_EQ(Win_GetPixel(host.window, 21, 30), 0xFFFF0000u);
    EXPECT_EQ(Win_GetPixel(host.window, 21, 31), 0xFF0000FFu);
    WinRect painted{};
    // Runs the event loop for at most 50 rounds, so a repaint that never comes fails the check
    // instead of hanging the test. The check asks for containment because the painted area may be
    // larger than the picture.
    for (int i = 0; i < 50 && !WinInject_TakePainted(host.window, painted); ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(painted.left <= 20 && painted.top <= 30 && painted.right >= 24 && painted.bottom >= 32)
        << "the repaint was queued to the UI thread";

    // Cut to the surface; without pixels, black.
    EXPECT_TRUE(Win_Present(host.window, WinRect{190, 110, 260, 200}, nullptr, 0));
    EXPECT_EQ(Win_GetPixel(host.window, 199, 119), 0xFF000000u);
    EXPECT_NE(Win_GetPixel(host.window, 189, 119), 0xFF000000u);
    EXPECT_FALSE(Win_Present(host.window, WinRect{300, 300, 310, 310}, nullptr, 0)) << "outside the surface";
    EXPECT_FALSE(Win_Present(host.window + 1000, WinRect{0, 0, 4, 4}, nullptr, 0)) << "no such window";
    WinRect screen;
    // The surface covers the whole window rectangle, so the host window has no frame to allow for
    // when client and screen points are converted.
    ASSERT_TRUE(Win_GetSurfaceScreenRect(host.window, screen));
    WinRect outer;
    ASSERT_TRUE(Win_GetWindowRect(host.window, outer));
    EXPECT_TRUE(screen.left == outer.left && screen.top == outer.top && screen.right == outer.right &&
                screen.bottom == outer.bottom);
}

TEST(Displays, TheScreensOfTheWindowSystem)
{
    WinRect primary = Display_GetPrimaryRect();
    ASSERT_GT(primary.right - primary.left, 0);
    ASSERT_GT(primary.bottom - primary.top, 0);
    // Lies 10 pixels inside the primary screen, so that screen has to be the best match.
    WinRect inside{primary.left + 10, primary.top + 10, primary.left + 50, primary.top + 50};
    WinRect best = Display_GetBestRect(inside);
    EXPECT_EQ(best.left, primary.left);
    EXPECT_EQ(best.right, primary.right);
    // Far away from any screen. The answer is then -1 on all four sides and not the nearest
    // screen, so callers have to test for it.
    WinRect far{100000, 100000, 100100, 100100};
    WinRect none = Display_GetBestRect(far);
    EXPECT_TRUE(none.left == -1 && none.top == -1 && none.right == -1 && none.bottom == -1);
}

#include "platform/window/WinStyle.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

// The erase step: before a window paints, its invalid area shows the class background; a
// class without one leaves every pixel to the window.
TEST_F(HostWindow, AnInvalidAreaIsErasedWithTheClassBackgroundBeforeTheWindowPaints)
{
    // Leaves the pixels alone while painting, so whatever appears in the area comes from the erase
    // step. Erase messages are counted and still passed on to Win_DefWindowProc.
    struct Plain : WinProcedure {
        intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
        {
            if (message == kMsgPaint) {
                WinRect r;
                Win_BeginPaint(window, r);  // paints nothing itself
                return 0;
            }
            if (message == kMsgEraseBkgnd) ++erases;
            return Win_DefWindowProc(window, message, wParam, lParam);
        }
        int erases = 0;
    };
    constexpr DrawColour kGreen = 0x00FF00;
    ASSERT_TRUE(WinClass_Register("erase test green", 0, kGreen));
    // Registered without a background colour, unlike the green class. Everything else about the
    // two runs is the same.
    ASSERT_TRUE(WinClass_Register("erase test none", 0));
    for (const char* name : {"erase test green", "erase test none"}) {
        SCOPED_TRACE(name);
        Plain plain;
        WinCreateParams params;
        params.className = name;
        params.style = kWsPopup;
        params.windowRect = WinRect{0, 0, 40, 30};
        const WindowId window = Win_CreateEx(&plain, params);
        ASSERT_NE(window, 0u);
        CDrawDC dc;
        dc.Attach(Win_BeginDraw(window));
        // Gives each pixel a known older picture. Without a background the invalid area must keep
        // this red, and outside the area both classes must keep it.
        Draw_FillRect(kRed, dc, CRectV(0, 0, 40, 30));  // the picture the area had before
        // Detach gives the handle back to Win_EndDraw, so `dc` no longer holds it when it is
        // destroyed.
        Win_EndDraw(window, dc.Detach());
        const WinRect area{5, 5, 15, 15};
        ASSERT_TRUE(Win_Invalidate(window, &area));
        // Sends the paint message by hand, so the result can be read at once without waiting for a
        // tick.
        WinMsg_Dispatch(PostedMessage{window, kMsgPaint, 0, 0});
        // One erase message for either class: the class without a background is asked too, and its
        // pixels simply stay.
        EXPECT_EQ(plain.erases, 1);
        const bool brushed = std::string(name) == "erase test green";
        EXPECT_EQ(Win_GetPixel(window, 5, 5), Argb(brushed ? kGreen : kRed));
        // Right and bottom edges are exclusive: with an area of 5 to 15, pixel 14 is inside it and
        // pixel 15 is not.
        EXPECT_EQ(Win_GetPixel(window, 14, 14), Argb(brushed ? kGreen : kRed));
        EXPECT_EQ(Win_GetPixel(window, 15, 15), Argb(kRed)) << "only the invalid area";
        // The window goes before `plain`, the procedure it was created with, leaves scope, and
        // before its class is unregistered.
        Win_Destroy(window);
    }
    WinClass_Unregister("erase test green");
    WinClass_Unregister("erase test none");
}

#include "platform/window/WinControls.h"

// A native control that hides, moves or goes leaves an area whose picture is older than
// the control: its window has that area to paint again.
TEST_F(HostWindow, AChildControlThatHidesMovesOrGoesUncoversItsArea)
{
    WinControlParams params;
    params.className = "Static";
    params.text = u"label";
    // Visible from the start, so that hiding it later is a real change that uncovers something.
    params.style = kWsVisible;
    params.rect = WinRect{30, 30, 70, 50};
    params.parent = host.window;
    params.controlId = 5;
    const WindowId label = Win_CreateControl(params);
    ASSERT_NE(label, 0u);
    Pump();
    // Reading the invalid area through Win_BeginPaint also validates it, so a second call straight
    // after gives an empty rectangle. Each check therefore sees only what happened since the
    // previous call.
    auto invalid = [&] {
        WinRect r{};
        return Win_BeginPaint(host.window, r) ? r : WinRect{};
    };
    auto same = [](const WinRect& a, const WinRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    invalid();  // what showing the window left
    EXPECT_TRUE(same(invalid(), WinRect{})) << "nothing is invalid to begin with";

    Win_Show(label, false);
    EXPECT_TRUE(same(invalid(), WinRect{30, 30, 70, 50})) << "hidden";
    Win_Show(label, true);
    // Discards what showing the label again made invalid, so the next check reports the move
    // alone.
    invalid();
    // The area reported is the old place only. The new one, 100 to 140, is covered by the control
    // itself.
    ASSERT_TRUE(Win_SetWindowRect(label, WinRect{100, 30, 140, 50}));
    EXPECT_TRUE(same(invalid(), WinRect{30, 30, 70, 50})) << "moved: its old place";
    ASSERT_TRUE(Win_SetWindowRect(label, WinRect{100, 30, 140, 50}));
    EXPECT_TRUE(same(invalid(), WinRect{})) << "placed where it is: nothing";
    Win_Destroy(label);
    EXPECT_TRUE(same(invalid(), WinRect{100, 30, 140, 50})) << "destroyed";
}

// A process that exits with the layer up never takes Qt down, so the tables fontconfig
// loaded for the layer's font warm-up are still held at exit; nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// main returning with the layer still up (a benchmark's failed check): static objects
// are destroyed after Qt's own, yet the process ends with main's code, no crash.
TEST(WindowLayerExit, AnEarlyReturnFromMainEndsWithItsCode)
{
    // In this style the child runs the test binary afresh up to the death test, so it does not
    // inherit a fork of a process in which Qt is already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child. std::exit destroys static objects but unwinds no locals, so
    // the window and its procedure are still there when the statics go. The empty pattern accepts
    // any error output; only the exit code counts.
    EXPECT_EXIT(
        {
            struct Plain : WinProcedure {
                intptr_t WindowProc(WindowId, uint32_t, uintptr_t, intptr_t) override { return 0; }
            } procedure;
            const WindowId window = Win_Create(&procedure, WinRect{0, 0, 200, 100});
            Win_SetCaption(window, "early");
            Win_Show(window, true);
            Pump();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}
