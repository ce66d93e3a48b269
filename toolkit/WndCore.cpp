/*
 * Creates a window from a dialog template or a plain size, fits it to the work area, turns its
 * messages into handler calls and ends it. Create and DoModal share CreateWindowNow, which sends
 * the create message itself; later messages pass from WindowProc to HandleMessage, and what that
 * leaves goes to OnMessage. Closing is held back while handlers run: m_busy counts them, and a
 * noted close is carried out when the count returns to zero. EndWindow clears m_attached first, so
 * late messages get only default handling. A shared list of the live objects serves the cascade
 * and the modeless listing.
 */
#include "toolkit/WndCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "engine/display/Display.h"
#include "foundation/Framework.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinStyle.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/GdiHolders.h"
#include "toolkit/MenuOwnerDraw.h"
#include "toolkit/MsgLoop.h"

namespace velmor {
namespace {

// The list is built on first use, so it is ready whenever the first window object is constructed.
// It does not own its entries: the constructor adds the object and the destructor removes it, so
// an entry may have no window at the moment.
std::vector<CWndCore*>& OpenWindows()
{
    static std::vector<CWndCore*> windows;
    return windows;
}

// Lowest byte first whatever the host's own order: 0x12345678 is stored as 78 56 34 12.
void PutU32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
// The top byte is widened to unsigned before the shift, because a value of 0x80 or more shifted by
// 24 would not fit an int.
uint32_t GetU32(const uint8_t* at) { return uint32_t(at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24); }

// An inverted rectangle counts as empty too.
bool IsEmpty(const WinRect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// The record is eleven 32-bit fields with its own length first. WndPlacement_Read relies on the
// same order, so the two must change together.
void WndPlacement_Write(const WndPlacement& p, uint8_t (&bytes)[kWndPlacementSize])
{
    const uint32_t fields[11] = {uint32_t(kWndPlacementSize), p.flags, p.showCmd, uint32_t(p.minX), uint32_t(p.minY),
                                 uint32_t(p.maxX), uint32_t(p.maxY), uint32_t(p.normal.left), uint32_t(p.normal.top),
                                 uint32_t(p.normal.right), uint32_t(p.normal.bottom)};
    for (int i = 0; i < 11; ++i) PutU32(bytes + 4 * i, fields[i]);
}

// Field 0, the length, is not read back. Signed fields travel as unsigned: -8 is stored as
// 0xFFFFFFF8 and the cast returns it to -8.
WndPlacement WndPlacement_Read(const uint8_t (&bytes)[kWndPlacementSize])
{
    WndPlacement p;
    auto f = [&](int i) { return GetU32(bytes + 4 * i); };
    p.flags = f(1);
    p.showCmd = f(2);
    p.minX = int32_t(f(3));
    p.minY = int32_t(f(4));
    p.maxX = int32_t(f(5));
    p.maxY = int32_t(f(6));
    p.normal = WinRect{int32_t(f(7)), int32_t(f(8)), int32_t(f(9)), int32_t(f(10))};
    return p;
}

CWndCore::CWndCore(WindowId owner, int32_t kind, int32_t templateId, CPointV position, int32_t popupStyle,
                   int32_t iconId)
    : m_owner(owner), m_kind(kind), m_popupStyle(popupStyle), m_templateId(templateId), m_iconId(iconId),
      m_position(position)
{
    // Only the list entry is made here; the window itself comes with Create or DoModal.
    OpenWindows().push_back(this);
}

CWndCore::~CWndCore()
{
    // Handlers called from here are CWndCore's own versions, as the derived part is already gone;
    // a derived class must clean up in its own destructor. EndWindow zeroes m_window, so the block
    // below is then skipped.
    if (m_window && !m_modal) {
        if (m_busy) DeferClose(0);
        else EndWindow(0);
    }
    // A window still standing (deferred while busy) must no longer call into this object.
    if (m_window && m_attached) {
        m_attached = false;
        Win_Destroy(m_window);
    }
    std::erase(OpenWindows(), this);
}

intptr_t CWndCore::WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kMsgCreate) {
        // While the count is raised, a modeless Close from a handler is deferred instead of
        // destroying the window under it.
        ++m_busy;
        m_window = window;
        m_attached = true;
        // Kind 0 gets its template's native controls before OnCreate, so that the handler can
        // already look them up. They use m_font, which CreateWindowNow has loaded by then.
        if (m_kind == 0 && m_templateId)
            Wnd_CreateTemplateControls(window, DlgRes_FindTemplate(m_templateId), CPointV(0, 0),
                                       m_font ? m_font->GetFont() : nullptr);
        OnCreate();
        --m_busy;
        // From here on SetClientSize no longer raises m_sizedInCreate.
        m_created = true;
        return 0;
    }
    // After EndWindow or the destructor has detached the object, messages get default handling
    // only.
    if (!m_attached) return Win_DefWindowProc(window, message, wParam, lParam);
    ++m_busy;
    bool handled = HandleMessage(message, wParam, lParam);
    if (m_attached) {
        --m_busy;
        // Handlers can nest when one sends a message to its own window. With the count going from
        // 2 to 1 nothing happens; only the outermost call, going from 1 to 0, carries out the
        // close. The flag is cleared first so that it acts once.
        if (m_deferredClose && !m_busy) {
            m_deferredClose = false;
            Close(m_result);
        }
    }
    if (handled) return 0;
    // The object may be gone from the window by now; the window itself is still there.
    return Win_DefWindowProc(window, message, wParam, lParam);
}

// True means the message is used up and WindowProc returns 0; false sends it on to the default
// procedure.
bool CWndCore::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    // Moves, sizes and the mouse go on to OnMessage unless the handler takes them.
    case kMsgMove:
        if (OnMove(CPointV(Msg_LowSigned(uintptr_t(lParam)), Msg_HighSigned(uintptr_t(lParam))))) return true;
        break;
    case kMsgSize:
        if (OnSize(CPointV(Msg_LowSigned(uintptr_t(lParam)), Msg_HighSigned(uintptr_t(lParam))))) return true;
        break;
    case kMsgPaint: {
        // Other kinds get their paint message through OnMessage.
        if (m_kind != 0) break;
        WinRect rect;
        if (Win_BeginPaint(m_window, rect) && !IsEmpty(rect)) {
            if (DrawDevice* device = Win_BeginDraw(m_window)) {
                CDrawDC dc;
                dc.Attach(device);
                CRectV r(rect.left, rect.top, rect.right, rect.bottom);
                // When OnPaint declines, the invalid part is filled with the plain face colour.
                // Detach then takes the device out of the wrapper, as Win_EndDraw needs it back.
                if (!OnPaint(dc, r)) Draw_FillRect(kWndFaceColour, dc, r);
                Win_EndDraw(m_window, dc.Detach(), &rect);
            }
        }
        return true;
    }
    case kMsgClose:
        // The close is only noted here and happens in WindowProc, after this handler has returned.
        m_deferredClose = true;
        return true;
    case kMsgNotify: OnNotify(wParam, lParam); return true;
    case kMsgNcActivate:
        OnNcActivate(wParam != 0);
        // A popup that becomes active tells its owner to draw its title as active too. Returning
        // false lets the default procedure draw this window's own frame.
        if (m_popupStyle != 0 && wParam && m_owner) Win_SendMessage(m_owner, kMsgNcActivate, 1, 0);
        return false;
    case kMsgCommand: {
        uint32_t code = Msg_HighWord(wParam);
        int32_t id = int32_t(Msg_LowWord(wParam));
        switch (code) {
        case kCmdSelChange: OnCtlSelChange(id); return true;
        case kCmdSetFocus: OnCtlSetFocus(id); return true;
        case kCmdKillFocus: OnCtlKillFocus(id); return true;
        case kCmdChange: OnCtlChange(id); return true;
        case kCmdUpdate: OnCtlUpdate(id); return true;
        // The OK and Cancel ids end the window with 1 and 0 and never reach OnCommand.
        case 0:
            if (uint32_t(id) == kIdCmdOk) EndWindow(1);
            else if (uint32_t(id) == kIdCmdCancel) EndWindow(0);
            else OnCommand(id);
            return true;
        default: break;
        }
        break;
    }
    // EndWindow and the destructor detach before they destroy, so this case serves a window
    // destroyed from elsewhere.
    case kMsgDestroy: EndWindow(0); return true;
    case kMsgSysCommand:
        // The low four bits of a system command are reserved for the system and are masked off
        // before comparing. The false result leaves the actual minimizing or restoring to the
        // default procedure.
        if ((wParam & 0xFFF0) == kScMinimize) OnMinimize();
        else if ((wParam & 0xFFF0) == kScRestore) OnRestore();
        return false;
    case kMsgTimer:
        if (wParam != kNativeTimerId) break;
        OnTimer();
        return true;
    case kMsgHScroll: OnHScroll(Win_GetDlgCtrlId(WindowId(lParam))); return true;
    case kMsgVScroll: OnVScroll(Win_GetDlgCtrlId(WindowId(lParam))); return true;
    case kMsgInitMenuPopup:
        // A window menu is left as it is; the message is taken either way. A tree
        // window's dispatcher hears of the popup too, so its tooltip gives way to it.
        if (Msg_HighWord(uintptr_t(lParam)) == 0) {
            Menu_BeginPopup(MenuHandle(wParam));
            OnMessage(message, wParam, lParam);
        }
        return true;
    case kMsgMouseMove:
    case kMsgLButtonDown:
    case kMsgLButtonUp: {
        uint32_t keys = uint32_t(wParam);
        // Read as signed, because coordinates can be negative, for instance left of the window
        // while the mouse is captured.
        int32_t x = Msg_LowSigned(uintptr_t(lParam)), y = Msg_HighSigned(uintptr_t(lParam));
        bool taken = message == kMsgMouseMove     ? OnMouseMove(keys, x, y)
                     : message == kMsgLButtonDown ? OnLButtonDown(keys, x, y)
                                                  : OnLButtonUp(keys, x, y);
        if (taken) return true;
        break;
    }
    case kMsgSizing: {
        auto* r = reinterpret_cast<WinRect*>(lParam);
        if (!r) return true;
        // The edge being dragged gives way and the opposite one stays. With a minimum of 200 and a
        // rectangle from 100 to 250, a drag on the right sets right to 300, and one on the left
        // sets left to 50. A minimum of 0 sets no limit.
        if (m_minTrack.x > 0 && r->right - r->left < m_minTrack.x) {
            if (wParam == kSizingRight || wParam == kSizingTopRight || wParam == kSizingBottomRight)
                r->right = r->left + m_minTrack.x;
            else r->left = r->right - m_minTrack.x;
        }
        if (m_minTrack.y > 0 && r->bottom - r->top < m_minTrack.y) {
            if (wParam == kSizingBottom || wParam == kSizingBottomLeft || wParam == kSizingBottomRight)
                r->bottom = r->top + m_minTrack.y;
            else r->top = r->bottom - m_minTrack.y;
        }
        return true;
    }
    case kMsgDeviceChange: OnDeviceChange(wParam, lParam); return true;
    case kMsgKillFocus:
        if (m_popupStyle != 2) break;
        // A window of popup style 2 ends when it loses the focus, unless the focus goes to a
        // window it directly owns. Losing it to no window at all ends it too.
        if (WindowId to = WindowId(wParam); !to || Win_GetOwner(to) != m_window) EndWindow(0);
        return true;
    default: break;
    }
    return OnMessage(message, wParam, lParam);
}

// Returns false when the template is not found, the window cannot be made, or it ended during its
// own create message. The rectangle is settled only after OnCreate, which may still change the
// size.
bool CWndCore::CreateWindowNow(bool centre)
{
    CPointV client = m_clientSize;
    std::string caption;
    uint32_t style = 0, exStyle = 0;
    bool framed = false, captioned = false;
    if (m_templateId) {
        int32_t row = DlgRes_FindTemplate(m_templateId);
        if (row < 0) return false;  // a window without its template is not made
        m_font = std::make_unique<CFontHolder>();
        DlgRes_GetFont(row, *m_font);
        client = m_kind == 1 ? DlgRes_GetTreeSize(row) : DlgRes_GetNativeSize(row);
        // The visible bit is dropped so that nothing shows before the final rectangle is set;
        // Win_Show comes near the end.
        style = DlgRes_GetStyle(row) & ~kWsVisible;
        exStyle = DlgRes_GetExStyle(row);
        caption = DlgRes_GetCaption(row).ToUtf8();
        framed = style & kWsFramedMask;
        captioned = style & kWsCaption;
    } else if (m_captionNoTemplate) {
        style = kWsCaption | kWsSysMenu;
        captioned = true;
    }
    style = (style & ~(kWsPopup | kWsChild)) | kWsPopup;
    int32_t width = client.x + (framed ? kSmCxFrame : 0);
    int32_t height = client.y + (captioned ? kSmCyCaption : 0) + (framed ? kSmCyFrame / 2 : 0);

    // The position is in the owner's client coordinates, or on the screen when there is no owner.
    WinPoint at{m_position.x, m_position.y};
    if (m_owner) Win_ClientToScreen(m_owner, at);
    WinCreateParams params;
    params.className = DlgMgr_ClassName(m_dropShadow);
    params.caption = caption.c_str();
    params.style = style;
    params.exStyle = exStyle;
    params.owner = m_owner;
    params.windowRect = WinRect{at.x, at.y, at.x + width, at.y + height};
    WindowId window = Win_CreateEx(this, params);
    if (!window) return false;
    // Sent by hand, so controls and OnCreate are done before the lines below use the size.
    Win_SendMessage(window, kMsgCreate, 0, 0);
    if (!m_attached) return false;  // ended while being created
    // If the template gave 300 by 200 and OnCreate asked for 320 by 200, the outer width grows by
    // 20 and the frame allowance stays.
    if (m_sizedInCreate) {
        // OnCreate gave the window another client size than its template's.
        width += m_clientSize.x - client.x;
        height += m_clientSize.y - client.y;
        params.windowRect.right = params.windowRect.left + width;
        params.windowRect.bottom = params.windowRect.top + height;
    }
    // EndWindow enables the owner again under the same three conditions; keep the two in step.
    if (m_modal && m_popupStyle == 0 && m_owner) Win_Enable(m_owner, false);

    WinRect rect = params.windowRect;
    WinRect work = Display_GetBestRect(rect);
    // Left and right both at -1 are taken to mean that no display was found.
    if (work.left == -1 && work.right == -1) work = Display_GetPrimaryRect();
    // A position of (0,0) counts as not given: the window is centred on its owner, or on the work
    // area without one.
    if (m_position.x == 0 && m_position.y == 0) {
        WinRect around = work;
        if (m_owner) Win_GetWindowRect(m_owner, around);
        int32_t cx = around.left + (around.right - around.left) / 2;
        int32_t cy = around.top + (around.bottom - around.top) / 2;
        // The far edge is the near edge plus the full size, so an odd width survives: 301 gives cx
        // - 150 to cx + 151.
        rect = WinRect{cx - width / 2, cy - height / 2, cx - width / 2 + width, cy - height / 2 + height};
    }
    // Cutting the size to the work area first guarantees that the shift below can bring both edges
    // inside.
    int32_t w = std::min(rect.right - rect.left, work.right - work.left);
    int32_t h = std::min(rect.bottom - rect.top, work.bottom - work.top);
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
    // Moves a span into its limits without resizing it: 900 to 1200 within 0 to 1000 becomes 700
    // to 1000.
    auto shift = [](int32_t& lo, int32_t& hi, int32_t dlo, int32_t dhi) {
        if (lo < dlo) {
            hi += dlo - lo;
            lo = dlo;
        }
        if (hi > dhi) {
            lo -= hi - dhi;
            hi = dhi;
        }
    };
    shift(rect.left, rect.right, work.left, work.right);
    shift(rect.top, rect.bottom, work.top, work.bottom);
    if (centre) {
        int32_t x = work.left + (work.right - work.left - w) / 2;
        int32_t y = work.top + (work.bottom - work.top - h) / 2;
        rect = WinRect{x, y, x + w, y + h};
    }
    Win_SetWindowRect(window, rect);
    if (!m_createHidden) Win_Show(window, true);
    // The skin keeps the icon; the window takes a copy of its pixels.
    const DrawIcon* icon = GIDX_LoadIcon(m_iconId, CPointV(16, 16));
    Win_SendMessage(window, kMsgSetIcon, kIconSmall, reinterpret_cast<intptr_t>(icon));
    // This timer drives OnTimer, and EndWindow stops it for the same kind.
    if (m_kind == 0) Win_SetTimer(window, kNativeTimerId, 50);
    return true;
}

// Call this only from a catch block: the bare throw passes on the exception being handled. In that
// case the caller's cleanup after this call does not run.
void CWndCore::ShowFault()
{
    // A debugger sees the fault where it happened.
    if (Process_IsTraced()) throw;
    MessageBox("Velmor dialog has experienced an unexpected error. \r\n\r\nThe dialog must now close.", 0x10);
}

bool CWndCore::Create(bool centreOnWorkArea)
{
    try {
        m_modal = false;
        return CreateWindowNow(centreOnWorkArea);
    } catch (...) {
        ShowFault();
        EndWindow(0);
        return false;
    }
}

// Returns the result the window ended with, and 0 after a fault.
int32_t CWndCore::DoModal()
{
    try {
        m_modal = true;
        m_endRequested = false;
        m_result = 0;
        // An early end during creation may already have stored a result, so m_result is returned
        // and not a fixed 0.
        if (!CreateWindowNow(false)) return m_result;
        int loop = MsgLoop_Run(&m_endRequested);
        // If a handler has already ended the window, m_window is 0 and this call changes nothing,
        // so that result stands. After Close(5) the window is still up, and the result becomes 1.
        EndWindow(loop == 1 || m_result != 0 ? 1 : 0);
        return m_result;
    } catch (...) {
        ShowFault();
        EndWindow(0);
        m_result = 0;
        return 0;
    }
}

// Does nothing without a window, and m_ending stops a second entry from OnEndOk or OnEndCancel.
void CWndCore::EndWindow(int32_t result)
{
    if (m_ending) return;
    m_ending = true;
    if (!m_window) {
        m_ending = false;
        return;
    }
    // Detached first, so messages caused by the steps below no longer reach the handlers.
    m_attached = false;
    if (result) OnEndOk();
    else OnEndCancel();
    // Enabled before the window goes, so that the owner can take the focus back.
    if (m_modal && m_popupStyle == 0 && m_owner) Win_Enable(m_owner, true);
    if (m_kind == 0) Win_KillTimer(m_window, kNativeTimerId);
    // DoModal's message loop watches this flag.
    m_endRequested = true;
    m_result = result;
    m_ending = false;
    // OnDestroy runs while the window and its handle still exist; the handle is zeroed last.
    OnDestroy();
    Win_Destroy(m_window);
    m_window = 0;
}

// A modal window only gets its flag and result set, and DoModal ends it once the loop returns. A
// modeless one waits while handlers run and otherwise ends at once.
void CWndCore::Close(int32_t result)
{
    if (m_modal) {
        m_endRequested = true;
        m_result = result;
    } else if (m_busy) {
        DeferClose(result);
    } else {
        EndWindow(result);
    }
}

void CWndCore::PumpMessages()
{
    // Only this window's messages and its controls': others stay queued in order, and
    // one of theirs at the head of the queue holds none of this window's back.
    PostedMessage message;
    // m_window is tested again each round, as a dispatched message may end the window. The limit
    // of 10000 lets the caller go on even if handling messages keeps posting new ones.
    for (int guard = 0; guard < 10000 && m_window && WinMsg_PeekFor(m_window, message, true); ++guard)
        WinMsg_Dispatch(message);
}

// Steps the window down and right by 15 until no other open window has its corner within 5 pixels.
// With others at (100,100) and (115,115), a window at (102,100) goes to (117,115) and then to
// (132,130).
void CWndCore::Cascade()
{
    WinRect me;
    if (!Win_GetWindowRect(m_window, me)) return;
    WinRect work = Display_GetBestRect(me);
    if (work.left == -1 && work.right == -1) work = Display_GetPrimaryRect();
    int32_t visits = 0;
    const auto& list = OpenWindows();
    for (size_t i = 0; i < list.size(); ++i) {
        // Counted across restarts: wrapping at the work area's edge could otherwise lead round the
        // same occupied places for ever.
        if (++visits > 1001) break;
        CWndCore* other = list[i];
        WinRect r;
        // Objects whose window rectangle cannot be read are passed over.
        if (other == this || !Win_GetWindowRect(other->m_window, r)) continue;
        if (std::abs(r.left - me.left) > 5 || std::abs(r.top - me.top) > 5) continue;
        int32_t w = me.right - me.left, h = me.bottom - me.top;
        me.left += 15;
        me.top += 15;
        // Each axis wraps on its own, back to the left or top of the work area.
        if (me.left + w > work.right) me.left = work.left;
        if (me.top + h > work.bottom) me.top = work.top;
        me.right = me.left + w;
        me.bottom = me.top + h;
        m_position = CPointV(me.left, me.top);
        Win_SetWindowRect(m_window, me);
        // The loop's increment wraps this to 0, which is well defined for an unsigned type. A new
        // place may collide with a window already passed.
        i = size_t(-1);  // the scan starts over
    }
}

// Uses the display if it is known, then the work area, and otherwise only limits the size.
WinRect WndPlacement_FitOnScreen(const WinRect& rect, const WinRect& display, const WinRect& workArea)
{
    // In 64 bits: a stored rectangle may span the whole range of its fields.
    const auto fit = [&rect](const WinRect& area) {
        const int64_t width = std::min(int64_t(rect.right) - rect.left, int64_t(area.right) - area.left);
        const int64_t height = std::min(int64_t(rect.bottom) - rect.top, int64_t(area.bottom) - area.top);
        WinRect fitted;
        // The size was cut to the area's first, so the clamp's upper bound is not below its lower
        // one. A span of 500 to 2000 in an area of 0 to 1000 is cut to 1000 and placed at 0.
        fitted.left = int32_t(std::clamp<int64_t>(rect.left, area.left, area.right - width));
        fitted.top = int32_t(std::clamp<int64_t>(rect.top, area.top, area.bottom - height));
        fitted.right = int32_t(fitted.left + width);
        fitted.bottom = int32_t(fitted.top + height);
        return fitted;
    };
    const auto known = [](const WinRect& area) { return area.right > area.left && area.bottom > area.top; };
    if (known(display)) {
        // Only the size is compared: a rectangle no larger than the display keeps its place.
        const bool fits = int64_t(rect.right) - rect.left <= int64_t(display.right) - display.left &&
                          int64_t(rect.bottom) - rect.top <= int64_t(display.bottom) - display.top;
        return fits ? rect : fit(display);
    }
    if (known(workArea)) return fit(workArea);
    // Nothing to move it to: a size no display holds is cut to the largest a window takes.
    constexpr int64_t kLargest = 16384;
    WinRect bounded = rect;
    // With left at 100 and right at 50000, right becomes 16484.
    bounded.right = int32_t(std::min(int64_t(rect.right), rect.left + kLargest));
    bounded.bottom = int32_t(std::min(int64_t(rect.bottom), rect.top + kLargest));
    return bounded;
}

// Only the normal rectangle is applied; the stored show state and flags are not. An empty
// rectangle is refused before the window is touched.
bool CWndCore::RestorePlacement(const uint8_t (&record)[kWndPlacementSize])
{
    WndPlacement p = WndPlacement_Read(record);
    if (IsEmpty(p.normal)) return false;
    p.normal = WndPlacement_FitOnScreen(p.normal, Display_GetBestRect(p.normal), Display_GetPrimaryRect());
    if (!Win_SetWindowRect(m_window, p.normal)) return false;
    return true;
}

bool CWndCore::GetPlacement(uint8_t (&record)[kWndPlacementSize]) const
{
    WndPlacement p;
    if (!Win_GetWindowRect(m_window, p.normal)) return false;
    // The show state is minimized, 1 for visible or 0 for hidden. The fields not set here keep
    // WndPlacement's initial values.
    p.showCmd = Win_IsMinimized(m_window) ? kShowMinimized : (Win_IsVisible(m_window) ? 1 : 0);
    WndPlacement_Write(p, record);
    return true;
}

bool CWndCore::ShowNoMove(bool activate)
{
    return activate ? Win_Show(m_window, true) : Win_ShowNoActivate(m_window);
}

bool CWndCore::Show(bool show) { return show ? Win_ShowNoActivate(m_window) : Win_Show(m_window, false); }

WindowId CWndCore::CreateEditChild(const CRectV& rect, int32_t controlId, uint32_t style, uint32_t exStyle)
{
    WinControlParams params;
    params.className = "Edit";
    params.style = style;
    params.exStyle = exStyle;
    params.rect = WinRect{rect.left, rect.top, rect.right, rect.bottom};
    params.parent = m_window;
    params.controlId = controlId;
    WindowId edit = Win_CreateControl(params);
    // The font stays owned by m_font and is only lent to the control. Without one the control
    // keeps its default.
    if (edit && m_font && m_font->GetFont())
        Win_SendMessage(edit, kMsgSetFont, reinterpret_cast<uintptr_t>(m_font->GetFont()), 1);
    return edit;
}

WindowId CWndCore::CreateTextPane(const CRectV& rect)
{
    return CreateEditChild(rect, kTextPaneId,
                           kWsChild | kWsVisible | kWsVScroll | kEsMultiLine | kEsReadOnly | kEsWantReturn,
                           kWsExStaticEdge);
}

WindowId CWndCore::CreateInputField(const CRectV& rect, int32_t controlId, bool multiLine, bool password)
{
    // A multi-line field scrolls down and takes the Return key as text, while a single-line one
    // scrolls sideways.
    uint32_t style = multiLine ? kWsChild | kWsVisible | kEsMultiLine | kEsAutoVScroll | kEsWantReturn
                               : kWsChild | kWsVisible | kEsAutoHScroll;
    if (password) style |= kEsPassword;
    return CreateEditChild(rect, controlId, style, kWsExClientEdge);
}

// The outer rectangle changes by the difference in client size: a window 316 wide with a client
// width of 300, asked for 400, becomes 416. The size is remembered even when there is no window
// yet.
bool CWndCore::SetClientSize(int32_t width, int32_t height)
{
    m_clientSize = CPointV(width, height);
    // While being created the window takes its final rectangle afterwards.
    if (m_window && !m_created) m_sizedInCreate = true;
    WinRect r;
    if (!Win_GetWindowRect(m_window, r)) return false;
    WinRect c;
    Win_GetClientRect(m_window, c);
    r.right += width - (c.right - c.left);
    r.bottom += height - (c.bottom - c.top);
    return Win_SetWindowRect(m_window, r);
}

bool CWndCore::SetPosition(int32_t x, int32_t y)
{
    // Stored before the window is looked at, so a call made ahead of creation still sets where
    // CreateWindowNow starts.
    m_position = CPointV(x, y);
    WinRect r;
    if (!Win_GetWindowRect(m_window, r)) return false;
    return Win_SetWindowRect(m_window, WinRect{x, y, x + r.right - r.left, y + r.bottom - r.top});
}

void CWndCore::SetMinimizeBox(bool on)
{
    uint32_t style = Win_GetStyle(m_window);
    Win_SetStyle(m_window, on ? style | kWsMinimizeBox : style & ~kWsMinimizeBox);
}

int CWndCore::MessageBox(const char* text, uint32_t flags)
{
    MessageBoxRequest request;
    // Before creation or after the end, the main window owns the box instead.
    request.owner = m_window ? m_window : Post_GetMainWindow();
    request.caption = Framework_GetAppName();
    request.text = text ? text : "";
    request.style = flags;
    return Dialogs_Host().MessageBox(request);
}

// ---- the open-window list and helpers ----

const std::vector<CWndCore*>& WndList_Get() { return OpenWindows(); }

// Appends to the caller's list without clearing it.
void WndList_GetModeless(std::vector<WindowId>& windows)
{
    for (CWndCore* w : OpenWindows())
        if (w->IsModeless()) windows.push_back(w->GetWindow());
}

// A window counts as its own ancestor, and window 0 gives false. The limit of 64 steps ends the
// walk if owners ever form a ring.
bool Wnd_IsSelfOrOwnerOf(WindowId ancestor, WindowId window)
{
    for (int depth = 0; window && depth < 64; ++depth, window = Win_GetOwner(window))
        if (window == ancestor) return true;
    return false;
}

CPointV Wnd_GetSize(WindowId window)
{
    WinRect r;
    if (!Win_GetWindowRect(window, r)) return CPointV();
    return CPointV(r.right - r.left, r.bottom - r.top);
}

// Both corners are converted before the rect is written, so a failure leaves it unchanged.
bool ClientRectToScreen(CRectV& rect, WindowId window)
{
    WinPoint a{rect.left, rect.top}, b{rect.right, rect.bottom};
    if (!Win_ClientToScreen(window, a) || !Win_ClientToScreen(window, b)) return false;
    rect = CRectV(a.x, a.y, b.x, b.y);
    return true;
}

bool ScreenRectToClient(CRectV& rect, WindowId window)
{
    WinPoint a{rect.left, rect.top}, b{rect.right, rect.bottom};
    if (!Win_ScreenToClient(window, a) || !Win_ScreenToClient(window, b)) return false;
    rect = CRectV(a.x, a.y, b.x, b.y);
    return true;
}

bool MainWnd_BringToFront()
{
    WindowId main = Post_GetMainWindow();
    if (Win_IsMinimized(main)) Win_Restore(main);
    Win_Raise(main);
    return true;
}

// The window itself may be in the list and is skipped, as it cannot go behind itself.
bool Wnd_StackBehind(WindowId window, const std::vector<WindowId>& windows)
{
    for (WindowId w : windows)
        if (w != window) Win_StackBehind(w, window);
    return true;
}

// Linux reports the process id of an attached tracer in this line, and 0 when there is none. The
// offset of 10 skips the label, and atoi skips the blank after it. If the file cannot be read, the
// answer is false.
bool Process_IsTraced()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
    return false;
}

}  // namespace velmor
