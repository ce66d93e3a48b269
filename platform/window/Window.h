// Host windows: top-level windows named by ids, each handing its messages to a window
// procedure of ours, and the UI thread's queue of posted messages that window input
// and Post_Message (WindowPost.h, any thread) fill. Everything else is UI thread only.
// Input (mouse, wheel, keys, characters, mouse leave) and the window system's commands
// (close, minimise, restore: kMsgSysCommand) are queued in the order they arrive; size,
// focus and activation changes are sent to the procedure at once. A resize by the user
// is offered first as kMsgSizing, whose rect the procedure may change.
#pragma once

#include <cstdint>

#include "platform/draw/DrawCursor.h"
#include "platform/draw/DrawTypes.h"
#include "platform/post/WindowPost.h"

namespace velmor {

// Right and bottom are exclusive.
struct WinRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct WinPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class WinProcedure {
public:
    virtual intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

protected:
    ~WinProcedure() = default;
};

// Module init: makes the widget application unless one runs, reads the displays and
// becomes the sink of posted messages. False when an application without widgets runs.
bool WinSys_Start();
// Destroys the windows left, stops taking posts and ends the application Start made.
void WinSys_Stop();

// A hidden window whose client area covers clientRect (screen coordinates). 0 when the
// layer is not started or there is no procedure.
WindowId Win_Create(WinProcedure* procedure, const WinRect& clientRect);
// A class without a background: its windows paint every invalid pixel themselves.
inline constexpr uint32_t kWinNoBackground = 0xFFFFFFFF;
// Window classes: a name, its class styles and its background colour (0x00BBGGRR), with
// which the layer erases an invalid area before the window paints it. False for an empty
// or taken name.
bool WinClass_Register(const char* name, uint32_t classStyle, DrawColour background = kWinNoBackground);
bool WinClass_Unregister(const char* name);
bool WinClass_IsRegistered(const char* name);

struct WinCreateParams {
    const char* className = "";  // a registered class
    const char* caption = "";
    uint32_t style = 0;    // kWs* (WinStyle.h)
    uint32_t exStyle = 0;  // kWsEx*
    WindowId owner = 0;    // kept by the layer; the window is not clipped to it
    WinRect windowRect;    // outer rect in screen coordinates, frame and caption included
};
// A hidden window of a registered class; its client area is the outer rect less the
// frame on every side and the caption. 0 for an unknown class or owner.
WindowId Win_CreateEx(WinProcedure* procedure, const WinCreateParams& params);
// Outer rect (screen) and client rect (0, 0, width, height); false when unknown.
bool Win_GetWindowRect(WindowId window, WinRect& rect);
bool Win_GetClientRect(WindowId window, WinRect& rect);
// The outer rect the window has, or gets back, in its normal state (neither maximised
// nor minimised); it follows the window at once when it is restored.
bool Win_GetNormalRect(WindowId window, WinRect& rect);
// Moves and sizes by the outer rect.
bool Win_SetWindowRect(WindowId window, const WinRect& rect);
WindowId Win_GetOwner(WindowId window);
uint32_t Win_GetStyle(WindowId window);
// A top-level window that is neither a popup nor has a caption or sizing frame left is
// frameless; its client area then fills its outer rect.
bool Win_SetStyle(WindowId window, uint32_t style);
uint32_t Win_GetExStyle(WindowId window);
bool Win_SetExStyle(WindowId window, uint32_t exStyle);
bool Win_SetCaption(WindowId window, const char* caption);
// A disabled window gets no mouse or key input.
bool Win_Enable(WindowId window, bool enable);
bool Win_IsEnabled(WindowId window);
bool Win_IsVisible(WindowId window);
bool Win_IsMinimized(WindowId window);
bool Win_IsMaximized(WindowId window);
// Shows without taking the focus from the active window.
bool Win_ShowNoActivate(WindowId window);
bool Win_Raise(WindowId window);
// Puts window directly behind after in z-order.
bool Win_StackBehind(WindowId window, WindowId after);
// What a procedure answers for a message it leaves: kMsgClose destroys the window;
// kMsgEraseBkgnd, inside Win_BeginPaint, fills the area with the class background and
// answers 1 (0 without a background);
// kMsgSysCommand closes (kMsgClose, unless the close item is greyed), minimises or
// restores; kMsgNcActivate shows the caption active or not and answers 1; kMsgSetIcon
// takes the small icon's pixels; the rest answers 0.
intptr_t Win_DefWindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The active top-level window of the layer, or 0. When the activation moves, the window
// losing it gets kMsgNcActivate (0) before the one taking it gets kMsgNcActivate (1).
WindowId Win_GetActive();
// Whether the caption shows as active: what the last kMsgNcActivate that reached the
// default handling said.
bool Win_IsCaptionActive(WindowId window);
// The close item of the window menu: greyed, the caption has no close button and the
// window system's close is refused.
bool Win_EnableCloseItem(WindowId window, bool enable);
// Out of minimised or maximised, without a kMsgSysCommand.
bool Win_Restore(WindowId window);

// A timer posting kMsgTimer with the id every period, at most one pending at a time.
bool Win_SetTimer(WindowId window, uintptr_t id, uint32_t periodMs);
bool Win_KillTimer(WindowId window, uintptr_t id);

// Drops the window's queued messages; later posts to its id fail. False when unknown.
bool Win_Destroy(WindowId window);
bool Win_Show(WindowId window, bool show);
// Shows the window maximised (out of minimised).
bool Win_ShowMaximized(WindowId window);
// Maximised (out of minimised) or back to the normal rect, shown or hidden as it is: a
// hidden window shows so when shown. False for an unknown or child window.
bool Win_SetMaximized(WindowId window, bool maximized);
// Moves and sizes the client area (screen coordinates).
bool Win_Move(WindowId window, const WinRect& clientRect);
bool Win_ClientToScreen(WindowId window, WinPoint& point);
bool Win_ScreenToClient(WindowId window, WinPoint& point);

// Puts a procedure in place of the window's own and returns the one it replaced (null
// for an unknown window or a null procedure, which change nothing). The new one passes
// what it leaves to the old, and puts the old back when done.
WinProcedure* Win_SetProcedure(WindowId window, WinProcedure* procedure);

// Calls the window's procedure now; 0 for an unknown window.
intptr_t Win_SendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The next message: Qt first delivers what is pending (which queues input), then the
// oldest queued message is taken (left in place unless remove); with none queued, a
// kMsgPaint for a shown window with an invalid area. False when there is nothing.
bool WinMsg_Peek(PostedMessage& message, bool remove);
// The oldest queued message of the window or of one of its child controls, skipping
// those of other windows (which stay queued in order), else the window's kMsgPaint; Qt
// delivers what is pending first. False when there is none.
bool WinMsg_PeekFor(WindowId window, PostedMessage& message, bool remove);
// Waits for the next message (Qt handles events meanwhile; a post wakes it) and
// removes it: 1 for a message, 0 for kMsgQuit, -1 when the layer is not started.
int WinMsg_Get(PostedMessage& message);
// Waits until Qt handled events or a post woke the thread: true when a message or a quit
// is then waiting for WinMsg_Get, false when the events queued nothing (an activation
// moved, say). True at once when one waits already.
bool WinMsg_Wait();
// Queues kMsgQuit for the loop that gets messages.
void WinMsg_PostQuit(int exitCode);
// Hands the message to its window's procedure; one for a window that is gone is
// dropped (0). After a kMsgPaint the window's area is valid, taken or not.
intptr_t WinMsg_Dispatch(const PostedMessage& message);

// The invalid area's bounding rect, which becomes valid; false when none is invalid.
// First the area is erased: kMsgEraseBkgnd goes to the procedure, whose default
// handling fills the area with the class background (and answers 0 for a class without
// one).
bool Win_BeginPaint(WindowId window, WinRect& rect);
// Adds the rect (client coordinates; null: the whole client area) to the invalid area,
// so that a kMsgPaint comes once the queue is empty. False for an unknown window.
bool Win_Invalidate(WindowId window, const WinRect* rect);

// A device drawing on the window's surface, shown when handed back to Win_EndDraw;
// null for an unknown window.
DrawDevice* Win_BeginDraw(WindowId window);
// Only the rect drawn (client coordinates) is repainted; null repaints the window.
void Win_EndDraw(WindowId window, DrawDevice* device, const WinRect* drawn = nullptr);
// From any thread: copies a picture of 32-bit pixels (bytes B, G, R, unused) into the
// window's surface at rect (client coordinates, cut to the surface) and queues the rect's
// repaint to the UI thread. pitch is the step from one picture row to the row below it
// (negative for a picture stored bottom row first, pixels then pointing at its top row);
// null pixels fill the rect opaque black. The copy and the widget's repaint exclude each
// other, so a repaint never shows half of one picture and half of the next. False for an
// unknown window or a rect outside the surface.
bool Win_Present(WindowId window, const WinRect& rect, const uint8_t* pixels, int32_t pitch);

// From any thread: the outer rect (screen) of a top-level window as last placed or moved
// (what Win_GetWindowRect answered then); false for an unknown window or a child.
bool Win_GetSurfaceScreenRect(WindowId window, WinRect& rect);

// A pixel of the surface as 0xAARRGGBB; 0 outside it or for an unknown window.
uint32_t Win_GetPixel(WindowId window, int32_t x, int32_t y);

// Sends kMsgKillFocus to the window losing the focus, then kMsgSetFocus to this one,
// each naming the other; nothing when it has the focus already.
bool Win_SetFocus(WindowId window);
WindowId Win_GetFocus();
// While a window holds the capture, mouse messages arriving at any window of the layer
// go to it, in its client coordinates, and the mouse leaves it only when it lets go.
bool Win_SetCapture(WindowId window);
void Win_ReleaseCapture();
WindowId Win_GetCapture();
// The window receives one kMsgMouseLeave when the mouse next leaves it (at once when
// it has left already).
bool Win_TrackMouseLeave(WindowId window);

// The cursor shown over the window; null for the arrow.
bool Win_SetCursor(WindowId window, const DrawCursor* cursor);
// The cursor last set for the window (null: the arrow, or an unknown window).
const DrawCursor* Win_GetCursor(WindowId window);
// The cursor shown over every window of the layer, above each window's own, until set
// again; null lets each window's own cursor show. Returns the cursor set before (null for
// none). The layer shows a copy; the pointer is kept only to be returned.
const DrawCursor* Win_SetAppCursor(const DrawCursor* cursor);
// Moves the mouse cursor (screen coordinates) and publishes the new position. False when
// the window system refused to move the pointer (Wayland does; X11 and the offscreen
// platform move it).
bool Win_SetCursorPos(int32_t x, int32_t y);
// Hides the pointer over every window of the layer, or shows it again.
void Win_ShowCursor(bool show);
// The window of ours under the screen point (the innermost one); 0 over anything else,
// the window manager's title bars included.
WindowId Win_FromPoint(int32_t x, int32_t y);

// The system's alert sound for a message of that icon kind (kMbIconWarning ...); the
// desktop decides whether it sounds. Win_GetBeepCount counts the calls of this run, for
// windows that must tell that they beeped.
void Win_MessageBeep(uint32_t iconKind);
uint32_t Win_GetBeepCount();

}  // namespace velmor
