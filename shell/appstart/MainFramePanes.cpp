// The pane manager side of the main frame: resizing docks, moving and swapping panes,
// showing and hiding them, full screen with the video controls' hide countdown, and the
// auto-hide toolbar.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/SysTimer.h"
#include "mixdoc/files/MixingWnd.h"
#include "platform/window/WinStyle.h"
#include "platform/window/Window.h"
#include "shell/appopts/AppOpts.h"
#include "shell/appstart/MainFrame.h"
#include "shell/appstart/MainToolbar.h"
#include "shell/appstart/PaneDock.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobTitleBar.h"

namespace velmor {
namespace {

// Lets the user resize docks, move and toggle panes, and put one element over the whole frame. A
// press picks a dock edge or a pane title, moves act on that pick, and the release drops it.
// Showing, hiding or moving a pane to another dock ends in placing the frame again, while a resize
// adjusts the docks and centre directly. m_fullScreen is 0 outside full screen, 1 with the video
// controls up and 2 with them hidden: ticks lead from 1 to 2, and activity leads back.
constexpr int32_t kCursorArrow = 1;
constexpr int32_t kCursorMove = 2;
constexpr int32_t kCursorVerticalResize = 12;
constexpr int32_t kCursorHorizontalResize = 13;
constexpr int32_t kDockGap = 3;  // from the opposite dock while resizing
constexpr int32_t kSmallestDock = 50;
constexpr int32_t kActivityDistance = 30;
// Both delays are in seconds, like the tick time they are compared with.
constexpr double kToolbarHideDelay = 0.5;
constexpr double kToolbarShowDelay = 0.2;
// Mouse-hook kinds: button downs are forced activity, moves only movement.
constexpr int32_t kHookLButtonDown = 0;
constexpr int32_t kHookMButtonDown = 2;
constexpr int32_t kHookRButtonDown = 4;
constexpr int32_t kHookMove = 6;

bool IsSideDock(const CPaneDock* dock) { return !dock->IsHorizontal(); }

}  // namespace

// With auto-hide the toolbar gets no room even while it shows, so the docks stay put as it comes
// and goes over them.
int32_t CMainFrame::ContentTop() const
{
    const int32_t bandTop = GetRect().top + CMenuBar::kHeight;
    return m_autoHide || !m_toolbarVisible ? bandTop : bandTop + CMainToolbar::kHeight;
}

// Gives a hidden dock zero thickness at its side of the frame, so callers can use its edges
// without asking whether it is shown. The dock itself must exist, as it is used unchecked.
CRectV CMainFrame::DockRect(int32_t side) const
{
    const CPaneDock& dock = *m_docks[side];
    if (dock.IsVisible()) return dock.GetRect();
    const CRectV& f = GetRect();
    const int32_t y0 = ContentTop();
    switch (side) {
    case CPaneDock::kTop: return CRectV(f.left, y0, f.right, y0);
    case CPaneDock::kBottom: return CRectV(f.left, f.bottom, f.right, f.bottom);
    default: {
        // The recursion goes one level deep: top and bottom never ask for another dock.
        const int32_t y1 = DockRect(CPaneDock::kTop).bottom;
        const int32_t y2 = DockRect(CPaneDock::kBottom).top;
        const int32_t x = side == CPaneDock::kRight ? f.right : f.left;
        return CRectV(x, y1, x, y2);
    }
    }
}

void CMainFrame::ShowCursor(int32_t index)
{
    if (m_window) Win_SetCursor(m_window->GetWindowId(), GIDX_GetCursor(index));
}

CPaneDock* CMainFrame::DockWithEdgeAt(const CPointV& point) const
{
    // The order settles which dock wins when a point lies in the edges of two.
    static constexpr int32_t kOrder[] = {CPaneDock::kTop, CPaneDock::kRight, CPaneDock::kBottom, CPaneDock::kLeft};
    for (int32_t side : kOrder)
        if (m_docks[side] && m_docks[side]->IsInResizeEdge(point)) return m_docks[side].get();
    return nullptr;
}

CGrobTitleBar* CMainFrame::PaneWithTitleAt(const CPointV& point) const
{
    for (const Pane& pane : m_panes)
        if (pane.bar->IsShown() && pane.bar->GetHeaderRect().Contains(point.x, point.y)) return pane.bar.get();
    return nullptr;
}

// ---- mouse: dock resizing, moving panes, the cursor ----

void CMainFrame::OnLButtonDown(CGrobMouseEvent& event)
{
    if (m_fullScreen || !m_menuBar) {
        event.unhandled = 1;
        return;
    }
    // Edges are tried before titles, so a point that is in both starts a resize.
    if (CPaneDock* dock = DockWithEdgeAt(event.clientPoint)) {
        m_resizeDock = dock;
        ShowCursor(IsSideDock(dock) ? kCursorHorizontalResize : kCursorVerticalResize);
        // The capture keeps the moves and the release coming here when the cursor leaves the frame
        // during the drag.
        SetCapture();
        return;
    }
    if (CGrobTitleBar* pane = PaneWithTitleAt(event.clientPoint)) {
        m_dragPane = pane;
        ShowCursor(kCursorMove);
        SetCapture();
        return;
    }
    event.unhandled = 1;
}

void CMainFrame::OnMouseMove(CGrobMouseEvent& event)
{
    const CPointV& point = event.clientPoint;
    // A drag under way is served before the full-screen test and the hover cursors, so it goes on
    // until the release whatever lies under the cursor.
    if (m_resizeDock) {
        ResizeDockEdge(point, m_resizeDock);
        return;
    }
    if (m_dragPane) {
        ShowCursor(kCursorMove);
        MovePane(m_dragPane, point);
        return;
    }
    if (m_fullScreen || !m_menuBar) {
        event.unhandled = 1;
        return;
    }
    if (CPaneDock* dock = DockWithEdgeAt(point))
        ShowCursor(IsSideDock(dock) ? kCursorHorizontalResize : kCursorVerticalResize);
    else if (PaneWithTitleAt(point))
        ShowCursor(GIDX_GetCursor(kCursorMove) ? kCursorMove : kCursorArrow);
    else
        ShowCursor(kCursorArrow);
}

void CMainFrame::OnLButtonUp(CGrobMouseEvent& event)
{
    if (CPaneDock* dock = m_resizeDock) {
        // Cleared before the capture is let go, so code run by that call already finds no resize
        // in progress.
        m_resizeDock = nullptr;
        ReleaseCapture();
        // The share placement gives back this thickness, measured as placement measures.
        const CRectV& r = dock->GetRect();
        const CRectV& f = GetRect();
        // Top and bottom docks are measured against the height below the bands, side docks against
        // the full width. A top dock 200 high with 800 pixels below the bands is stored as the
        // share of 200 in 800.
        if (dock->IsHorizontal()) dock->SetFraction(CPaneDock::ShareOf(r.Height(), f.bottom - ContentTop()));
        else dock->SetFraction(CPaneDock::ShareOf(r.Width(), f.Width()));
        return;
    }
    // Nothing is stored here: MovePane has already moved the pane during the drag.
    if (m_dragPane) {
        m_dragPane = nullptr;
        ReleaseCapture();
        return;
    }
    event.unhandled = 1;
}

int32_t CMainFrame::ResizeDockEdge(const CPointV& point, CPaneDock* dock)
{
    // Only the inner edge follows the point; the outer three sides keep their places. The return
    // value is 0 when the limits leave the rectangle as it was, and then nothing is placed or
    // repainted.
    if (!dock || !m_menuBar) return 0;
    CRectV r = dock->GetRect();
    switch (dock->GetSide()) {
    // With the bottom dock starting at 600, a point at 650 gives a lower edge of 597. A hidden
    // opposite dock has no thickness, so the limit is then the frame's own side.
    case CPaneDock::kTop: r.bottom = std::min(point.y, DockRect(CPaneDock::kBottom).top - kDockGap); break;
    case CPaneDock::kRight: r.left = std::max(point.x, DockRect(CPaneDock::kLeft).right + kDockGap); break;
    case CPaneDock::kBottom: r.top = std::max(point.y, DockRect(CPaneDock::kTop).bottom + kDockGap); break;
    default: r.right = std::min(point.x, DockRect(CPaneDock::kRight).left - kDockGap); break;
    }
    if (r.Equals(dock->GetRect())) return 0;
    // Placed before the clamping, because ClampDocks reads the new thickness from the dock itself.
    dock->SetPlacement(r);
    for (const auto& other : m_docks)
        if (other.get() != dock) ClampDocks(other.get(), dock);
    // The centre comes last, once every dock has its final rectangle.
    if (m_mixing) m_mixing->SetPlacement(GetCentreRect());
    InvalidateAll();
    return 1;
}

void CMainFrame::ClampDocks(CPaneDock* dock, CPaneDock* resized)
{
    if (!dock || !resized || dock == resized) return;
    // Works on copies and places a dock only when its copy differs. Each call starts from the
    // current rectangles, so a limit set by one neighbour holds when the next is checked.
    CRectV x = resized->GetRect();
    CRectV d = dock->GetRect();
    // The resized dock keeps its least thickness, measured from its outer side.
    switch (resized->GetSide()) {
    case CPaneDock::kTop: x.bottom = std::max(x.bottom, x.top + kSmallestDock); break;
    case CPaneDock::kRight: x.left = std::min(x.left, x.right - kSmallestDock); break;
    case CPaneDock::kBottom: x.top = std::min(x.top, x.bottom - kSmallestDock); break;
    default: x.right = std::max(x.right, x.left + kSmallestDock); break;
    }
    // A hidden dock takes no room and holds nothing back.
    if (dock->IsVisible()) {
        switch (resized->GetSide()) {
        case CPaneDock::kTop:
            if (IsSideDock(dock)) {
                d.top = x.bottom;
                // The side dock gives way down to 50 pixels, then pushes back. With its bottom at
                // 500 and the top dock dragged to 480, only 20 would be left, so both edges settle
                // at 450.
                if (d.Height() < kSmallestDock) {
                    d.top = d.bottom - kSmallestDock;
                    x.bottom = d.top;
                }
            }
            break;
        case CPaneDock::kRight:
            // Leaves 50 pixels for the centre between the side docks: with the left dock ending at
            // 300, the right one starts at 350 or beyond.
            if (dock->GetSide() == CPaneDock::kLeft) x.left = std::max(x.left, d.right + kSmallestDock);
            break;
        case CPaneDock::kBottom:
            // The limit is taken before the side dock's bottom follows, so that dock keeps at
            // least 50 pixels of height.
            x.top = std::max(x.top, d.top + kSmallestDock);
            if (IsSideDock(dock)) d.bottom = x.top;
            break;
        default:
            if (dock->GetSide() == CPaneDock::kRight) x.right = std::min(x.right, d.left - kSmallestDock);
            break;
        }
        if (d.Differs(dock->GetRect())) dock->SetPlacement(d);
    }
    if (x.Differs(resized->GetRect())) resized->SetPlacement(x);
}

void CMainFrame::MovePane(CGrobTitleBar* pane, const CPointV& point)
{
    // Runs on every move of a drag, so the pane changes place while the button is still down. The
    // home dock stays null when no dock holds the pane.
    CPaneDock* home = nullptr;
    for (const auto& dock : m_docks)
        for (int32_t i = 0; i < dock->GetPaneCount(); ++i)
            if (dock->GetPane(i) == pane) home = dock.get();
    if (home && home->IsVisible() && home->ContainsPoint(point)) {
        home->SwapPanes(pane, point);
        return;
    }
    // The drop zones are the docks' places as if every dock were shown.
    const CRectV& f = GetRect();
    // Top and bottom zones span the full width and the side zones fill the height between them.
    // With 800 pixels of height and a top share of 0.25, the top zone is 200 high.
    const int32_t y0 = ContentTop();
    const int32_t h = f.bottom - y0, w = f.Width();
    const CRectV top(f.left, y0, f.right, y0 + int32_t(float(h) * m_docks[CPaneDock::kTop]->GetFraction()));
    const CRectV bottom(f.left, f.bottom - int32_t(float(h) * m_docks[CPaneDock::kBottom]->GetFraction()), f.right,
                        f.bottom);
    const CRectV right(f.right - int32_t(float(w) * m_docks[CPaneDock::kRight]->GetFraction()), top.bottom, f.right,
                       bottom.top);
    const CRectV left(f.left, top.bottom, f.left + int32_t(float(w) * m_docks[CPaneDock::kLeft]->GetFraction()),
                      bottom.top);
    const struct {
        const CRectV& zone;
        int32_t side;
    } kZones[] = {{top, CPaneDock::kTop}, {right, CPaneDock::kRight}, {bottom, CPaneDock::kBottom}, {left, CPaneDock::kLeft}};
    // The first zone containing the point wins; over the centre no zone matches and the pane stays
    // where it is.
    for (const auto& z : kZones) {
        if (!z.zone.Contains(point.x, point.y)) continue;
        CPaneDock* target = m_docks[z.side].get();
        // Appending a pane to its own dock would only reset the dock's shares.
        if (target == home) return;
        // Taken out before it is added, so the pane is never listed in two docks.
        if (home) home->RemovePane(pane);
        target->AddPane(pane);
        SetPlacement(GetRect());
        InvalidateAll();
        return;
    }
}

// ---- showing and hiding panes, the title bars' notices ----

int32_t CMainFrame::TogglePane(CGrob* pane)
{
    // Null, or an object that is not one of the panes, changes nothing but still answers 1.
    if (!pane || !GetPaneKind(pane)) return 1;
    if (m_fullScreen) {
        ToggleFullScreen(pane);
        return 1;
    }
    const bool show = !pane->IsVisible();
    // Read before the visibility changes, since a hidden pane may no longer report the focus it
    // had.
    const bool focusInside = pane->IsFocusWithin();
    pane->SetVisible(show);
    if (IsPlaced()) SetPlacement(GetRect());
    InvalidateAll();
    // A pane just shown takes the focus; one hidden while holding it hands it to the Mixing
    // Window, so keys still have somewhere to go.
    if (show) pane->SetFocus();
    else if (focusInside && m_mixing) m_mixing->SetFocus();
    return 1;
}

void CMainFrame::ShowMixingWindow()
{
    if (!m_mixing) return;
    m_mixing->SetFocus();
    if (m_fullScreen) ToggleFullScreen(m_mixing.get());
}

// Unlike TogglePane this never hides the pane and leaves the focus where it was.
void CMainFrame::ShowVideoOutput()
{
    CGrobTitleBar* pane = GetPane(kVideoOutput);
    if (!pane || pane->IsVisible() || m_fullScreen) return;
    pane->SetVisible(true);
    if (IsPlaced()) SetPlacement(GetRect());
}

void CMainFrame::OnChildNotify(CGrob* sender, int32_t code, int32_t param) { HandleChildNotify(sender, code, param); }

int32_t CMainFrame::HandleChildNotify(CGrob* sender, int32_t code, int32_t /*param*/)
{
    const bool pane = GetPaneKind(sender) != 0;
    if (code == CGrobTitleBar::kCmdHide && pane) return TogglePane(sender);
    // The null test matters: without it a null sender would equal a Mixing Window that does not
    // exist.
    if (code == CGrobTitleBar::kCmdFullScreen && (pane || (sender && sender == m_mixing.get()))) {
        if (m_fullScreen) LeaveFullScreen();
        else ToggleFullScreen(sender);
        return 1;
    }
    return m_fullScreen ? 0 : 1;
}

// ---- full screen ----

void CMainFrame::ToggleFullScreen(CGrob* element)
{
    // The menu bar stands for the whole set of objects here: once it exists, the toolbar, docks
    // and Mixing Window are used below without checks of their own.
    if (!element || element == m_fsElement || !m_menuBar) return;
    const bool entering = m_fullScreen == 0;
    if (!entering) {
        // Another element takes the whole frame.
        m_fsElement->SetDisplayState(0);
        // The old element goes back to its parent hidden and empty, like the rest of the frame.
        // Its real place is still in m_saved, which is filled only on entering.
        m_fsElement->SetVisible(false);
        m_fsElement->SetPlacement(CRectV());
        m_fsElement->SetParent(m_fsParent);
    } else {
        m_saved.clear();
        std::vector<CGrob*> hidden = {m_menuBar.get(), m_toolbar.get()};
        for (auto& dock : m_docks) hidden.push_back(dock.get());
        hidden.push_back(m_mixing.get());
        // Panes are listed after their docks, so on leaving their saved rectangles are applied
        // last and override whatever placing a dock did to them.
        for (const Pane& p : m_panes) hidden.push_back(p.bar.get());
        // Everything is recorded before the first object is hidden; otherwise hiding a dock could
        // already have changed what is recorded for its panes.
        for (CGrob* grob : hidden) m_saved.push_back(SavedPlace{grob, grob->GetRect(), grob->IsVisible()});
        for (const Pane& p : m_panes) p.bar->SuppressHideButton(true);
        for (const SavedPlace& saved : m_saved) {
            saved.grob->SetVisible(false);
            saved.grob->SetPlacement(CRectV());
        }
    }
    // Set before the window changes, so that its resize places the element alone.
    m_fullScreen = 1;
    m_fsElement = element;
    // Remembered before the element is moved under the frame, as LeaveFullScreen has to give it
    // back.
    m_fsParent = element->GetParent();
    element->SetParent(this);
    element->SetVisible(true);
    element->SetDisplayState(1);
    m_hideCountdown = AppOpts_GetFullScreenDelayMs();
    m_countdownTime = SysTimer_GetSeconds();
    // Only on entering: when one element replaces another the window is already frameless, and
    // reading its styles again would overwrite the ones to restore.
    if (m_window && entering) {
        // Frameless and maximised: the window's own edges go with the caption.
        const WindowId window = m_window->GetWindowId();
        m_fsWasMaximized = Win_IsMaximized(window);
        m_fsStyle = Win_GetStyle(window);
        m_fsExStyle = Win_GetExStyle(window);
        Win_SetStyle(window, m_fsStyle & ~(kWsCaption | kWsThickFrame));
        Win_SetExStyle(window, m_fsExStyle & ~kWsExClientEdge);
        // A maximised window stays so: going through the normal state on the way would
        // let the window manager's passing sizes count as the normal rect.
        if (!m_fsWasMaximized) Win_ShowMaximized(window);
    }
    // Needed when switching elements, where the window keeps its size and no resize would place
    // the new one.
    element->SetPlacement(GetRect());
    InvalidateAll();
}

void CMainFrame::LeaveFullScreen()
{
    if (!m_fullScreen) return;
    if (m_window) {
        const WindowId window = m_window->GetWindowId();
        Win_SetStyle(window, m_fsStyle);
        Win_SetExStyle(window, m_fsExStyle);
        // A window that was maximised before full screen stays maximised.
        if (!m_fsWasMaximized) Win_Restore(window);
    }
    m_fsElement->SetParent(m_fsParent);
    m_fsElement->SetDisplayState(0);
    for (const SavedPlace& saved : m_saved) {
        saved.grob->SetPlacement(saved.rect);
        saved.grob->SetVisible(saved.visible);
    }
    m_saved.clear();
    for (const Pane& p : m_panes) p.bar->SuppressHideButton(false);
    // Cleared only after the window and objects are back, so a resize set off by the style changes
    // above still finds full screen on.
    m_fullScreen = 0;
    m_fsElement = m_fsParent = nullptr;
    // The window may have another size than on entering, so the saved rectangles are followed by a
    // fresh placement.
    PlaceOverClient();
    if (IsPlaced()) SetPlacement(GetRect());
    InvalidateAll();
}

// ---- activity, the hide countdown and the auto-hide toolbar ----

bool CMainFrame::OnMouseHook(int32_t kind, CGrobMouseEvent& event)
{
    if (kind == kHookLButtonDown || kind == kHookMButtonDown || kind == kHookRButtonDown)
        NoteActivity(event.clientPoint, true);
    else if (kind == kHookMove)
        NoteActivity(event.clientPoint, false);
    // Only observes: the event goes on to the objects in every case.
    return false;
}

void CMainFrame::NoteActivity(const CPointV& cursor, bool force)
{
    // The delay starts over on any activity, however small the move; the distance matters only for
    // bringing hidden controls back.
    m_hideCountdown = AppOpts_GetFullScreenDelayMs();
    if (m_fullScreen != 2) return;
    // Measured from the previous activity, so a crawl of small moves leaves them hidden.
    const bool moved = std::abs(cursor.x - m_hiddenCursor.x) > kActivityDistance ||
                       std::abs(cursor.y - m_hiddenCursor.y) > kActivityDistance;
    // Stored even when the move is too short. Steps from 100 to 120 to 140 are 20 each and reveal
    // nothing, while a single move from 100 to 131 does; exactly 30 is not enough.
    m_hiddenCursor = cursor;
    if (!force && !moved) return;
    m_fullScreen = 1;
    m_fsElement->SetDisplayState(1);
    m_fsElement->SetPlacement(GetRect());
    m_fsElement->InvalidateAll();
}

void CMainFrame::TickPanes(const CGrobTickInfo& tick)
{
    const double now = tick.GetTime();
    m_tickCursor = tick.GetClientCursor();
    // The countdown runs on the clock, so late ticks do not stretch or shrink the delay.
    const double elapsedMs = (now - m_countdownTime) * 1000.0;
    // Advanced on every tick, also while a button is held, so the held time is not charged to the
    // countdown afterwards.
    m_countdownTime = now;
    if (m_fullScreen && m_hideCountdown > 0 && !tick.IsAnyButtonDown()) {
        // The step is capped at what is left, so the count stops at 0: 1500 less a tick of 400
        // leaves 1100, and a tick of 5000 leaves 0. A configured delay of 0 never gets here, so
        // the controls then stay up.
        m_hideCountdown -= int32_t(std::min(std::lround(elapsedMs), long(m_hideCountdown)));
        // Only the Video Output pane moves on to state 2; for another element the count simply
        // runs out.
        if (m_hideCountdown <= 0 && m_fullScreen == 1 && m_fsElement == GetPane(kVideoOutput)) {
            m_fullScreen = 2;
            m_hiddenCursor = m_tickCursor;
            m_fsElement->SetDisplayState(2);
            m_fsElement->SetPlacement(GetRect());
            m_fsElement->InvalidateAll();
        }
    }
    if (m_autoHide && !m_fullScreen) TickAutoHide(now, m_tickCursor);
}

void CMainFrame::TickAutoHide(double now, const CPointV& cursor)
{
    const CRectV& f = GetRect();
    const bool inFrame = f.Contains(cursor.x, cursor.y);
    const int32_t menuBottom = f.top + CMenuBar::kHeight;
    // Each stamp is renewed while its condition holds, so its age tells how long the cursor has
    // been away from the band, or resting on the menu bar. Last in the band at 10.0, the toolbar
    // goes at the first tick after 10.5.
    if (m_toolbarVisible) {
        if (inFrame && cursor.y < menuBottom + CMainToolbar::kHeight) m_inBandTime = now;
        else if (now - m_inBandTime > kToolbarHideDelay) {
            // Starts the other wait afresh, so the cursor must rest on the menu bar for the full
            // 0.2 seconds to bring the toolbar back.
            m_offMenuTime = now;
            ShowToolbar(false);
        }
        return;
    }
    if (!(inFrame && cursor.y > f.top && cursor.y < menuBottom)) m_offMenuTime = now;
    else if (now - m_offMenuTime > kToolbarShowDelay) {
        // Renewed on showing, or the old stamp could hide the toolbar again at the next tick if
        // the cursor had just left.
        m_inBandTime = now;
        ShowToolbar(true);
    }
}

void CMainFrame::SetAutoHideToolbar(bool on)
{
    m_autoHide = on ? 1 : 0;
    // Both waits begin now, so a stamp left from earlier cannot hide or show the toolbar at once.
    m_inBandTime = m_offMenuTime = SysTimer_GetSeconds();
    // In full screen only the flag changes; leaving it places the frame again and picks the
    // setting up.
    if (IsPlaced() && !m_fullScreen) SetPlacement(GetRect());
}

}  // namespace velmor
