/*
 * Lays out panes in a row or column, with draggable splitters between the visible ones and a
 * resize strip along one edge of the dock. Each pane carries a fraction of the usable length,
 * which SetPlacement turns into a rectangle. A splitter drag works the other way: MoveSplitter
 * changes rectangles directly, and the button release turns them back into fractions and lays the
 * dock out again. Both directions must compute the usable length alike, or panes would change size
 * on release. Panes are held by plain pointer; removing one hands it to the dock's parent and does
 * not destroy it.
 */
#include "shell/appstart/PaneDock.h"

#include <algorithm>
#include <cmath>

#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

constexpr int32_t kSplitterColour = 85;
constexpr int32_t kCursorVerticalResize = 12;
constexpr int32_t kCursorHorizontalResize = 13;

}  // namespace

// Finds a fraction that, multiplied by the same whole and truncated, gives back the part. Plain
// division can land just under it, and a 100 pixel pane would come back as 99, so the loop raises
// the share by the smallest float steps until the product reaches the part.
float CPaneDock::ShareOf(int32_t part, int32_t whole)
{
    if (whole <= 0) return 0.0f;
    float share = float(part) / float(whole);
    while (int32_t(float(whole) * share) < part) share = std::nextafter(share, 2.0f);
    return share;
}

CPaneDock::CPaneDock(CGrob* parent, int32_t side) : CGrob(parent, false), m_side(side) { SetPassUnhandledMouse(); }

CPaneDock::~CPaneDock() = default;

CGrob* CPaneDock::GetPane(int32_t index) const
{
    return index >= 0 && index < GetPaneCount() ? m_panes[size_t(index)].pane : nullptr;
}

float CPaneDock::GetPaneFraction(int32_t index) const
{
    return index >= 0 && index < GetPaneCount() ? m_panes[size_t(index)].fraction : 0.0f;
}

void CPaneDock::SetPaneFraction(int32_t index, float fraction)
{
    // Takes effect at the next placement; the panes do not move here.
    if (index >= 0 && index < GetPaneCount()) m_panes[size_t(index)].fraction = fraction;
}

bool CPaneDock::HasVisiblePane() const
{
    return std::any_of(m_panes.begin(), m_panes.end(), [](const Entry& e) { return e.pane->IsVisible(); });
}

bool CPaneDock::IsInResizeEdge(const CPointV& point) const
{
    return IsVisible() && m_edge.Contains(point.x, point.y);
}

void CPaneDock::ShareEqually()
{
    // Hidden panes count too. Adding and removing both come through here, so sizes set by dragging
    // are lost when a pane joins or leaves.
    for (Entry& entry : m_panes) entry.fraction = 1.0f / float(m_panes.size());
}

void CPaneDock::Replace()
{
    if (IsPlaced()) SetPlacement(GetRect());
}

int32_t CPaneDock::AddPane(CGrob* pane)
{
    m_panes.push_back({pane, 0.0f});
    pane->SetParent(this);
    ShareEqually();
    Replace();
    return 1;
}

int32_t CPaneDock::RemovePane(CGrob* pane)
{
    auto it = std::find_if(m_panes.begin(), m_panes.end(), [pane](const Entry& e) { return e.pane == pane; });
    if (it == m_panes.end()) return 0;
    // The erase shifts the indices, and a drag still in progress would go on with the wrong pane
    // or past the end.
    if (m_dragIndex >= 0) {
        m_dragIndex = -1;
        ReleaseCapture();
    }
    m_panes.erase(it);
    // Detached panes keep a parent: the dock's, so they stay in the frame's tree.
    pane->SetParent(GetParent());
    ShareEqually();
    Replace();
    return 1;
}

int32_t CPaneDock::RemoveAllPanes()
{
    for (const Entry& entry : m_panes) entry.pane->SetParent(GetParent());
    m_panes.clear();
    m_dragIndex = -1;
    return 1;
}

int32_t CPaneDock::SwapPanes(CGrob* pane, const CPointV& point)
{
    const auto at = [this](const CGrob* p) {
        return std::find_if(m_panes.begin(), m_panes.end(), [p](const Entry& e) { return e.pane == p; });
    };
    const auto dragged = at(pane);
    if (dragged == m_panes.end()) return 0;
    const auto over = std::find_if(m_panes.begin(), m_panes.end(),
                                   [&point](const Entry& e) { return e.pane->IsVisible() && e.pane->ContainsPoint(point); });
    if (over == m_panes.end() || over == dragged) return 0;
    CGrob* other = over->pane;
    // Whole entries change places, so each pane takes its fraction along to its new position.
    std::iter_swap(dragged, over);
    // Sizes follow the fractions again at the next placement of the dock.
    const CRectV draggedRect = pane->GetRect();
    pane->SetPlacement(other->GetRect());
    other->SetPlacement(draggedRect);
    InvalidateAll();
    return 1;
}

int32_t CPaneDock::NextVisible(int32_t index) const
{
    for (int32_t i = index + 1; i < GetPaneCount(); ++i)
        if (m_panes[size_t(i)].pane->IsVisible()) return i;
    return -1;
}

int32_t CPaneDock::HitTestSplitter(const CPointV& point) const
{
    if (!IsVisible() || !ContainsPoint(point) || GetPaneCount() < 2) return -1;
    const int32_t along = IsHorizontal() ? point.x : point.y;
    // Hidden panes take no room: a splitter lies between two visible neighbours.
    for (int32_t i = 0; i < GetPaneCount(); ++i) {
        if (!m_panes[size_t(i)].pane->IsVisible()) continue;
        const int32_t next = NextVisible(i);
        if (next < 0) break;
        // The range is half open: a pane ending at 100 and a neighbour starting at 104 give hits
        // from 100 to 103.
        if (along >= End(m_panes[size_t(i)].pane->GetRect()) && along < Start(m_panes[size_t(next)].pane->GetRect()))
            return i;
    }
    return -1;
}

CRectV CPaneDock::WithExtent(const CRectV& r, int32_t start, int32_t end) const
{
    return IsHorizontal() ? CRectV(start, r.top, end, r.bottom) : CRectV(r.left, start, r.right, end);
}

// Moves the far end of a pane and the near end of its next visible neighbour, whose own far end
// stays fixed. The pane's minimum is applied first and the neighbour's second, so the neighbour
// wins when both do not fit; the pane may then fall below its minimum, but not below zero length.
void CPaneDock::MoveSplitter(int32_t index, const CRectV& rect)
{
    CGrob* pane = GetPane(index);
    if (!pane) return;
    const int32_t start = Start(rect);
    int32_t end = std::max(End(rect), start + kSmallestPane);
    const int32_t next = NextVisible(index);
    if (next >= 0) {
        CGrob* nextPane = m_panes[size_t(next)].pane;
        const CRectV nextRect = nextPane->GetRect();
        const int32_t nextEnd = End(nextRect);
        int32_t nextStart = end + kSplitter;
        // If kSmallestPane were 40 and kSplitter 4, a neighbour ending at 300 could start no later
        // than 260, and the pane would stop at 256.
        if (nextEnd - nextStart < kSmallestPane) {
            nextStart = nextEnd - kSmallestPane;
            end = std::max(start, nextStart - kSplitter);
        }
        nextPane->SetPlacement(WithExtent(nextRect, nextStart, nextEnd));
    }
    pane->SetPlacement(WithExtent(rect, start, end));
    InvalidateAll();
}

void CPaneDock::ShowResizeCursor()
{
    if (CGrobHostWindow* window = GetWindow())
        Win_SetCursor(window->GetWindowId(),
                      GIDX_GetCursor(IsHorizontal() ? kCursorHorizontalResize : kCursorVerticalResize));
}

void CPaneDock::OnLButtonDown(CGrobMouseEvent& event)
{
    const int32_t index = HitTestSplitter(event.clientPoint);
    if (index < 0) {
        event.unhandled = 1;
        return;
    }
    ShowResizeCursor();
    SetCapture();
    m_dragIndex = index;
}

void CPaneDock::OnMouseMove(CGrobMouseEvent& event)
{
    if (m_dragIndex >= 0) {
        const CRectV& r = m_panes[size_t(m_dragIndex)].pane->GetRect();
        // The pane's start stays put and the mouse supplies the new end, which MoveSplitter then
        // limits.
        MoveSplitter(m_dragIndex, WithExtent(r, Start(r), IsHorizontal() ? event.clientPoint.x : event.clientPoint.y));
        ShowResizeCursor();
        return;
    }
    if (HitTestSplitter(event.clientPoint) >= 0) ShowResizeCursor();
    else event.unhandled = 1;
}

void CPaneDock::OnLButtonUp(CGrobMouseEvent& event)
{
    if (m_dragIndex < 0) {
        event.unhandled = 1;
        return;
    }
    m_dragIndex = -1;
    ReleaseCapture();
    const CRectV& r = GetRect();
    // Must equal the length SetPlacement shares out, so here too hidden panes count towards the
    // splitter room and one more pixel is held back.
    const int32_t usable = End(r) - Start(r) - kSplitter * GetPaneCount() - 1;
    for (Entry& entry : m_panes) {
        const CRectV& p = entry.pane->GetRect();
        entry.fraction = ShareOf(End(p) - Start(p), usable);
    }
    Replace();
}

// The resize strip lies opposite the docked side, for example on the right edge of a left dock,
// and the panes give up kEdge pixels there so that they do not cover it.
void CPaneDock::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    switch (m_side) {
    case kTop: m_edge = CRectV(rect.left, rect.bottom - kEdge, rect.right, rect.bottom); break;
    case kRight: m_edge = CRectV(rect.left, rect.top, rect.left + kEdge, rect.bottom); break;
    case kBottom: m_edge = CRectV(rect.left, rect.top, rect.right, rect.top + kEdge); break;
    default: m_edge = CRectV(rect.right - kEdge, rect.top, rect.right, rect.bottom); break;
    }
    const bool horizontal = IsHorizontal();
    const int32_t start = horizontal ? rect.left : rect.top;
    const int32_t end = horizontal ? rect.right : rect.bottom;
    const float usable = float(end - start - kSplitter * GetPaneCount() - 1);
    int32_t s = start;
    CGrob* last = nullptr;
    for (const Entry& entry : m_panes)
        if (entry.pane->IsVisible()) last = entry.pane;
    for (const Entry& entry : m_panes) {
        int32_t e = s + int32_t(usable * entry.fraction);
        // The last visible pane runs to the end and takes up what truncation and the reserved
        // pixels leave: with 201 usable pixels and two halves, the first gets 100 and the second
        // the rest.
        if (entry.pane == last) e = end;
        CRectV paneRect;
        if (horizontal)
            paneRect = CRectV(s, m_side == kBottom ? rect.top + kEdge : rect.top, e,
                              m_side == kTop ? rect.bottom - kEdge : rect.bottom);
        else
            paneRect = CRectV(m_side == kRight ? rect.left + kEdge : rect.left, s,
                              m_side == kLeft ? rect.right - kEdge : rect.right, e);
        entry.pane->SetPlacement(paneRect);
        // A hidden pane still gets a rectangle, but the next pane starts at the same place, so it
        // takes no room.
        if (entry.pane->IsVisible()) s = e + kSplitter;
    }
}

void CPaneDock::OnChildNotify(CGrob* sender, int32_t code, int32_t param)
{
    // The panes have the dock as their parent, so their notices are relayed to reach the dock's
    // own parent, with the pane still named as sender.
    if (CGrob* parent = GetParent()) parent->OnChildNotify(sender, code, param);
}

void CPaneDock::Paint(CDrawDC& dc, const CRectV& clip)
{
    const DrawColour colour = GIDX_GetColour(kSplitterColour);
    CRectV meet;
    if (meet.IntersectionOf(m_edge, clip)) Draw_FillRect(colour, dc, meet);
    const bool horizontal = IsHorizontal();
    CGrob* last = nullptr;
    for (const Entry& entry : m_panes)
        if (entry.pane->IsVisible()) last = entry.pane;
    for (size_t i = 0; i + 1 < m_panes.size(); ++i) {
        CGrob* pane = m_panes[i].pane;
        // A gap is painted only behind a visible pane that has another visible one after it, which
        // matches the splitters HitTestSplitter finds.
        if (!pane->IsVisible() || pane == last) continue;
        const CRectV& r = pane->GetRect();
        const CRectV gap = horizontal ? CRectV(r.right, r.top, r.right + kSplitter, r.bottom)
                                      : CRectV(r.left, r.bottom, r.right, r.bottom + kSplitter);
        if (meet.IntersectionOf(gap, clip)) Draw_FillRect(colour, dc, meet);
    }
}

}  // namespace velmor
