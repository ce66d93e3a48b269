/*
 * Lays panes out one after another along a dock and paints the gaps between them. Adding or
 * removing a pane resets the fractions to equal shares and, if the dock already has a place, runs
 * SetPlacement again on its current rectangle. SetPlacement turns the fractions into pane
 * rectangles, and Paint later derives the splitters from those rectangles, so a changed fraction
 * shows only after the next placement. The dock refers to its panes without deleting them.
 */
#include "shell/PaneDock.h"

#include <algorithm>

#include "shell/SkinGraphics.h"
#include "toolkit/DrawBasics.h"

namespace velmor {
namespace {

constexpr int32_t kSplitterColour = 85;

}  // namespace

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
    // Only stores the value: the other fractions are not rebalanced and nothing moves until
    // SetPlacement runs.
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
    // With no panes the loop body never runs, so there is no division by zero.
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
    // The fractions must be set before the layout, since Replace reads them; the 0 given above is
    // only a placeholder.
    ShareEqually();
    Replace();
    return 1;
}

int32_t CPaneDock::RemovePane(CGrob* pane)
{
    auto it = std::find_if(m_panes.begin(), m_panes.end(), [pane](const Entry& e) { return e.pane == pane; });
    if (it == m_panes.end()) return 0;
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
    return 1;
}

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
    // Hidden panes count here too. Two visible panes at 0.5 in a dock from 0 to 1000 leave 1000 -
    // 4 - 1 = 995: the first takes 0 to 497, the splitter 497 to 499, the second 499 to 1000.
    const float usable = float(end - start - kSplitter * GetPaneCount() - 1);
    int32_t s = start;
    CGrob* last = nullptr;
    for (const Entry& entry : m_panes)
        if (entry.pane->IsVisible()) last = entry.pane;
    for (const Entry& entry : m_panes) {
        int32_t e = s + int32_t(usable * entry.fraction);
        // The last visible pane runs to the dock's end, taking up what truncation and the shares
        // of hidden panes left over.
        if (entry.pane == last) e = end;
        CRectV paneRect;
        if (horizontal)
            paneRect = CRectV(s, m_side == kBottom ? rect.top + kEdge : rect.top, e,
                              m_side == kTop ? rect.bottom - kEdge : rect.bottom);
        else
            paneRect = CRectV(m_side == kRight ? rect.left + kEdge : rect.left, s,
                              m_side == kLeft ? rect.right - kEdge : rect.right, e);
        entry.pane->SetPlacement(paneRect);
        // A hidden pane gets a rectangle but does not advance the start, so the next pane begins
        // at the same spot.
        if (entry.pane->IsVisible()) s = e + kSplitter;
    }
}

void CPaneDock::OnChildNotify(CGrob* sender, int32_t code, int32_t param)
{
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
    // The final entry needs no turn: it is either the last visible pane or hidden, and neither has
    // a splitter after it.
    for (size_t i = 0; i + 1 < m_panes.size(); ++i) {
        CGrob* pane = m_panes[i].pane;
        if (!pane->IsVisible() || pane == last) continue;
        const CRectV& r = pane->GetRect();
        const CRectV gap = horizontal ? CRectV(r.right, r.top, r.right + kSplitter, r.bottom)
                                      : CRectV(r.left, r.bottom, r.right, r.bottom + kSplitter);
        if (meet.IntersectionOf(gap, clip)) Draw_FillRect(colour, dc, meet);
    }
}

}  // namespace velmor
