/*
 * Turns the messages, clock ticks and drags of one window into calls on the object tree below its
 * root. RegisterDropTarget supplies the root and starts ticks and drags; until then, and after
 * Revoke, OnMessage declines everything. Mouse and key messages are unpacked into an event on the
 * stack, which the root routes by the focus, hover and capture kept in its host. Painting is
 * deferred: messages only invalidate, and the clock tick paints. Handlers may destroy the window
 * and this object with it, so code that touches members after such a call first tests a weak copy
 * of m_life.
 */
#include "toolkit/GrobDispatcher.h"

#include "engine/display/Display.h"
#include "foundation/GrowArray.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "toolkit/Grob.h"
#include "toolkit/MenuOwnerDraw.h"
#include "toolkit/Tooltip.h"

namespace velmor {

namespace {

// UI thread only, like the windows whose roots it lists.
CGrowArray<CGrob*>& RegisteredRoots()
{
    // Built on first use, so the order in which static objects are set up does not matter. The
    // list holds plain pointers and owns no root; Revoke takes each one out.
    static CGrowArray<CGrob*> roots;
    return roots;
}

CPointV ToPoint(const WinPoint& p) { return CPointV(p.x, p.y); }

}  // namespace

int32_t GrobRoots_GetCount() { return RegisteredRoots().GetCount(); }

CGrob* GrobRoots_Get(int32_t index)
{
    // An index past the end gives null, so a loop during which a root is revoked gets null instead
    // of reading outside the list.
    CGrowArray<CGrob*>& roots = RegisteredRoots();
    return index >= 0 && index < roots.GetCount() ? roots[index] : nullptr;
}

CGrobDispatcher::CGrobDispatcher(WindowId window) : m_window(window) {}

CGrobDispatcher::~CGrobDispatcher() { Revoke(); }

void CGrobDispatcher::SetTooltip(CTooltip* tooltip)
{
    // The tool area is taken from the present client area at once, since otherwise it would be
    // unset until the next size message. Null detaches the tooltip.
    m_tooltip = tooltip;
    WinRect client;
    if (m_tooltip && Win_GetClientRect(m_window, client))
        m_tooltip->SetToolRect(CRectV(client.left, client.top, client.right, client.bottom));
}

void CGrobDispatcher::RegisterDropTarget(CGrob* root)
{
    // Null returns before Revoke, so it leaves an existing registration standing. For a real root
    // the old one is revoked first: its clock entry would otherwise be overwritten and could no
    // longer be removed.
    if (!root) return;
    Revoke();
    m_root = root;
    Win_RegisterDropTarget(m_window, this);
    m_clockEntry = SysTimer_AddWindow(m_window);
    RegisteredRoots().Add(root);
}

void CGrobDispatcher::Revoke()
{
    // A second call finds no root and does nothing, so the destructor may follow an explicit
    // Revoke. m_root is cleared last because the search below still compares with it.
    if (!m_root) return;
    SysTimer_RemoveWindow(m_clockEntry);
    m_clockEntry = nullptr;
    Win_RegisterDropTarget(m_window, nullptr);
    m_dragData = nullptr;
    CGrowArray<CGrob*>& roots = RegisteredRoots();
    for (int32_t i = 0; i < roots.GetCount(); ++i) {
        if (roots[i] != m_root) continue;
        roots.RemoveAt(i);
        break;
    }
    m_root = nullptr;
}

bool CGrobDispatcher::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!m_root) return false;
    // The host is shared by the whole tree: the focus and hover read here are the ones that the
    // routing in CGrob sets.
    CGrobHost& host = *m_root->GetHost();
    switch (message) {
    case kMsgSize:
        // The low word is the new client width and the high word the height: an lParam of
        // 0x02580320 gives a rectangle of 800 by 600.
        m_root->OnWindowSize(CRectV(0, 0, int32_t(Msg_LowWord(lParam)), int32_t(Msg_HighWord(lParam))));
        if (m_tooltip) m_tooltip->SetToolRect(CRectV(0, 0, int32_t(Msg_LowWord(lParam)), int32_t(Msg_HighWord(lParam))));
        return true;
    case kMsgSetFocus:
        // OnKillFocus clears host.focus, so after a loss of focus there is an object to tell here
        // only if one was chosen in between. The root is marked in either case.
        if (CGrob* focus = host.focus) focus->OnSetFocus();
        m_root->SetFocusWithin(true);
        return true;
    case kMsgKillFocus: OnKillFocus(); return true;
    case kMsgPaint: {
        // Nothing is painted here: the next tick paints what is invalid.
        WinRect r;
        if (Win_BeginPaint(m_window, r)) m_root->Invalidate(CRectV(r.left, r.top, r.right, r.bottom));
        return true;
    }
    case kMsgDisplayChange: {
        {
            // The inner block ends the lock before the broadcast, so the objects' handlers do not
            // run with the display lock taken here.
            CCritLock lock(DisplayLock());
            Display_Enumerate();
        }
        m_root->BroadcastDisplayChange(int32_t(wParam),
                                       CPointV(int32_t(Msg_LowWord(lParam)), int32_t(Msg_HighWord(lParam))));
        return true;
    }
    case kMsgKeyDown:
    case kMsgKeyUp:
    case kMsgChar:
    case kMsgSysKeyDown:
    case kMsgSysKeyUp: OnKeyMessage(message, wParam, lParam); return true;
    // The tree's answer is passed on, so a command that no object around the focus takes, or one
    // sent with no focus object, is reported as not handled.
    case kMsgCommand: return m_root->DispatchCommand(int32_t(Msg_LowWord(wParam)));
    case kMsgMouseMove:
    case kMsgLButtonDown:
    case kMsgLButtonUp:
    case kMsgLButtonDblClk:
    case kMsgRButtonDown:
    case kMsgRButtonUp:
    case kMsgRButtonDblClk:
    case kMsgMButtonDown:
    case kMsgMButtonUp:
    case kMsgMButtonDblClk:
    case kMsgMouseWheel: OnMouseMessage(message, wParam, lParam); return true;
    case kMsgInitMenuPopup:
        // A nonzero high word marks the window's own system menu, which is left to the caller.
        if (Msg_HighWord(uintptr_t(lParam)) != 0) return false;
        if (m_tooltip) m_tooltip->Clear();
        Menu_BeginPopup(MenuHandle(wParam));
        return true;
    case kMsgEnterMenuLoop:
        MenuKeyHook_Install();
        m_root->BroadcastEnterMenuLoop();
        return true;
    case kMsgExitMenuLoop:
        MenuKeyHook_Remove();
        m_root->BroadcastExitMenuLoop();
        return true;
    case kMsgMeasureItem:
        // Zero in wParam means that a menu, not a control, sent the request. The same test guards
        // drawing below, and lParam is checked before it is used as a pointer.
        if (wParam != 0 || lParam == 0) return false;
        return Menu_MeasureItem(*reinterpret_cast<MenuMeasureRequest*>(lParam));
    case kMsgDrawItem:
        if (wParam != 0 || lParam == 0) return false;
        return Menu_DrawItem(*reinterpret_cast<const MenuDrawRequest*>(lParam));
    case kMsgPowerBroadcast: OnPowerBroadcast(wParam); return true;
    case kMsgMouseLeave:
        // The system ends a tracking request when it sends this message, so the flag is cleared
        // and the next move asks for a new one.
        m_trackingLeave = 0;
        if (m_tooltip) m_tooltip->Clear();
        if (CGrob* hover = host.hover) {
            // Cleared before the call, as in DispatchMouse, so that a handler which causes more
            // mouse routing does not get a second leave.
            host.hover = nullptr;
            hover->OnMouseLeave();
        }
        return true;
    case kMsgMenuKey:
    case kMsgMenuKeyF11:
        if (CGrob* focus = host.focus) focus->OnMenuKey();
        return true;
    case kMsgClockTick: OnClockTick(); return true;
    case kMsgEraseBkgnd:
    case kMsgNcMouseMove:
    case kMsgSysChar:
    case kMsgInitMenu:
    case kMsgDeviceChange: return true;
    default: return false;
    }
}

void CGrobDispatcher::OnKillFocus()
{
    CGrobHost& host = *m_root->GetHost();
    if (CGrob* focus = host.focus) {
        // The object is told while it is still host.focus; only then is the host cleared.
        focus->OnKillFocus();
        host.focus = nullptr;
        // Its branch must not go on showing the focus within.
        if (focus != m_root) focus->SetFocusWithin(false);
    }
    m_root->SetFocusWithin(false);
    // Once the focus is gone, key releases go to another window. A Shift let go there would
    // otherwise still count as held when the focus returns.
    m_shiftDown = 0;
    m_controlDown = 0;
}

void CGrobDispatcher::OnPowerBroadcast(uintptr_t event)
{
    if (Log_IsOn()) Log_Write(1, "CWndBase::OnPowerStateChange", __LINE__, u"WM_POWERBROADCAST");
    // Only the two resume events reach the tree; other power events are at most logged.
    if (event != kPowerResumeSuspend && event != kPowerResumeCritical) return;
    if (Log_IsOn())
        Log_Write(1, "CWndBase::OnPowerStateChange", __LINE__,
                  event == kPowerResumeSuspend ? u"PBT_APMRESUMESUSPEND" : u"PBT_APMRESUMECRITICAL");
    m_root->BroadcastPowerResume();
}

// ---- mouse ----

void CGrobDispatcher::OnMouseMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    CGrobMouseEvent event;
    // These fields keep the masked bit itself rather than 1, so test them against zero.
    event.shift = int32_t(wParam & kKeyStateShift);
    event.control = int32_t(wParam & kKeyStateControl);
    event.left = int32_t(wParam & kKeyStateLButton);
    event.middle = int32_t(wParam & kKeyStateMButton);
    event.right = int32_t(wParam & kKeyStateRButton);
    // Signed, because the wheel turns both ways: a high word of 0xFF88 gives -120.
    event.wheelDelta = Msg_HighSigned(wParam);
    // A wheel message carries a screen point, the others a client point.
    WinPoint client{Msg_LowSigned(uintptr_t(lParam)), Msg_HighSigned(uintptr_t(lParam))};
    // Both points start as the message's own, and just the one in the other space is converted.
    // Coordinates are signed, as a captured mouse can be left of or above the client area: a word
    // of 0xFFFF is -1.
    WinPoint screen = client;
    if (message == kMsgMouseWheel) Win_ScreenToClient(m_window, client);
    else Win_ClientToScreen(m_window, screen);
    event.clientPoint = ToPoint(client);
    event.screenPoint = ToPoint(screen);
    event.time = SysTimer_GetSeconds();
    event.message = message;
    event.wParam = wParam;
    event.lParam = lParam;
    // A clock tick brings no button state, so the tick keeps that of the latest mouse message.
    m_tick.SetButtons(event.left, event.middle, event.right);

    // The window takes the keyboard focus before the event is routed. The focus message this
    // causes is handled inside the call, so the root is already marked when routing then moves the
    // focus to the object under the mouse.
    switch (message) {
    case kMsgLButtonDown:
    case kMsgLButtonDblClk:
    case kMsgRButtonDown:
    case kMsgRButtonDblClk:
    case kMsgMButtonDown:
    case kMsgMButtonDblClk: Win_SetFocus(m_window); break;
    case kMsgMouseMove:
        // Started before the move is handled: a handler may destroy the window.
        if (!m_trackingLeave) m_trackingLeave = Win_TrackMouseLeave(m_window) ? 1 : 0;
        break;
    default: break;
    }

    switch (message) {
    case kMsgLButtonDown: m_root->DispatchLButtonDown(event); break;
    case kMsgLButtonUp: m_root->DispatchLButtonUp(event); break;
    case kMsgLButtonDblClk: m_root->DispatchLButtonDblClk(event); break;
    case kMsgRButtonDown: m_root->DispatchRButtonDown(event); break;
    case kMsgRButtonUp: m_root->DispatchRButtonUp(event); break;
    case kMsgRButtonDblClk: m_root->DispatchRButtonDblClk(event); break;
    case kMsgMButtonDown: m_root->DispatchMButtonDown(event); break;
    case kMsgMButtonUp: m_root->DispatchMButtonUp(event); break;
    case kMsgMButtonDblClk: m_root->DispatchMButtonDblClk(event); break;
    case kMsgMouseMove: {
        // A move handler may destroy the window and with it the tooltip.
        std::weak_ptr<int> alive = m_life;
        m_root->DispatchMouseMove(event);
        // Handlers write the tooltip text into the event, so the update must follow the dispatch.
        // The life test comes first in the condition because m_tooltip is itself a member that may
        // be gone.
        if (!alive.expired() && m_tooltip)
            m_tooltip->Update(event.tooltipText, event.tooltipAtOnce != 0, event.clientPoint);
        break;
    }
    case kMsgMouseWheel: m_root->DispatchMouseWheel(event); break;
    default: break;
    }
}

// ---- keys ----

void CGrobDispatcher::OnKeyMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const int32_t key = int32_t(wParam);
    if (message == kMsgKeyDown || message == kMsgKeyUp) {
        int32_t down = message == kMsgKeyDown ? 1 : 0;
        // Updated before the event is filled, so pressing Shift arrives with shift set and
        // releasing it arrives with shift clear.
        if (uint32_t(key) == kVkShift) m_shiftDown = down;
        if (uint32_t(key) == kVkControl) m_controlDown = down;
    }

    CGrobKeyEvent event;
    event.key = key;
    event.repeatCount = int32_t(Msg_LowWord(uintptr_t(lParam)));
    event.alt = (lParam & kKeyContextAlt) ? 1 : 0;
    event.shift = m_shiftDown;
    event.control = m_controlDown;
    // Characters travel through OnKeyDown too. This flag tells handlers that key holds a character
    // code, not a key code.
    event.character = message == kMsgChar ? 1 : 0;
    // 1 means the key was already down, as in auto-repeat. For other messages the event's default
    // stays.
    if (message == kMsgKeyDown || message == kMsgChar) event.previousState = (lParam & kKeyPreviousDown) ? 1 : 0;
    event.message = message;
    event.wParam = wParam;
    event.lParam = lParam;

    const bool alt = event.alt != 0, control = m_controlDown != 0, shift = m_shiftDown != 0;
    // A key handler may close the window and with it this dispatcher.
    const WindowId window = m_window;
    std::weak_ptr<int> alive = m_life;
    switch (message) {
    case kMsgKeyDown:
        // The filter sees the key before the tree, and a key it takes goes no further. Characters
        // skip the filter.
        if (KeyFilter(alt, control, shift, true, key)) return;
        m_root->DispatchKeyDown(event);
        // The event is on the stack and the window id was copied, so both can be read even if the
        // handler destroyed this object. The requested point is in client coordinates and is
        // converted for the cursor.
        if (event.moveCursor) {
            if (!alive.expired() && m_tooltip) m_tooltip->StartImmediateMode();
            WinPoint point{event.cursorPoint.x, event.cursorPoint.y};
            if (Win_ClientToScreen(window, point)) Win_SetCursorPos(point.x, point.y);
        }
        return;
    case kMsgChar: m_root->DispatchKeyDown(event); return;
    case kMsgSysKeyDown: {
        // Each system key press overwrites the flag. Alt alone, if not taken, leaves 0; a
        // following Alt combination that is taken sets 1, and the release of Alt then reaches
        // neither filter nor tree.
        bool taken = KeyFilter(alt, control, shift, true, key) || m_root->DispatchKeyDown(event);
        if (!alive.expired()) m_altConsumed = taken ? 1 : 0;
        return;
    }
    // Both kinds of release land here, as the other three messages have their own cases.
    default:
        // The Alt release that ends a handled Alt combination is swallowed once.
        if (m_altConsumed && uint32_t(key) == kVkMenu) {
            m_altConsumed = 0;
            return;
        }
        if (KeyFilter(alt, control, shift, false, key)) return;
        m_root->DispatchKeyUp(event);
        return;
    }
}

// ---- the tick ----

void CGrobDispatcher::OnClockTick()
{
    int32_t x, y;
    double seconds;
    SysTimer_GetSample(x, y, seconds);
    WinPoint client{x, y};
    Win_ScreenToClient(m_window, client);
    // Must precede HasFired below, which asks about this advance. The sample is a screen point, so
    // the tick is given both that and the client point.
    m_tick.Advance(seconds, CPointV(x, y), ToPoint(client));

    std::weak_ptr<int> alive = m_life;
    // Painting runs on every tick, object ticks only when kTickDiv5 has fired. What an object
    // invalidates in its Tick is therefore painted at a later clock tick.
    m_root->PaintWindow();
    if (m_tick.HasFired(kTickDiv5)) {
        m_root->Tick(m_tick);
        if (!alive.expired() && m_tooltip) m_tooltip->Tick();
    }
    // Rearmed only now, so a slow pass never has more than one tick waiting.
    if (!alive.expired()) SysTimer_RearmWindow(m_clockEntry);
}

// ---- drag and drop ----

uint32_t CGrobDispatcher::DispatchDrag(const WinDragData* data, uint32_t keyState, const WinPoint& point, bool drop)
{
    // Callers check m_root first. Hovering and dropping take the same path and differ only in
    // event.drop, so an object's OnDragOver serves both.
    CGrobDragEvent event;
    event.shift = int32_t(keyState & kKeyStateShift);
    event.control = int32_t(keyState & kKeyStateControl);
    event.alt = int32_t(keyState & kKeyStateAlt);
    event.left = int32_t(keyState & kKeyStateLButton);
    event.right = int32_t(keyState & kKeyStateRButton);
    WinPoint client = point;
    Win_ScreenToClient(m_window, client);
    event.clientPoint = ToPoint(client);
    event.data = data;
    event.drop = drop ? 1 : 0;
    // No accepting object means no effect. With one, passOn picks the answer: still set gives
    // move, clear gives copy.
    if (!m_root->DispatchDrag(event)) return kDropEffectNone;
    return event.passOn ? kDropEffectMove : kDropEffectCopy;
}

uint32_t CGrobDispatcher::DragEnter(const WinDragData* data, uint32_t keyState, const WinPoint& point)
{
    if (!m_root || !data) return kDropEffectNone;
    // Kept because DragOver brings no data of its own. DragLeave and Drop clear it, after which a
    // DragOver answers with no effect.
    m_dragData = data;
    return DispatchDrag(data, keyState, point, false);
}

uint32_t CGrobDispatcher::DragOver(uint32_t keyState, const WinPoint& point)
{
    if (!m_root || !m_dragData) return kDropEffectNone;
    return DispatchDrag(m_dragData, keyState, point, false);
}

void CGrobDispatcher::DragLeave() { m_dragData = nullptr; }

uint32_t CGrobDispatcher::Drop(const WinDragData* data, uint32_t keyState, const WinPoint& point)
{
    // Cleared even when the drop is then refused, since the drag is over either way; the drop uses
    // the data passed in.
    m_dragData = nullptr;
    if (!m_root || !data) return kDropEffectNone;
    return DispatchDrag(data, keyState, point, true);
}

// ---- the window ----

void CGrobDispatcher::SetMouseCapture() { Win_SetCapture(m_window); }

void CGrobDispatcher::ReleaseMouseCapture()
{
    // Releasing without this test could take the capture from another window that has since
    // obtained it.
    if (Win_GetCapture() == m_window) Win_ReleaseCapture();
}

CDrawDC* CGrobDispatcher::BeginWindowDraw()
{
    // Null means that no drawing was begun. There is a single m_windowDC, so each successful call
    // needs its EndWindowDraw before the next.
    DrawDevice* device = Win_BeginDraw(m_window);
    if (!device) return nullptr;
    m_windowDC.Attach(device);
    return &m_windowDC;
}

void CGrobDispatcher::EndWindowDraw(CDrawDC* dc, const CRectV* drawn)
{
    // Any other context, null included, is ignored. Detach hands the device back, so m_windowDC no
    // longer holds it once drawing has ended.
    if (dc != &m_windowDC) return;
    WinRect rect;
    if (drawn) rect = WinRect{drawn->left, drawn->top, drawn->right, drawn->bottom};
    Win_EndDraw(m_window, m_windowDC.Detach(), drawn ? &rect : nullptr);
}

bool CGrobDispatcher::GetChildWindowRect(WindowId child, CRectV& rect) const
{
    // Only a visible, direct child counts, and rect is left unwritten on every failure. With the
    // client origin at screen (100, 200), a child at (150, 220)-(250, 300) gives (50, 20)-(150,
    // 100).
    if (!child || Win_GetParent(child) != m_window || !Win_IsVisible(child)) return false;
    WinRect r;
    if (!Win_GetWindowRect(child, r)) return false;
    WinPoint a{r.left, r.top}, b{r.right, r.bottom};
    if (!Win_ScreenToClient(m_window, a) || !Win_ScreenToClient(m_window, b)) return false;
    rect = CRectV(a.x, a.y, b.x, b.y);
    return true;
}

}  // namespace velmor
