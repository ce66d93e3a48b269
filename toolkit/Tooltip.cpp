/*
 * Shows a delayed text tip near the mouse. Update and Clear only record the wanted text and point
 * and start a countdown, and Tick, called regularly, does the showing and hiding when a countdown
 * runs out. Every change reaches the tip window as a tooltip message, and the window's own
 * procedure sizes, places and paints it. The tip window never takes the activation.
 */
#include "toolkit/Tooltip.h"

#include <algorithm>

#include "engine/display/Display.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinStyle.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {
namespace {

constexpr const char* kTooltipClass = "tooltips_class32";
constexpr DrawColour kTipBackground = 0x00E1FFFF;
constexpr DrawColour kTipText = 0x00000000;
constexpr int32_t kTipPadding = 4;
// The tip sits below the pointer, clear of the arrow cursor's height.
constexpr int32_t kTipBelowPointer = 20;
constexpr int32_t kTipAbovePointer = 4;

}  // namespace

// The tooltip window's own procedure: shows, moves and paints the tip.
class CTooltip::CTipWindow final : public WinProcedure {
public:
    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        switch (message) {
        case kTtmTrackActivate:
            // An empty tip is not shown.
            if (wParam && !text.IsEmpty()) Win_ShowNoActivate(window);
            else Win_Show(window, false);
            return 1;
        case kTtmTrackPosition:
            // Unpacked as signed values, since displays left of or above the primary one have
            // negative coordinates.
            m_pointer = CPointV(Msg_LowSigned(uintptr_t(lParam)), Msg_HighSigned(uintptr_t(lParam)));
            m_placed = true;
            Place(window);
            return 1;
        case kTtmUpdateTipText: {
            text = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
            // Empty text hides the window at once, whatever the tracking state; Resize then
            // returns without touching it.
            if (text.IsEmpty()) Win_Show(window, false);
            Resize(window);
            return 1;
        }
        // Only acknowledged: the tip is placed by the pointer, not by the tool's rectangle.
        case kTtmNewToolRect: return 1;
        case kMsgPaint: Paint(window); return 0;
        default: return Win_DefWindowProc(window, message, wParam, lParam);
        }
    }

    CStr text;

private:
    // Beside the pointer (screen coordinates) and inside the display under it: below the
    // pointer, or above it where the display ends.
    void Place(WindowId window)
    {
        WinRect r;
        // Until a first position has arrived there is no pointer to place the tip by, so the
        // window stays where it is.
        if (!m_placed || !Win_GetWindowRect(window, r)) return;
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        int32_t x = m_pointer.x, y = m_pointer.y + kTipBelowPointer;
        // A one-pixel rectangle at the pointer picks the display. When both edges come back as -1,
        // the primary display is used.
        WinRect screen = Display_GetBestRect(WinRect{m_pointer.x, m_pointer.y, m_pointer.x + 1, m_pointer.y + 1});
        if (screen.left == -1 && screen.right == -1) screen = Display_GetPrimaryRect();
        if (screen.right > screen.left && screen.bottom > screen.top) {
            // With a display bottom of 1080, the pointer at 1070 and a tip 24 high, 1090 + 24 runs
            // past the end, so the top becomes 1070 - 4 - 24 = 1042.
            if (y + h > screen.bottom) y = m_pointer.y - kTipAbovePointer - h;
            // The left and top limits are applied last, so a tip larger than the display keeps its
            // beginning visible and runs over at the far side.
            x = std::max(screen.left, std::min(x, screen.right - w));
            y = std::max(screen.top, std::min(y, screen.bottom - h));
        }
        Win_SetWindowRect(window, WinRect{x, y, x + w, y + h});
    }

    void Resize(WindowId window)
    {
        WinRect r;
        if (!Win_GetWindowRect(window, r) || text.IsEmpty()) return;
        // An estimate for when no device is available or measuring yields no width: "Hello" counts
        // as 40 by 16, and the padding makes the window 48 by 24.
        CPointV size(8 * int32_t(CStr(text).GetLength()), 16);
        if (DrawDevice* device = Win_BeginDraw(window)) {
            CDrawDC dc;
            dc.Attach(device);
            CPointV measured = Draw_MeasureText(0, 8, dc, text, false);
            if (measured.x > 0) size = measured;
            Win_EndDraw(window, dc.Detach(), nullptr);
        }
        Win_SetWindowRect(window, WinRect{r.left, r.top, r.left + size.x + 2 * kTipPadding, r.top + size.y + 2 * kTipPadding});
        Place(window);  // a larger tip may no longer fit where it was
    }

    void Paint(WindowId window)
    {
        WinRect paint, client;
        if (!Win_BeginPaint(window, paint) || !Win_GetClientRect(window, client)) return;
        DrawDevice* device = Win_BeginDraw(window);
        if (!device) return;
        CDrawDC dc;
        dc.Attach(device);
        CRectV all(client.left, client.top, client.right, client.bottom);
        Draw_FillRect(kTipBackground, dc, all);
        dc.SetTextColor(kTipText);
        // Takes off the same padding that Resize added on each side; change the two together or
        // the text no longer fits.
        CRectV inside(all.left + kTipPadding, all.top + kTipPadding, all.right - kTipPadding, all.bottom - kTipPadding);
        Draw_Text(0, text, 8, dc, inside, false);
        Win_EndDraw(window, dc.Detach(), nullptr);
    }

    CPointV m_pointer;
    bool m_placed = false;
};

CTooltip::CTooltip(WindowId toolWindow) : m_toolWindow(toolWindow), m_procedure(std::make_unique<CTipWindow>())
{
    if (!WinClass_IsRegistered(kTooltipClass)) WinClass_Register(kTooltipClass, 0);
    WinCreateParams params;
    params.className = kTooltipClass;
    // Created without the visible style, so nothing shows until tracking is activated. The 16 by
    // 16 size only serves until the first text is measured.
    params.style = kWsPopup;
    params.exStyle = kWsExTopmost | kWsExToolWindow | kWsExNoActivate;
    params.windowRect = WinRect{0, 0, 16, 16};
    m_window = Win_CreateEx(m_procedure.get(), params);
}

CTooltip::~CTooltip()
{
    // Destroyed here in the body, while the procedure object that the window calls is still alive;
    // members go only afterwards.
    if (m_window) Win_Destroy(m_window);
}

void CTooltip::Send(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    ++m_sent;
    // This must stay a direct send, not a post: SetToolRect passes the address of a local
    // variable.
    Win_SendMessage(m_window, message, wParam, lParam);
}

void CTooltip::UpdateTipText(const char16_t* text)
{
    // The pointer sent below points into this member, so it does not depend on the caller's
    // string.
    m_shownText = text ? text : u"";
    Send(kTtmUpdateTipText, 0, reinterpret_cast<intptr_t>(m_shownText.GetString()));
}

void CTooltip::TrackActivate(bool active)
{
    if (active == m_active) return;
    m_active = active;
    Send(kTtmTrackActivate, active ? 1 : 0, 0);
}

void CTooltip::SetToolRect(const CRectV& rect)
{
    m_toolRect = rect;
    WinRect r{rect.left, rect.top, rect.right, rect.bottom};
    Send(kTtmNewToolRect, 0, reinterpret_cast<intptr_t>(&r));
}

void CTooltip::TrackPosition(CPointV clientPoint)
{
    // The tip window is top-level: it is placed in screen coordinates.
    WinPoint p{clientPoint.x, clientPoint.y};
    Win_ClientToScreen(m_toolWindow, p);
    Send(kTtmTrackPosition, 0, Msg_PackPoint(p.x, p.y));
}

void CTooltip::Update(const CStr& text, bool atOnce, CPointV clientPoint)
{
    // Recorded on every call, even when nothing else happens, so that a pending tip appears at the
    // latest mouse position.
    m_point = clientPoint;
    // The same text does not restart the countdown, so moving the mouse cannot put off the tip.
    // While m_immediate is above zero each call counts as new text and sets the countdown to 1,
    // due on the next Tick.
    if (!(text == m_text) || m_immediate > 0) {
        m_text = text;
        if (atOnce || m_immediate > 0) {
            m_showCountdown = 1;
        } else {
            m_showCountdown = kTooltipShowDelay;
            if (m_active) {
                // A tip showing the old text is hidden before the new delay runs; returning here
                // skips moving it.
                TrackActivate(false);
                return;
            }
        }
    }
    if (m_active) TrackPosition(clientPoint);
}

void CTooltip::Clear()
{
    if (!m_text.IsEmpty()) {
        m_text = u"";
        // The next Tick then sends the empty text, which hides the window.
        m_showCountdown = 1;
    }
}

void CTooltip::Tick()
{
    if (m_immediate > 0) --m_immediate;
    // The hide countdown stands still while a show is pending, and a show starts it afresh.
    if (m_showCountdown > 0) {
        if (--m_showCountdown == 0) {
            // The order matters: the text sets the size, the size is needed for the position, and
            // activating comes last because it shows the window only when it has text.
            UpdateTipText(m_text);
            // The tip shows where the mouse last was over the window.
            TrackPosition(m_point);
            TrackActivate(true);
            m_hideCountdown = kTooltipHideDelay;
        }
    } else if (m_hideCountdown > 0) {
        if (--m_hideCountdown == 0) {
            // m_text is kept, so the timed-out tip does not return for the same text until Clear
            // or a different text comes between, or m_immediate is above zero.
            UpdateTipText(u"");
            TrackActivate(false);
        }
    }
}

}  // namespace velmor
