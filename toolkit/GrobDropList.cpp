/*
 * Shows a combo box's items in a window of its own and turns mouse and key input into a selection
 * in the combo. No items are stored here: painting asks the combo for the count, the row height
 * and the drawing, while the hover row and scroll position decide what is highlighted and where
 * the rows begin. The combo can go away while the list is open, so it is fetched through Combo()
 * and null ends the work. Keys and wheel turns pause the mouse hover, and the panel's ticks run
 * that pause down.
 */
#include "toolkit/GrobDropList.h"

#include <algorithm>

#include "platform/window/WinKeys.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kTextInset = 3;
constexpr double kWheelPause = 1.0;
constexpr double kKeyPause = 0.4;
// Taken off once per tick whatever time has really passed, so a key pause of 0.4 lasts 8 ticks and
// a wheel pause of 1.0 lasts 20.
constexpr double kPauseStep = 0.05;

}  // namespace

// The combo must exist here, since its life token is taken at once. The panel has to be built
// before the scroll bar, which is its child; the order of the members in the class ensures that.
CGrobDropList::CGrobDropList(WindowId owner, CGrobComboBox* combo, const CRectV& rect)
    : CWndBase(owner, 0, CPointV(rect.left, rect.top), 2, 0), m_combo(combo), m_life(combo->GetLife()),
      m_panel(&GetRoot(), *this), m_scroll(&m_panel, false, false, this)
{
    CWndBaseKind(owner, rect, 2);
}

CGrobDropList::~CGrobDropList() = default;

void CGrobDropList::OnCreate()
{
    CWndBase::OnCreate();
    m_createdWindow = GetWindow();
    m_mouseDown = 0;
    m_suppression = 0.0;
    CGrobComboBox* combo = Combo();
    if (!combo) {
        Close(0);
        return;
    }
    // Set before UpdateScroll, which picks the page from it.
    m_hoverRow = combo->GetCurSel();
    WinRect client;
    GetClientRect(client);
    // With rows of 16 pixels, 20 items and at most 8 rows this gives 16 * 8 + 3 = 131.
    int32_t height = combo->GetRowHeight() * std::min(combo->GetCount(), combo->GetMaxRows()) + 3;
    if (client.bottom != height) SetClientSize(client.right, height);
    // Called directly so that the panel and its bar are placed even when the window already had
    // the right height.
    OnSize(CPointV(client.right, height));
    UpdateScroll();
    // The list ends when the focus leaves it, so it takes the focus from the start.
    Win_SetFocus(GetWindow());
    // The panel is the object that passes keys on to HandleKey, so it needs the focus inside the
    // window.
    m_panel.SetFocus();
}

bool CGrobDropList::OnSize(CPointV size)
{
    m_panel.SetPlacement(CRectV(0, 0, size.x, size.y));
    return false;
}

void CGrobDropList::UpdateScroll()
{
    CGrobComboBox* combo = Combo();
    if (!combo) return;
    int32_t count = combo->GetCount(), rows = combo->GetMaxRows();
    if (rows >= count) {
        m_scroll.SetVisible(false);
        return;
    }
    m_scroll.SetRange(count - rows, false);
    m_scroll.SetPage(rows);
    m_scroll.SetVisible(true);
    // Integer division finds the page: with 8 rows and hover row 13 the position is 8 * (13 / 8) =
    // 8. A hover row of -1 counts as row 0.
    m_scroll.SetPos(rows * (std::max(m_hoverRow, 0) / rows), false);
}

void CGrobDropList::OnScrollChanged(CGrobScrollBar* /*bar*/, bool /*increased*/) { m_panel.InvalidateAll(); }

int32_t CGrobDropList::RowAt(const CPointV& point) const
{
    CGrobComboBox* combo = Combo();
    const CRectV& r = m_panel.GetRect();
    if (!combo || !r.Contains(point.x, point.y)) return -1;
    int32_t row = (point.y - r.top) / combo->GetRowHeight();
    // A hidden bar may still hold an old position, so it counts as 0. With the bar at 8 and rows
    // of 16 pixels, a point 40 pixels below the top is in row 2 and gives item 10.
    int32_t index = (m_scroll.IsVisible() ? m_scroll.GetPos() : 0) + row;
    return index < combo->GetCount() ? index : -1;
}

bool CGrobDropList::HandleKey(CGrobKeyEvent& event)
{
    CGrobComboBox* combo = Combo();
    if (!combo) return false;
    m_suppression = kKeyPause;
    bool handled = combo->OnKeyDown(event);
    // The key may have led to the combo's end, so its life is checked again before it is used.
    if (Combo() && combo->GetCurSel() != m_hoverRow) {
        m_hoverRow = combo->GetCurSel();
        UpdateScroll();
        m_panel.InvalidateAll();
    }
    return handled;
}

// ---- the panel: the list's rows ----

void CGrobDropList::CPanel::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& r = GetRect();
    // Placed even while hidden, so UpdateScroll only has to show it. A panel narrower than the bar
    // gives it the whole width.
    m_list.m_scroll.SetPlacement(CRectV(std::max(r.left, r.right - kScrollWidth), r.top, r.right, r.bottom));
}

void CGrobDropList::CPanel::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& rect = GetRect();
    CRectV meet;
    if (!meet.IntersectionOf(rect, clip)) return;
    // The last row drawn can start inside the panel and reach past its bottom, so drawing is
    // confined to the visible part.
    CClipRegion region(&dc, meet);
    DrawColour top, bottom, frame;
    GetColours(top, bottom, frame);
    Draw_FillRect(top, dc, rect);
    CGrobComboBox* combo = m_list.Combo();
    if (!combo) return;
    DrawColour gradTop, gradBottom;
    combo->GetGradient(gradTop, gradBottom);
    int32_t rowHeight = combo->GetRowHeight();
    int32_t textRight = m_list.m_scroll.IsVisible() ? m_list.m_scroll.GetRect().left : rect.right;
    int32_t index = m_list.m_scroll.IsVisible() ? m_list.m_scroll.GetPos() : 0;
    for (int32_t y = rect.top; y < rect.bottom && index < combo->GetCount(); y += rowHeight, ++index) {
        CRectV row(rect.left, y, rect.right, y + rowHeight);
        if (index == m_list.m_hoverRow && !combo->IsItemDisabled(index))
            Draw_GradientRect(row, dc, row, gradTop, gradBottom, kGradientVertical);
        combo->PaintItem(dc, index, CRectV(rect.left + kTextInset, y, textRight, y + rowHeight), true);
    }
}

void CGrobDropList::CPanel::OnMouseMove(CGrobMouseEvent& event)
{
    // Keys can scroll the rows under a resting mouse; without the pause a small move would take
    // the highlight back from the keyboard.
    if (m_list.m_suppression > 0.0) return;
    int32_t row = m_list.RowAt(event.clientPoint);
    if (row == m_list.m_hoverRow) return;
    m_list.m_hoverRow = row;
    InvalidateAll();
}

void CGrobDropList::CPanel::OnLButtonDown(CGrobMouseEvent& /*event*/)
{
    // With the capture, a release outside the panel still arrives and ends the press.
    SetCapture();
    m_list.m_mouseDown = 1;
}

void CGrobDropList::CPanel::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    // A release without a press in this panel, such as one whose press happened elsewhere, selects
    // nothing.
    if (!m_list.m_mouseDown) return;
    m_list.m_mouseDown = 0;
    ReleaseCapture();
    CGrobComboBox* combo = m_list.Combo();
    int32_t row = m_list.m_hoverRow;
    // The row comes from the last hover, not from the release point. Over no row or a disabled
    // item the list stays open.
    if (!combo || row < 0 || row >= combo->GetCount() || combo->IsItemDisabled(row)) return;
    combo->SetCurSel(row);
    m_list.Close(1);
}

void CGrobDropList::CPanel::OnRButtonUp(CGrobMouseEvent& event)
{
    CGrobComboBox* combo = m_list.Combo();
    if (combo && combo->GetListener()) combo->GetListener()->OnComboRButtonUp(combo, m_list.m_hoverRow, event);
}

void CGrobDropList::CPanel::OnMouseWheel(CGrobMouseEvent& event)
{
    CGrobKeyEvent key;
    key.key = int32_t(event.wheelDelta > 0 ? kVkUp : kVkDown);
    m_list.HandleKey(key);
    // Must follow HandleKey, which sets the shorter key pause.
    m_list.m_suppression = kWheelPause;
}

bool CGrobDropList::CPanel::OnKeyDown(CGrobKeyEvent& event) { return m_list.HandleKey(event); }

void CGrobDropList::CPanel::OnTick(const CGrobTickInfo& tick)
{
    // While the button is held with the cursor above or below the panel, the rows scroll by one
    // per tick.
    if (m_list.m_mouseDown && tick.IsAnyButtonDown() && m_list.m_scroll.IsVisible()) {
        const CPointV& p = tick.GetClientCursor();
        int32_t old = m_list.m_scroll.GetPos();
        if (p.y >= GetRect().bottom) m_list.m_scroll.SetPos(old + 1, false);
        else if (p.y < GetRect().top) m_list.m_scroll.SetPos(old - 1, false);
        if (m_list.m_scroll.GetPos() != old) InvalidateAll();
    }
    // Steps of 0.05 do not add up exactly: what is left below a step's rounding is none.
    double left = m_list.m_suppression - kPauseStep;
    m_list.m_suppression = left > 1e-9 ? left : 0.0;
}

}  // namespace velmor
