// Windows of the program on the offscreen platform: modal and modeless loops, closing,
// creation from templates and fitting into the work area, focus popups, placement.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <memory>
#include <thread>

#include "GrobProbe.h"
#include "TestHostWindow.h"
#include "engine/display/Display.h"
#include "platform/post/EndRequest.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinStyle.h"
#include "toolkit/DlgResParser.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/MenuOwnerDraw.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/Tooltip.h"
#include "toolkit/WndBase.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Lies above kMsgUser, the range for private messages, so no system message can be taken for it.
constexpr uint32_t kMsgTestAction = kMsgUser + 50;

// A window whose answers and reactions the test sets.
class TestWnd : public CWndCore {
public:
    // Kind 1 is the default here, and NativeWnd below passes 0. The client size is set at once
    // because a window without a template takes its size from this field.
    TestWnd(WindowId owner = 0, CPointV position = CPointV(10, 10), int32_t popupStyle = 0, int32_t templateId = 0,
            int32_t kind = 1, int32_t iconId = 0)
        : CWndCore(owner, kind, templateId, position, popupStyle, iconId)
    {
        SetClientSizeField(CPointV(200, 100));
    }
    void SetSize(CPointV size) { SetClientSizeField(size); }
    // The answers decide what Enter and Escape do: true lets the window end, false keeps it open
    // and passes the key on to OnMessage.
    bool OnOK() override { return okAnswer; }
    bool OnCancel() override { return cancelAnswer; }
    void OnEndOk() override { ++endOk; }
    void OnEndCancel() override { ++endCancel; }
    void OnCreate() override
    {
        if (onCreate) onCreate(*this);
    }
    void OnNcActivate(bool active) override { ncActivate.push_back(active); }
    void OnMinimize() override { ++minimized; }
    void OnRestore() override { ++restored; }
    bool OnMove(CPointV) override
    {
        ++moves;
        return false;
    }
    bool OnSize(CPointV size) override
    {
        lastSize = size;
        return false;
    }
    // Key presses are noted but left unhandled. The test message is always claimed, even when no
    // onAction is set.
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kMsgKeyDown) keysSeen.push_back(uint32_t(wParam));
        if (message == kMsgTestAction && onAction) onAction(*this, wParam, lParam);
        return message == kMsgTestAction;
    }

    bool okAnswer = true;
    bool cancelAnswer = true;
    int endOk = 0;
    int endCancel = 0;
    std::vector<uint32_t> keysSeen;
    std::vector<bool> ncActivate;
    int minimized = 0;
    int restored = 0;
    int moves = 0;
    CPointV lastSize;
    std::function<void(TestWnd&)> onCreate;
    std::function<void(TestWnd&, uintptr_t, intptr_t)> onAction;
};

class WndFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
        module = Res_LoadModule(VELMOR_TEST_DIALOGS);
        ASSERT_NE(module, nullptr);
        // Drops what an earlier test may have left in the parser before it is set up again; scale
        // 1 keeps the template sizes exact.
        DlgResParser_Kill();
        DlgResParser_SetScale(1.0f, 1.0f);
        ASSERT_EQ(DlgResParser_Init(module), 1);
        work = Display_GetPrimaryRect();
        ASSERT_GT(work.right - work.left, 200);
    }
    void TearDown() override
    {
        Pump();
        DlgResParser_Kill();
        Res_FreeModule(module);
    }
    ResModule* module = nullptr;
    WinRect work;
};

WinRect RectOf(const CWndCore& w)
{
    WinRect r;
    w.GetWindowRect(r);
    return r;
}

}  // namespace

// Result 1 stands for Enter and 0 for Escape or a close. A refused key leaves the window running
// and reaches it as a normal key, and the posted close then ends it, hence result 0 in both
// refused cases. Whichever way it ends, exactly one of the two end handlers runs.
TEST_F(WndFixture, EscapeAndEnterEndModalWindowsOrGoToTheControl)
{
    struct Case {
        uint32_t key;
        bool answer;
        int32_t result;
        bool keyReachesWindow;
    } cases[] = {
        {kVkEscape, true, 0, false},
        {kVkReturn, true, 1, false},
        {kVkEscape, false, 0, true},
        {kVkReturn, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TestWnd wnd;
        wnd.okAnswer = wnd.cancelAnswer = c.answer;
        wnd.onCreate = [&](TestWnd& w) {
            WinInject_Key(w.GetWindow(), c.key, true, 0);
            // Ends a window that keeps running after the key.
            Post_Message(w.GetWindow(), kMsgClose, 0, 0);
        };
        EXPECT_EQ(wnd.DoModal(), c.result);
        EXPECT_EQ(wnd.GetWindow(), 0u);
        EXPECT_EQ(!wnd.keysSeen.empty(), c.keyReachesWindow);
        EXPECT_EQ(wnd.endOk + wnd.endCancel, 1);
    }
}

// The modal loop serves the modeless window too, so Escape reaches it there. The key is queued
// before the test message, which therefore finds the modeless window already ended while the modal
// one still runs.
TEST_F(WndFixture, ModelessWindowEndsOnEscapeWhileTheModalLoopGoesOn)
{
    TestWnd modeless;
    ASSERT_TRUE(modeless.Create(false));
    TestWnd modal;
    modal.onCreate = [&](TestWnd& w) {
        WinInject_Key(modeless.GetWindow(), kVkEscape, true, 0);
        Post_Message(w.GetWindow(), kMsgTestAction, 0, 0);
    };
    bool modelessGoneFirst = false;
    modal.onAction = [&](TestWnd& w, uintptr_t, intptr_t) {
        modelessGoneFirst = modeless.GetWindow() == 0;
        w.Close(1);
    };
    EXPECT_EQ(modal.DoModal(), 1);
    EXPECT_TRUE(modelessGoneFirst);
    EXPECT_EQ(modeless.GetResult(), 0);
    EXPECT_EQ(modeless.endCancel, 1);
}

// A window may be closed from deep inside its own message handling. The end is put off until the
// outermost message returns, so that handlers further up still have a window. Here depth 0 sends
// depth 1, depth 1 sends the close, and the window still exists when control is back in depth 0.
TEST_F(WndFixture, CloseInsideANestedHandlerWaitsForTheOutermostMessage)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(false));
    bool aliveAfterInner = false;
    wnd.onAction = [&](TestWnd& w, uintptr_t depth, intptr_t) {
        if (depth == 0) {
            Win_SendMessage(w.GetWindow(), kMsgTestAction, 1, 0);
            aliveAfterInner = w.GetWindow() != 0;
        } else {
            Win_SendMessage(w.GetWindow(), kMsgClose, 0, 0);
        }
    };
    Win_SendMessage(wnd.GetWindow(), kMsgTestAction, 0, 0);
    EXPECT_TRUE(aliveAfterInner);
    EXPECT_EQ(wnd.GetWindow(), 0u);

    // The window system's close arrives as the close message.
    TestWnd other;
    ASSERT_TRUE(other.Create(false));
    WindowId window = other.GetWindow();
    ASSERT_TRUE(WinInject_Close(window));
    EXPECT_TRUE(Win_IsVisible(window));
    Pump();
    EXPECT_EQ(other.GetWindow(), 0u);
    EXPECT_EQ(other.endCancel, 1);

    // Ending a window a second time does nothing: the sum of both counters stays 1.
    other.EndWindow(1);
    EXPECT_EQ(other.endOk + other.endCancel, 1);
}

// The order of events is: outer opens and disables its owner, its test message opens inner, Enter
// ends inner with 1, and only then outer closes. The owner must be enabled again afterwards, or
// the user could not return to it.
TEST_F(WndFixture, ModalWindowsDisableTheirOwnerAndNest)
{
    TestWnd owner;
    ASSERT_TRUE(owner.Create(false));
    TestWnd outer(owner.GetWindow());
    TestWnd inner(0);
    bool ownerDisabled = false, innerEnded = false;
    outer.onCreate = [&](TestWnd& w) { Post_Message(w.GetWindow(), kMsgTestAction, 0, 0); };
    outer.onAction = [&](TestWnd& w, uintptr_t, intptr_t) {
        ownerDisabled = !Win_IsEnabled(owner.GetWindow());
        inner.onCreate = [&](TestWnd& i) { WinInject_Key(i.GetWindow(), kVkReturn, true, 0); };
        innerEnded = inner.DoModal() == 1;
        w.Close(1);
    };
    EXPECT_EQ(outer.DoModal(), 1);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(innerEnded);
    EXPECT_TRUE(Win_IsEnabled(owner.GetWindow()));
    owner.EndWindow(0);
}

// The loop sleeps while its queue is empty, so a post from outside its thread has to wake it. If
// it did not, DoModal would not return and the test would hang.
TEST_F(WndFixture, PostFromAnotherThreadWakesTheWaitingLoop)
{
    TestWnd wnd;
    std::thread worker;
    wnd.onCreate = [&](TestWnd& w) {
        WindowId window = w.GetWindow();
        worker = std::thread([window] { Post_Message(window, kMsgTestAction, 0, 0); });
    };
    wnd.onAction = [](TestWnd& w, uintptr_t, intptr_t) { w.Close(1); };
    EXPECT_EQ(wnd.DoModal(), 1);
    worker.join();
}

// A request to end the program (a signal's, from its own thread) ends every modal loop
// as Cancel before it takes another message: the close posted after the request stays
// queued for the main loop, and a modal window opened meanwhile ends at once.
TEST_F(WndFixture, AnEndRequestEndsNestedModalLoopsAsCancelAndLeavesTheCloseQueued)
{
    // Three modal windows take part: inner is opened from a handler of outer and is hit by the
    // request, later is opened from the same handler while the request still stands, and outer
    // ends last, when that handler returns.
    TestWnd main;
    ASSERT_TRUE(main.Create(false));
    int closes = 0;
    main.onAction = [&](TestWnd&, uintptr_t, intptr_t) { ++closes; };
    TestWnd outer(main.GetWindow()), inner(0), later(main.GetWindow());
    std::thread signal;
    int innerResult = -1, laterResult = -1;
    outer.onCreate = [&](TestWnd& w) { Post_Message(w.GetWindow(), kMsgTestAction, 0, 0); };
    outer.onAction = [&](TestWnd&, uintptr_t, intptr_t) {
        inner.onCreate = [&](TestWnd&) {
            const WindowId target = main.GetWindow();
            signal = std::thread([target] {
                // The request is made before the post, so a loop woken by the post already finds
                // the request.
                Post_RequestEnd();
                Post_Message(target, kMsgTestAction, 0, 0);
            });
        };
        innerResult = inner.DoModal();
        laterResult = later.DoModal();
    };
    EXPECT_EQ(outer.DoModal(), 0);
    // After the join the post has surely happened, so closes being 0 below means the message was
    // left in the queue, not that it had yet to arrive.
    signal.join();
    EXPECT_EQ(innerResult, 0);
    EXPECT_EQ(laterResult, 0);
    EXPECT_EQ(inner.endCancel + outer.endCancel + later.endCancel, 3);
    EXPECT_EQ(inner.endOk + outer.endOk + later.endOk, 0);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(Win_IsEnabled(main.GetWindow()));
    // The request stays in force until cleared; left standing, it would also end the modal windows
    // of later tests. Once it is cleared, Pump delivers the one queued message to the main window.
    Post_ClearEndRequest();
    Pump();
    EXPECT_EQ(closes, 1);
    main.EndWindow(0);
}

TEST_F(WndFixture, CreationPlacesAndFitsWindows)
{
    int32_t workW = work.right - work.left, workH = work.bottom - work.top;
    TestWnd owner(0, CPointV(work.left + 30, work.top + 40));
    owner.SetSize(CPointV(300, 200));
    ASSERT_TRUE(owner.Create(false));
    WinRect ownerRect = RectOf(owner);

    // Position (0, 0) asks for centring, on the owner if there is one and otherwise on the work
    // area; other positions are kept as far as the window fits. The window 100 wide placed 50
    // pixels before the right edge, for example, moves left to right - 100. One larger than the
    // work area in both directions gets exactly the work area.
    struct Case {
        const char* name;
        bool withOwner;
        CPointV position;
        CPointV size;
        WinRect expected;
    } cases[] = {
        {"centred on the work area", false, CPointV(0, 0), CPointV(100, 60),
         {work.left + workW / 2 - 50, work.top + workH / 2 - 30, work.left + workW / 2 + 50, work.top + workH / 2 + 30}},
        {"centred on the owner", true, CPointV(0, 0), CPointV(100, 60),
         {ownerRect.left + 150 - 50, ownerRect.top + 100 - 30, ownerRect.left + 150 + 50, ownerRect.top + 100 + 30}},
        {"larger than the work area", false, CPointV(work.left + 5, work.top + 5), CPointV(workW + 100, workH + 50),
         work},
        {"right and bottom edges moved in", false, CPointV(work.right - 50, work.bottom - 20), CPointV(100, 60),
         {work.right - 100, work.bottom - 60, work.right, work.bottom}},
        {"left and top edges moved in", false, CPointV(work.left - 30, work.top - 10), CPointV(100, 60),
         {work.left, work.top, work.left + 100, work.top + 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWnd wnd(c.withOwner ? owner.GetWindow() : 0, c.position);
        wnd.SetSize(c.size);
        ASSERT_TRUE(wnd.Create(false));
        WinRect r = RectOf(wnd);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        EXPECT_EQ(Wnd_GetSize(wnd.GetWindow()).x, r.right - r.left);
        wnd.EndWindow(0);
    }

    // Size, style and caption come from the template; a missing template makes nothing.
    CWndBase panel(0, 501, CPointV(work.left + 1, work.top + 1), 0, 0);
    ASSERT_TRUE(panel.Create(false));
    CPointV tree = DlgRes_GetTreeSize(DlgRes_FindTemplate(501));
    uint32_t style = Win_GetStyle(panel.GetWindow());
    ASSERT_EQ(style & kWsCaption, kWsCaption);  // the caption statement gives a framed caption
    EXPECT_TRUE(style & kWsPopup);
    // One frame width and half a frame height are added, as the program always did;
    // the client is what is left inside both frames and the caption.
    EXPECT_EQ(Wnd_GetSize(panel.GetWindow()).x, tree.x + kSmCxFrame);
    EXPECT_EQ(Wnd_GetSize(panel.GetWindow()).y, tree.y + kSmCyCaption + kSmCyFrame / 2);
    EXPECT_EQ(panel.GetRoot().GetRect().Width(), tree.x - kSmCxFrame);
    WinRect client;
    ASSERT_TRUE(panel.GetClientRect(client));
    // tree.y + caption + half a frame, less the caption and two frames, leaves tree.y minus one
    // and a half frames.
    EXPECT_EQ(client.bottom, tree.y - kSmCyFrame / 2 - kSmCyFrame);
    panel.EndWindow(0);

    TestWnd missing(0, CPointV(10, 10), 0, 999);
    EXPECT_FALSE(missing.Create(false));
    EXPECT_EQ(missing.GetWindow(), 0u);
    EXPECT_EQ(missing.DoModal(), 0);
    owner.EndWindow(0);
}

// A popup of style 2 lives as long as the focus is on it or on a window it owns. Moving to child
// keeps it, moving to the unrelated window ends it as Cancel.
TEST_F(WndFixture, FocusPopupEndsWhenTheFocusLeavesForAnotherWindow)
{
    TestWnd other;
    ASSERT_TRUE(other.Create(false));
    TestWnd popup(0, CPointV(20, 20), 2);
    ASSERT_TRUE(popup.Create(false));
    TestWnd child(popup.GetWindow(), CPointV(5, 5));
    ASSERT_TRUE(child.Create(false));

    Win_SetFocus(popup.GetWindow());
    Win_SetFocus(child.GetWindow());
    EXPECT_NE(popup.GetWindow(), 0u);
    Win_SetFocus(popup.GetWindow());
    Win_SetFocus(other.GetWindow());
    EXPECT_EQ(popup.GetWindow(), 0u);
    EXPECT_EQ(popup.endCancel, 1);
    child.EndWindow(0);
    other.EndWindow(0);
}

// Cascade moves a window off others whose top-left corner lies within 5 pixels of its own on both
// axes, 15 right and 15 down each time. A window that would cross the right edge goes back to x 0
// and keeps its step in y; at the bottom edge it goes back to y 0 and keeps its step in x. In the
// case of three others it goes 10, 25, 40, 55 and so makes three moves.
TEST_F(WndFixture, CascadeStepsWrapsAndStopsAtItsVisitLimit)
{
    const int32_t W = work.right - work.left, H = work.bottom - work.top;
    struct Case {
        const char* name;
        std::vector<CPointV> others;  // top-left corners, from the work area's
        CPointV start;
        CPointV size;
        CPointV expected;
        int moves;
    };
    // Thirteen windows down the left edge, 15 pixels apart, and a window of the work
    // area's width that wraps to the top after the thirteenth: the scan never runs out
    // of matches. Each turn through the thirteen takes 1 + 2 + ... + 13 = 91 visits, so
    // 1001 visits make eleven turns and leave the window where it started; a 1000th or
    // 1002nd last visit would leave it 15 pixels above or below.
    std::vector<CPointV> column;
    // With a height of H - 190 the window at y 180 ends at H - 10 and still fits, while at 195 it
    // would end at H + 5 and wraps to 0. Its full width makes each step to x 15 wrap back to 0, so
    // only y changes.
    for (int32_t k = 0; k < 13; ++k) column.push_back(CPointV(0, 15 * k));
    const Case cases[] = {
        {"steps 15 right and down", {{10, 10}}, {10, 10}, {100, 60}, {25, 25}, 1},
        {"a corner 5 pixels away counts", {{15, 15}}, {10, 10}, {100, 60}, {25, 25}, 1},
        {"a corner 6 pixels away does not", {{16, 10}}, {10, 10}, {100, 60}, {10, 10}, 0},
        {"the scan starts over after each step", {{40, 40}, {25, 25}, {10, 10}}, {10, 10}, {100, 60}, {55, 55}, 3},
        {"wraps at the right edge", {{W - 100, 10}}, {W - 100, 10}, {100, 60}, {0, 25}, 1},
        {"wraps at the bottom edge", {{10, H - 60}}, {10, H - 60}, {100, 60}, {25, 0}, 1},
        {"stops at the 1002nd visit", column, {0, 0}, {W, H - 190}, {0, 0}, 11 * 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<TestWnd>> others;
        for (CPointV at : c.others) {
            others.push_back(std::make_unique<TestWnd>(0, CPointV(work.left + at.x, work.top + at.y)));
            others.back()->SetSize(CPointV(50, 30));
            ASSERT_TRUE(others.back()->Create(false));
            // The corner is set again because creation may place the window elsewhere: (0, 0), for
            // one, means centred.
            others.back()->SetPosition(work.left + at.x, work.top + at.y);
        }
        TestWnd wnd(0, CPointV(work.left + c.start.x, work.top + c.start.y));
        wnd.SetSize(c.size);
        ASSERT_TRUE(wnd.Create(false));
        wnd.SetPosition(work.left + c.start.x, work.top + c.start.y);
        ASSERT_EQ(RectOf(wnd).left, work.left + c.start.x);
        ASSERT_EQ(RectOf(wnd).top, work.top + c.start.y);
        // Creation and placement may have moved the window already; only the moves of Cascade are
        // to count.
        wnd.moves = 0;
        wnd.Cascade();
        EXPECT_EQ(wnd.moves, c.moves);
        EXPECT_EQ(RectOf(wnd).left, work.left + c.expected.x);
        EXPECT_EQ(RectOf(wnd).top, work.top + c.expected.y);
        EXPECT_EQ(RectOf(wnd).right - RectOf(wnd).left, c.size.x);
        wnd.EndWindow(0);
        for (auto& o : others) o->EndWindow(0);
        Pump();
    }
}

// The record has the layout of the Windows WINDOWPLACEMENT: length at 0, flags at 4, show command
// at 8, two points from 12 and the normal rectangle from 28, 44 bytes in all. Byte 8 is thus the
// show command and not the flags, though both are 2 here.
TEST_F(WndFixture, PlacementRecordRoundTripsByteForByte)
{
    WndPlacement p;
    p.flags = 2;
    p.showCmd = kShowMinimized;
    p.minX = -1;
    p.maxY = -32000;
    p.normal = WinRect{-5, 10, 800, 0x7FFFFFFF};
    uint8_t bytes[kWndPlacementSize];
    WndPlacement_Write(p, bytes);
    EXPECT_EQ(bytes[0], 44);
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(bytes[28], 0xFB);  // normal.left, little-endian two's complement
    WndPlacement back = WndPlacement_Read(bytes);
    uint8_t again[kWndPlacementSize];
    WndPlacement_Write(back, again);
    EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);
    EXPECT_EQ(back.normal.right, 800);
    EXPECT_EQ(back.maxY, -32000);
}

// A rectangle that lies on a display and is no larger than it is kept, even if partly outside.
// Otherwise the size is first cut to the area and the rectangle is then shifted by the least
// amount that brings it inside: {3000, 200, 3400, 500} keeps its size of 400 × 300 and its top,
// and its right edge moves to 1920. The area is that of its own display, or the work area when no
// display was found for it.
TEST(WndPlacementFit, ARectangleOffEveryDisplayOrLargerThanItsDisplayMovesOntoIt)
{
    const WinRect work{0, 0, 1920, 1040};
    const WinRect none{-1, -1, -1, -1};
    const WinRect second{1920, 0, 3200, 1024};
    const struct {
        WinRect stored;
        WinRect display;
        WinRect expected;
    } kCases[] = {
        {{100, 100, 500, 400}, work, {100, 100, 500, 400}},
        {{1800, 900, 2300, 1200}, work, {1800, 900, 2300, 1200}},  // partly off its display: kept
        {{3000, 200, 3400, 500}, none, {1520, 200, 1920, 500}},    // right of every display
        {{-900, -700, -500, -400}, none, {0, 0, 400, 300}},        // above and left
        {{5000, 5000, 8000, 7000}, none, {0, 0, 1920, 1040}},      // larger than the area
        {{2000, 10, 2600, 4000}, second, {2000, 0, 2600, 1024}},   // taller than its display
        // A damaged record spanning the field's whole range: no arithmetic may overflow.
        {{INT32_MIN, -1717986816, INT32_MAX, 429496832}, work, {0, 0, 1920, 1040}},
    };
    for (const auto& c : kCases) {
        const WinRect r = WndPlacement_FitOnScreen(c.stored, c.display, work);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    // No work area known: nothing to move it to, and only the size is bounded.
    EXPECT_EQ(WndPlacement_FitOnScreen(WinRect{3000, 0, 3100, 50}, none, none).left, 3000);
    const WinRect huge = WndPlacement_FitOnScreen(WinRect{0, 0, INT32_MAX, INT32_MAX}, none, none);
    EXPECT_EQ(huge.right, 16384);
    EXPECT_EQ(huge.bottom, 16384);
}

// The kill comes from inside a handler of busy, which runs inside a handler of modal. idle has no
// message in progress and ends at once; busy and modal end when their handlers return, modal with
// 0.
TEST_F(WndFixture, KillEndsIdleWindowsAndDefersTheOthers)
{
    TestWnd idle, busy;
    ASSERT_TRUE(idle.Create(false));
    ASSERT_TRUE(busy.Create(false));
    bool busyAliveInHandler = false;
    busy.onAction = [&](TestWnd& w, uintptr_t, intptr_t) {
        DlgMgr_Kill();
        busyAliveInHandler = w.GetWindow() != 0;
    };
    TestWnd modal;
    bool idleGoneInModal = false;
    modal.onCreate = [&](TestWnd& w) { Post_Message(w.GetWindow(), kMsgTestAction, 0, 0); };
    modal.onAction = [&](TestWnd&, uintptr_t, intptr_t) {
        Win_SendMessage(busy.GetWindow(), kMsgTestAction, 0, 0);
        idleGoneInModal = idle.GetWindow() == 0;
    };
    EXPECT_EQ(modal.DoModal(), 0);
    EXPECT_TRUE(busyAliveInHandler);
    EXPECT_TRUE(idleGoneInModal);
    EXPECT_EQ(busy.GetWindow(), 0u);
}

TEST_F(WndFixture, OneChangedObjectRepaintsOnlyItsRect)
{
    TestClock clock;
    ProbeLog log;
    CWndBase wnd(0, 0, CPointV(work.left, work.top), 0, 0);
    wnd.CWndBaseKind(0, CRectV(work.left, work.top, work.left + 400, work.top + 300), 0);
    ASSERT_TRUE(wnd.Create(false));
    Probe small(&wnd.GetRoot(), "small", log, false);
    small.SetPlacement(CRectV(100, 80, 140, 120));
    clock.Step(5);
    WinRect painted;
    // Takes away the painting from creation, so the next call reports only what the change below
    // caused. The result is ignored, since only the emptied record matters.
    WinInject_TakePainted(wnd.GetWindow(), painted);

    small.InvalidateAll();
    clock.Step(3);
    ASSERT_TRUE(WinInject_TakePainted(wnd.GetWindow(), painted));
    // Exactly the placement of small in the client area; repainting the whole 400 × 300 window
    // would report a rectangle starting at 0, 0.
    EXPECT_EQ(painted.left, 100);
    EXPECT_EQ(painted.top, 80);
    EXPECT_EQ(painted.right, 140);
    EXPECT_EQ(painted.bottom, 120);
    wnd.EndWindow(0);
}

namespace {

// An object that offers a tooltip text to the mouse moving over it.
class TipGrob : public CGrob {
public:
    TipGrob(CGrob* parent, const char16_t* tip, bool atOnce) : CGrob(parent, false), m_tip(tip), m_atOnce(atOnce) {}
    // The event serves as the answer as well: the window reads the text and the at-once flag from
    // it after the call.
    void OnMouseMove(CGrobMouseEvent& e) override
    {
        e.tooltipText = m_tip;
        e.tooltipAtOnce = m_atOnce ? 1 : 0;
    }

private:
    CStr m_tip;
    bool m_atOnce;
};

}  // namespace

// Time is counted only by calls of Tick, so the test needs no clock. A tip appears on the 10th
// tick after its text is set and disappears 50 ticks later.
TEST_F(WndFixture, TooltipDelaysCountInTicks)
{
    TestWnd tool;
    ASSERT_TRUE(tool.Create(false));
    CTooltip tip(tool.GetWindow());
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) tip.Tick();
    };

    tip.Update(CStr(u"Alpha"), false, CPointV(5, 5));
    ticks(9);
    EXPECT_FALSE(tip.IsActive());
    // If this update restarted the count, the next single tick would not show the tip. The new
    // position alone is no reason to start over.
    tip.Update(CStr(u"Alpha"), false, CPointV(6, 5));  // the same text keeps counting
    ticks(1);
    EXPECT_TRUE(tip.IsActive());
    EXPECT_TRUE(tip.GetShownText() == CStr(u"Alpha"));
    EXPECT_TRUE(Win_IsVisible(tip.GetWindow()));
    ticks(49);
    EXPECT_TRUE(tip.IsActive());
    ticks(1);
    EXPECT_FALSE(tip.IsActive());
    EXPECT_FALSE(Win_IsVisible(tip.GetWindow()));

    // Another text hides the shown tip and starts over.
    tip.Update(CStr(u"Beta"), false, CPointV(5, 5));
    ticks(10);
    ASSERT_TRUE(tip.IsActive());
    // Set while Beta shows: the tip goes at once, and Gamma needs its own full ten ticks.
    tip.Update(CStr(u"Gamma"), false, CPointV(5, 5));
    EXPECT_FALSE(tip.IsActive());
    ticks(9);
    EXPECT_FALSE(tip.IsActive());
    ticks(1);
    EXPECT_TRUE(tip.GetShownText() == CStr(u"Gamma"));

    // At once, and in immediate mode, the next tick shows it.
    tip.Update(CStr(u"Delta"), true, CPointV(5, 5));
    ticks(1);
    EXPECT_TRUE(tip.GetShownText() == CStr(u"Delta"));
    tip.StartImmediateMode();
    tip.Update(CStr(u"Epsilon"), false, CPointV(5, 5));
    ticks(1);
    EXPECT_TRUE(tip.GetShownText() == CStr(u"Epsilon"));

    // Activating an active tip sends nothing.
    ASSERT_TRUE(tip.IsActive());
    int32_t sent = tip.GetSentCount();
    tip.TrackActivate(true);
    EXPECT_EQ(tip.GetSentCount(), sent);
    tool.EndWindow(0);
}

TEST_F(WndFixture, TreeWindowShowsTheTooltipOfTheObjectUnderTheMouse)
{
    TestClock clock;
    CWndBase wnd(0, 0, CPointV(work.left + 20, work.top + 20), 0, 0);
    wnd.CWndBaseKind(0, CRectV(work.left + 20, work.top + 20, work.left + 420, work.top + 320), 0);
    ASSERT_TRUE(wnd.Create(false));
    TipGrob object(&wnd.GetRoot(), u"Volume", false);
    object.SetPlacement(CRectV(0, 0, 100, 100));
    clock.Step(5);
    CTooltip* tip = wnd.GetTooltip();
    ASSERT_NE(tip, nullptr);

    WinInject_Mouse(wnd.GetWindow(), WinMouseAction::Move, WinMouseButton::None, 30, 40, 0);
    Pump();
    EXPECT_TRUE(tip->GetText() == CStr(u"Volume"));
    // 60 steps of 10 ms cover the ten-tick delay and leave some room.
    clock.Step(5 * 12);
    ASSERT_TRUE(tip->IsActive());
    // The tip shows below the pointer, clear of the cursor, from its first appearance on
    // (screen coordinates: the tip is a top-level window).
    WinRect tipRect;
    ASSERT_TRUE(Win_GetWindowRect(tip->GetWindow(), tipRect));
    WinPoint first{30, 40};
    Win_ClientToScreen(wnd.GetWindow(), first);
    EXPECT_EQ(tipRect.left, first.x);
    EXPECT_GT(tipRect.top, first.y);
    EXPECT_LE(tipRect.top - first.y, 32);
    WinPoint mouse{31, 40};
    Win_ClientToScreen(wnd.GetWindow(), mouse);
    WinInject_Mouse(wnd.GetWindow(), WinMouseAction::Move, WinMouseButton::None, 31, 40, 0);
    Pump();
    ASSERT_TRUE(Win_GetWindowRect(tip->GetWindow(), tipRect));
    EXPECT_EQ(tipRect.left, mouse.x);
    EXPECT_EQ(tipRect.top - first.y, tipRect.top - mouse.y);


    // Leaving the window empties the tip at the next tooltip tick.
    WinInject_Leave(wnd.GetWindow());
    Pump();
    EXPECT_TRUE(tip->GetText().IsEmpty());
    clock.Step(5 * 2);
    EXPECT_FALSE(Win_IsVisible(tip->GetWindow()));
    wnd.EndWindow(0);
}

namespace {

// A window of kind 0, which paints through OnPaint and gets OnTimer calls. As OnPaint returns
// false unless paintRed is set, the same class also shows what the default painting does.
class NativeWnd : public TestWnd {
public:
    NativeWnd() : TestWnd(0, CPointV(40, 40), 0, 0, 0) {}
    bool OnPaint(CDrawDC& dc, const CRectV& rect) override
    {
        ++paints;
        if (!paintRed) return false;
        // Drawing colours have red in the lowest byte, pixels read back have alpha on top and then
        // red, so 0x000000FF comes back as 0xFFFF0000.
        Draw_FillRect(0x000000FF, dc, rect);
        return true;
    }
    void OnTimer() override { ++timers; }
    int paints = 0;
    int timers = 0;
    bool paintRed = false;
};

}  // namespace

TEST_F(WndFixture, NativeWindowsPaintAndTickAndFaultsCloseTheWindow)
{
    for (bool red : {false, true}) {
        NativeWnd wnd;
        wnd.paintRed = red;
        ASSERT_TRUE(wnd.Create(false));
        Pump();
        EXPECT_GE(wnd.paints, 1);
        // Unpainted windows show the face colour.
        EXPECT_EQ(Win_GetPixel(wnd.GetWindow(), 10, 10), red ? 0xFFFF0000u : 0xFFF0F0F0u);
        // Pump stops at an empty queue and would miss a timer not yet due, so this loop gets
        // messages one by one. The limit of 200 keeps it from running for ever among other
        // messages.
        for (int i = 0; i < 200 && wnd.timers == 0; ++i) {
            PostedMessage message;
            if (WinMsg_Get(message) == 1) WinMsg_Dispatch(message);
        }
        EXPECT_GE(wnd.timers, 1);
        wnd.EndWindow(0);
    }

    // An exception in creation shows the fault box and ends the window.
    ScriptedDialogHost host;
    // Takes the message boxes and records them, so that no real box waits for a click. It has to
    // be replaced before host leaves the scope.
    Dialogs_SetHost(&host);
    TestWnd faulty;
    faulty.onCreate = [](TestWnd&) { throw std::runtime_error("broken"); };
    // The exception must not leave Create. Both Create and DoModal run onCreate, so each attempt
    // shows one box, two in all.
    EXPECT_FALSE(faulty.Create(false));
    EXPECT_EQ(faulty.DoModal(), 0);
    Dialogs_SetHost(nullptr);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].caption, "VelmorPC");
    EXPECT_EQ(host.messages[0].style, 0x10u);
    EXPECT_NE(host.messages[0].text.find("The dialog must now close."), std::string::npos);
    EXPECT_EQ(faulty.GetWindow(), 0u);
}

// Keys pass the hook before the window. Answering true uses a key up, so Home is seen by the hook
// alone, while End goes on to the window.
TEST_F(WndFixture, KeyHooksTakeKeysOfTheirWindowFirst)
{
    struct Hook : KeyHookTarget {
        bool TranslateAccelerator(const PostedMessage& message) override
        {
            seen.push_back(uint32_t(message.wParam));
            return message.wParam == kVkHome;
        }
        std::vector<uint32_t> seen;
    } hook;
    TestWnd wnd;
    wnd.onCreate = [&](TestWnd& w) {
        KeyHook_Add(&hook, w.GetWindow());
        WinInject_Key(w.GetWindow(), kVkHome, true, 0);
        WinInject_Key(w.GetWindow(), kVkEnd, true, 0);
        Post_Message(w.GetWindow(), kMsgClose, 0, 0);
    };
    wnd.DoModal();
    // The hook is a local of the test and must be out of the list before it ends.
    KeyHook_Remove(&hook);
    EXPECT_EQ(hook.seen, (std::vector<uint32_t>{kVkHome, kVkEnd}));
    EXPECT_EQ(wnd.keysSeen, std::vector<uint32_t>{kVkEnd});
}


// The window system first tells the owner that its caption goes inactive, which is the false each
// case begins with. For a popup of style 1 or 2 a true follows and lights the caption again; for a
// dialog it stays dark. The last value heard is thus the state of the caption.
TEST_F(WndFixture, ActivationReachesTheCaptionsInTheWindowSystemsOrder)
{
    // A popup of style 1 or 2 keeps its owner's caption active; a dialog does not.
    struct Case {
        int32_t popupStyle;
        std::vector<bool> ownerHears;
    } cases[] = {{0, {false}}, {1, {false, true}}, {2, {false, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popupStyle);
        TestWnd owner(0, CPointV(work.left + 10, work.top + 10));
        ASSERT_TRUE(owner.Create(false));
        ASSERT_TRUE(WinInject_Activate(owner.GetWindow()));
        Pump();
        ASSERT_EQ(Win_GetActive(), owner.GetWindow());
        EXPECT_TRUE(Win_IsCaptionActive(owner.GetWindow()));

        TestWnd popup(owner.GetWindow(), CPointV(20, 20), c.popupStyle);
        // Created hidden, so that the owner's record can be cleared before activation changes
        // hands; the list then holds only what showing and activating the popup caused.
        popup.SetCreateHidden(true);
        ASSERT_TRUE(popup.Create(false));
        owner.ncActivate.clear();
        ASSERT_TRUE(popup.ShowNoMove(true));
        ASSERT_TRUE(WinInject_Activate(popup.GetWindow()));
        Pump();
        EXPECT_EQ(Win_GetActive(), popup.GetWindow());
        EXPECT_EQ(popup.ncActivate, std::vector<bool>{true});
        EXPECT_EQ(owner.ncActivate, c.ownerHears);
        EXPECT_EQ(Win_IsCaptionActive(owner.GetWindow()), c.ownerHears.back());
        EXPECT_TRUE(Win_IsCaptionActive(popup.GetWindow()));

        // Another program takes the activation.
        ASSERT_TRUE(WinInject_Activate(0));
        Pump();
        EXPECT_EQ(Win_GetActive(), 0u);
        EXPECT_EQ(popup.ncActivate, (std::vector<bool>{true, false}));
        EXPECT_FALSE(Win_IsCaptionActive(popup.GetWindow()));
        popup.EndWindow(0);
        owner.EndWindow(0);
        Pump();
    }
}

// A minimise from the window system and one sent as a system command must each reach OnMinimize
// once. The counts go 1, then 2; a 3 would mean that the default handling of the command reported
// it a second time.
TEST_F(WndFixture, MinimiseRestoreAndCloseOfTheWindowSystemArriveAsCommands)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(false));
    Pump();
    ASSERT_TRUE(WinInject_Minimize(wnd.GetWindow(), true));
    Pump();
    EXPECT_TRUE(wnd.IsIconic());
    EXPECT_EQ(wnd.minimized, 1);
    ASSERT_TRUE(WinInject_Minimize(wnd.GetWindow(), false));
    Pump();
    EXPECT_FALSE(wnd.IsIconic());
    EXPECT_EQ(wnd.restored, 1);

    // The program's own command is carried out by the default handling, heard once.
    Win_SendMessage(wnd.GetWindow(), kMsgSysCommand, kScMinimize, 0);
    Pump();
    EXPECT_TRUE(wnd.IsIconic());
    EXPECT_EQ(wnd.minimized, 2);
    Win_SendMessage(wnd.GetWindow(), kMsgSysCommand, kScRestore, 0);
    Pump();
    EXPECT_FALSE(wnd.IsIconic());
    EXPECT_EQ(wnd.restored, 2);

    // A greyed close item refuses the window system's close.
    ASSERT_TRUE(wnd.GreyCloseItem());
    ASSERT_TRUE(WinInject_Close(wnd.GetWindow()));
    Pump();
    EXPECT_NE(wnd.GetWindow(), 0u);
    ASSERT_TRUE(Win_EnableCloseItem(wnd.GetWindow(), true));
    ASSERT_TRUE(WinInject_Close(wnd.GetWindow()));
    Pump();
    EXPECT_EQ(wnd.GetWindow(), 0u);
    EXPECT_EQ(wnd.endCancel, 1);
}

// The edge that is dragged gives way and the opposite one stays put. Dragging the left edge to 100
// would leave 300 - 100 = 200 pixels, so the left edge goes back to 300 - 250 = 50. Were the size
// simply raised to the minimum from the top-left, the window would creep to the right under the
// pointer.
TEST_F(WndFixture, DraggingAnEdgeKeepsTheMinimumTrackSize)
{
    // A 300 × 200 window at (100, 100) with a minimum of 250 × 150, dragged by the user.
    struct Case {
        const char* name;
        WinRect dragged;  // from the window's top-left
        WinRect expected;
    } cases[] = {
        {"right edge", {0, 0, 200, 200}, {0, 0, 250, 200}},
        {"left edge", {100, 0, 300, 200}, {50, 0, 300, 200}},
        {"bottom edge", {0, 0, 300, 100}, {0, 0, 300, 150}},
        {"top edge", {0, 100, 300, 200}, {0, 50, 300, 200}},
        {"top-left corner", {120, 80, 300, 200}, {50, 50, 300, 200}},
        {"bottom-right corner", {0, 0, 100, 120}, {0, 0, 250, 150}},
        {"above the minimum", {0, 0, 400, 260}, {0, 0, 400, 260}},
    };
    const int32_t x0 = work.left + 100, y0 = work.top + 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWnd wnd(0, CPointV(x0, y0));
        wnd.SetSize(CPointV(300, 200));
        wnd.SetMinTrackSize(250, 150);
        ASSERT_TRUE(wnd.Create(false));
        Pump();
        ASSERT_EQ(RectOf(wnd).left, x0);
        ASSERT_TRUE(WinInject_Resize(wnd.GetWindow(), WinRect{x0 + c.dragged.left, y0 + c.dragged.top,
                                                               x0 + c.dragged.right, y0 + c.dragged.bottom}));
        Pump();
        WinRect r = RectOf(wnd);
        EXPECT_EQ(r.left, x0 + c.expected.left);
        EXPECT_EQ(r.top, y0 + c.expected.top);
        EXPECT_EQ(r.right, x0 + c.expected.right);
        EXPECT_EQ(r.bottom, y0 + c.expected.bottom);
        EXPECT_EQ(wnd.lastSize.x, c.expected.right - c.expected.left);
        EXPECT_EQ(wnd.lastSize.y, c.expected.bottom - c.expected.top);
        wnd.EndWindow(0);
    }
}

// The skin is loaded before the windows are created and released after they end. Icon id 0, the
// default, gives no icon, and the query then returns false.
TEST_F(WndFixture, TheCaptionShowsTheSmallIconOfTheIconId)
{
    ResModule* skin = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(skin, nullptr);
    GIDX_Init(skin);
    TestWnd with(0, CPointV(10, 10), 0, 0, 1, 2), without;
    ASSERT_TRUE(with.Create(false));
    ASSERT_TRUE(without.Create(false));
    int32_t w = 0, h = 0;
    ASSERT_TRUE(WinInject_GetIconSize(with.GetWindow(), w, h));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    EXPECT_FALSE(WinInject_GetIconSize(without.GetWindow(), w, h));
    with.EndWindow(0);
    without.EndWindow(0);
    GIDX_Kill();
    Res_FreeModule(skin);
}

TEST_F(WndFixture, APopupMenuTakesTheTooltipAway)
{
    TestClock clock;
    CWndBase wnd(0, 0, CPointV(work.left + 20, work.top + 20), 0, 0);
    wnd.CWndBaseKind(0, CRectV(work.left + 20, work.top + 20, work.left + 320, work.top + 220), 0);
    ASSERT_TRUE(wnd.Create(false));
    // Asks for its tip at once, so ten clock steps are enough here instead of the full delay.
    TipGrob object(&wnd.GetRoot(), u"Pan", true);
    object.SetPlacement(CRectV(0, 0, 100, 100));
    clock.Step(5);
    CTooltip* tip = wnd.GetTooltip();
    WinInject_Mouse(wnd.GetWindow(), WinMouseAction::Move, WinMouseButton::None, 30, 40, 0);
    Pump();
    clock.Step(5 * 2);
    ASSERT_TRUE(tip->IsActive());

    // The window menu leaves it; a popup menu becomes the current one and hides it.
    Win_SendMessage(wnd.GetWindow(), kMsgInitMenuPopup, 41, Msg_PackPoint(0, 1));
    // A 1 in the high word marks the window menu, which neither hides the tip nor becomes the
    // current popup. 41 and 42 only tell the two messages apart; the test creates no menus for
    // them.
    EXPECT_TRUE(tip->GetText() == CStr(u"Pan"));
    EXPECT_NE(Menu_GetCurrentPopup(), 41u);
    Win_SendMessage(wnd.GetWindow(), kMsgInitMenuPopup, 42, 0);
    EXPECT_EQ(Menu_GetCurrentPopup(), 42u);
    EXPECT_TRUE(tip->GetText().IsEmpty());
    clock.Step(5 * 2);
    EXPECT_FALSE(Win_IsVisible(tip->GetWindow()));
    wnd.EndWindow(0);
}
