// Mouse, keys and painting of CGrobListView.
#include <algorithm>
#include <cstdlib>

#include "platform/window/WinKeys.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobListView.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdiHolders.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

// The tests use a strict greater-than, so a move of 5 pixels still counts as a click and the sixth
// starts a drag.
constexpr int32_t kDragDistance = 5;
constexpr DrawColour kSelectedColour = 0xFF9E00;
constexpr DrawColour kMarkedColour = 0x0099FF;
constexpr DrawColour kWhite = 0xFFFFFF;
constexpr DrawColour kOverlayBottom = 0x9B9B9B;
// 51 / 255 gives 0.2, so the hot overlay covers a fifth and the item stays readable beneath it.
constexpr float kOverlayAlpha = float(0x33) / 255.0f;

}  // namespace

void CGrobListView::SetCursor(int32_t cursor)
{
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(cursor));
}

// ---- header ----

void CGrobListView::OnButtonDown(CGrobButton* button, CGrobMouseEvent& event)
{
    const CPointV& pt = event.clientPoint;
    // Splitters are tested before the button itself, so a press on one resizes even when columns
    // may not be moved, and never arms a move as well.
    for (int32_t i = 0; i < m_columns.GetCount(); ++i) {
        if (m_columns[i].visible && m_columns[i].splitter.Contains(pt.x, pt.y)) {
            m_resizing = 1;
            m_resizeColumn = i;
            SetCapture();
            SetCursor(kCursorSize);
            return;
        }
    }
    if (!m_columnsMovable) return;
    for (int32_t i = 0; i < m_columns.GetCount(); ++i) {
        if (m_columns[i].button == button && button->ContainsPoint(pt)) {
            // This only arms the move. ColumnMouseMove starts it once the pointer has gone far
            // enough sideways, so a plain click on a header leaves the column order alone.
            m_moveArmed = 1;
            m_movePress = pt;
            m_moveColumn = i;
        }
    }
}

void CGrobListView::OnButtonUp(CGrobButton* /*button*/, CGrobMouseEvent& /*event*/)
{
    m_moveArmed = 0;
}

void CGrobListView::OnButtonHover(CGrobButton* /*button*/, CGrobMouseEvent& event)
{
    ColumnMouseMove(event);
}

// Runs from OnButtonHover and, while the pointer is over the header, from OnMouseMove. It turns an
// armed press into a column move and shows the resize cursor over splitters.
void CGrobListView::ColumnMouseMove(CGrobMouseEvent& event)
{
    const CPointV& pt = event.clientPoint;
    if (m_moveArmed) {
        // The button is already up although the move is still armed, so the release did not reach
        // OnButtonUp.
        if (!event.left) {
            m_moveArmed = 0;
        } else if (std::abs(pt.x - m_movePress.x) > kDragDistance) {
            m_moveArmed = 0;
            // From here on OnMouseMove swaps the columns, until EndColumnDrag clears the flag and
            // gives the capture back.
            m_moving = 1;
            SetCapture();
            SetCursor(kCursorMove);
            return;
        }
    }
    for (const CListColumn& c : m_columns) {
        if (c.visible && c.splitter.Contains(pt.x, pt.y)) {
            SetCursor(kCursorSize);
            break;
        }
    }
}

// Does no more than disarm when no column is being resized or moved, so OnLButtonUp can call it
// without checking first.
void CGrobListView::EndColumnDrag()
{
    if (m_resizing) {
        m_resizing = 0;
        if (IsAnyCapture()) ReleaseCapture();
        UpdateScrollBars();
    }
    if (m_moving) {
        m_moving = 0;
        if (IsAnyCapture()) ReleaseCapture();
    }
    m_moveArmed = 0;
}

void CGrobListView::ShowColumnMenu(const CGrobMouseEvent& event)
{
    CGrobHostWindow* window = GetWindow();
    if (!window) return;
    CPopupMenu menu;
    // This id must lie outside 1 to the column count, since the columns below use those ids.
    int32_t fitAll = FitAllCommand();
    menu.AppendItem(fitAll, u"Fit all Columns");
    menu.CheckItem(fitAll, m_fitAll != 0);
    menu.AppendSeparator();
    for (int32_t i = 0; i < m_columns.GetCount(); ++i) {
        // Ids are the column index plus one: column 0 gets id 1, and no column gets 0.
        // OnColumnMenuCommand has to undo the same shift.
        menu.AppendItem(i + 1, m_columns[i].title.GetString());
        menu.CheckItem(i + 1, m_columns[i].visible != 0);
    }
    OnColumnMenuCommand(menu.Track(event.screenPoint, window->GetWindowId()));
}

// ---- mouse on the rows ----

void CGrobListView::OnLButtonDown(CGrobMouseEvent& event)
{
    // Lets OnLButtonUp tell a release that belongs to a press on the list from a stray one.
    m_buttonDownSeen = 1;
    // Stays 0 while the selection change is still owed; OnLButtonUp then makes it.
    m_selectionOnPress = 0;
    const CPointV& pt = event.clientPoint;
    bool shift = event.shift != 0, control = event.control != 0;
    CListItem* item = ItemFromPoint(pt);
    if (item) {
        // Taken before any selection change, so it is true only if the item was already the sole
        // selected one. The first click on an item therefore selects it, and only a later click
        // can arm the label editor.
        bool only = m_selection.GetCount() == 1 && m_selection[0] == item;
        if (!only || shift || control) {
            CancelLabelEdit();
            // With several selected the change waits for the release, so the block can be dragged.
            if (m_selection.GetCount() <= 1) {
                SelectItemEx(item, true, shift, control);
                m_selectionOnPress = 1;
            }
        }
        if (only && !shift && !control) {
            CRectV r = GetItemRect(item);
            // Only armed here: a double click or the start of a drag cancels it again.
            if (GetLabelRect(r, GetIconRect(r)).Contains(pt.x, pt.y)) ArmLabelEdit(item);
            SelectItemEx(item, true, false, false);
            m_selectionOnPress = 1;
        }
        m_pressedOnItem = 1;
        m_pressPoint = pt;
        if (m_sink) m_sink->OnItemClick(this, event);
    } else if (!shift && !control && m_rows.Contains(pt.x, pt.y)) {
        ClearSelection(true);
        m_selectionOnPress = 1;
    }
}

// The modes exclude each other in this order: column resize, column move, then dragging or
// hovering over items. The two column modes return early, so the hot item does not change during
// them.
void CGrobListView::OnMouseMove(CGrobMouseEvent& event)
{
    const CPointV& pt = event.clientPoint;
    if (m_resizing) {
        CListColumn& c = m_columns[m_resizeColumn];
        int32_t width = std::max(pt.x - c.button->GetRect().left, kMinColumnWidth);
        float old = c.fraction;
        c.width = width;
        // The divisor is at least 1, so a list without width cannot divide by zero. A column 100
        // wide in a list of 400 gets 0.25.
        c.fraction = float(width) / float(std::max(GetRect().Width(), 1));
        int32_t after = m_columns.GetCount() - m_resizeColumn - 1;
        if (after > 0) {
            // The columns to the right share the change equally, which keeps the sum of the
            // fractions. If column 1 of four grows from 0.25 to 0.35, columns 2 and 3 lose 0.05
            // each. The last column has none after it, so nothing is shared out.
            float share = (old - c.fraction) / float(after);
            for (int32_t i = m_resizeColumn + 1; i < m_columns.GetCount(); ++i) m_columns[i].fraction += share;
        }
        Layout();
        InvalidateAll();
        SetCursor(kCursorSize);
        return;
    }
    if (m_moving) {
        SetCursor(kCursorMove);
        int32_t at = ColumnFromX(pt.x);
        if (at >= 0 && at != m_moveColumn) {
            // The swap is tried, laid out and kept only if the dragged column ends up under the
            // pointer. Take a column 50 wide, dragged from 0 over a neighbour 150 wide: at x 60 it
            // would land at 150 to 200, so the swap is undone, while at x 160 it stays. Without
            // this test the next mouse move would swap the two back and they would flicker.
            std::swap(m_columns[at], m_columns[m_moveColumn]);
            Layout();
            // The button's own top is used as y, so only the horizontal position decides and the
            // pointer may leave the header during the move.
            if (!m_columns[at].button->ContainsPoint(CPointV(pt.x, m_columns[at].button->GetRect().top))) {
                std::swap(m_columns[at], m_columns[m_moveColumn]);
                Layout();
            } else {
                m_moveColumn = at;
            }
        }
        return;
    }
    if (m_header.Contains(pt.x, pt.y)) ColumnMouseMove(event);
    if (m_dragging) {
        SetCursor(kCursorDrag);
        // Each move above or below the rows scrolls one step, so a drag can reach items outside
        // the view.
        if (pt.y < m_rows.top) ScrollLine(true);
        else if (pt.y > m_rows.bottom) ScrollLine(false);
    } else if (!m_pressedOnItem) {
        if (m_hot) event.tooltipText = m_hot->tooltip;
    } else if (event.left) {
        if (std::abs(pt.x - m_pressPoint.x) > kDragDistance || std::abs(pt.y - m_pressPoint.y) > kDragDistance) {
            CancelLabelEdit();
            if (!m_sink || m_sink->OnBeginDrag(m_pressPoint, pt) == 0) {
                m_pressedOnItem = 0;
                m_dragging = 1;
                // Kept so that OnLButtonUp can see whether the block was dropped on the item where
                // the drag began, in which case nothing is moved.
                m_dragStartHot = m_hot;
                // The dragged block stays selected when the button is released.
                m_selectionOnPress = 1;
                SetCapture();
            }
        }
    } else {
        // The button is no longer held, so the press is over even though its release was not
        // handled here.
        m_pressedOnItem = 0;
    }
    SetHotItem(pt);
}

void CGrobListView::SetHotItem(const CPointV& point)
{
    CListItem* item = ItemFromPoint(point);
    if (item == m_hot) return;
    // The sink gets the address of the new item before it is stored, so what it writes there
    // becomes the hot item.
    if (m_sink) m_sink->OnHotItemChange(this, &m_hot, &item);
    // Both the old and the new item need repainting, as one loses the overlay and the other gains
    // it. Either may be null, which InvalidateItem has to accept.
    InvalidateItem(m_hot);
    m_hot = item;
    InvalidateItem(m_hot);
}

// Unlike SetHotItem, this drops the hot item without telling the sink.
void CGrobListView::OnMouseLeave()
{
    InvalidateItem(m_hot);
    m_hot = nullptr;
}

void CGrobListView::OnLButtonUp(CGrobMouseEvent& event)
{
    // Header drags begin in OnButtonDown, which does not set m_buttonDownSeen; the capture they
    // hold is what lets their release through.
    if (!m_buttonDownSeen && !IsAnyCapture()) return;
    EndColumnDrag();
    if (m_dragging) {
        m_dragging = 0;
        if (IsAnyCapture()) ReleaseCapture();
        if (m_hot != m_dragStartHot) {
            // The selection may be in click order; the block must keep its display order.
            SortByDisplayOrder(m_selection);
            m_selOrderDirty = 0;
            // A copy, so MoveItems can change the target without touching m_hot. It is null when
            // the pointer is over no item.
            CListItem* target = m_hot;
            MoveItems(m_selection, &target);
            if (m_sink) m_sink->OnItemsMoved();
        }
        // Reported after every drag of the list's own, also when nothing was moved, and after
        // OnItemsMoved when something was.
        if (m_sink) m_sink->OnDragEnd();
    }
    // Makes the change that OnLButtonDown put off, with the modifier keys as they are at the
    // release.
    if (!m_selectionOnPress) {
        if (CListItem* item = ItemFromPoint(event.clientPoint))
            SelectItemEx(item, true, event.shift != 0, event.control != 0);
    }
    m_pressedOnItem = 0;
    m_buttonDownSeen = 0;
}

void CGrobListView::OnLButtonDblClk(CGrobMouseEvent& event)
{
    // The first click of the pair may have armed the label editor, which must not open on a double
    // click.
    CancelLabelEdit();
    if (m_sink) m_sink->OnItemDblClk(this, event);
}

void CGrobListView::OnRButtonUp(CGrobMouseEvent& event)
{
    if (m_header.Contains(event.clientPoint.x, event.clientPoint.y)) ShowColumnMenu(event);
    else if (m_sink) m_sink->OnContextMenu(this, event);
}

void CGrobListView::OnMouseWheel(CGrobMouseEvent& event)
{
    if (!event.wheelDelta) return;
    ScrollLine(event.wheelDelta > 0);
    // The rows have moved under a pointer that stands still, so the hot item is looked up again.
    SetHotItem(event.clientPoint);
}

// ---- keys ----

bool CGrobListView::OnKeyDown(CGrobKeyEvent& event)
{
    // Returning false leaves the key unhandled; true means the list has used it, even if the
    // selection stays as it was.
    if (event.character || event.control || event.alt) return false;
    CancelLabelEdit();
    int32_t n = m_display.GetCount();
    if (!IsFocus() || n == 0) return false;
    // At least 1, because it is used as a divisor below.
    int32_t r = std::max(m_perRow, 1);
    int32_t pg = GetVisibleCount();
    // Keys that go back start from the first entry of the selection (f), keys that go forward from
    // the last (l). Both are 0 when nothing is selected.
    int32_t f = m_selection.IsEmpty() ? 0 : GetItemIndex(m_selection[0]);
    int32_t l = m_selection.IsEmpty() ? 0 : GetItemIndex(m_selection[m_selection.GetCount() - 1]);
    int32_t target;
    switch (uint32_t(event.key)) {
    case kVkPrior: target = f - pg; break;
    case kVkNext: target = l + pg; break;
    case kVkEnd: target = n - 1; break;
    case kVkHome: target = 0; break;
    case kVkLeft: target = f - 1; break;
    case kVkUp: target = f - r; break;
    case kVkRight: target = l + 1; break;
    case kVkDown: target = l + r; break;
    default: return false;
    }
    if (f == target && l == target) return true;
    // A target outside the list keeps the column of f and takes the first or last row that has it.
    // With 10 items, 4 per row and item 7 selected, Down gives 11; column 3 of the last row is
    // also 11, past item 9, so one row is taken off and the selection stays at 7.
    if (target < 0) {
        target = f % r;
    } else if (target >= n) {
        target = f % r + r * ((n - 1) / r);
        if (target > n - 1) target -= r;
    }
    target = std::clamp(target, 0, n - 1);
    SelectItemEx(GetItem(target), true, event.shift != 0, false);
    return true;
}

// ---- painting ----

void CGrobListView::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    // Limits all drawing below to the visible part, as frames and text are laid out from full item
    // rects that may reach past it.
    CClipRegion region(&dc, meet);
    DrawColour top, bottom, frame;
    GetColours(top, bottom, frame);
    Draw_FillRect(top, dc, meet);
    CRectV rows;
    if (!rows.IntersectionOf(meet, m_rows)) return;
    if (!m_display.IsEmpty()) {
        if (m_iconGrid) PaintIcons(dc, rows);
        else PaintReport(dc, rows);
        return;
    }
    CStr text;
    // The text is shown only if the sink supplies one, and it is centred in the whole list, header
    // included.
    if (!m_sink || !m_sink->GetEmptyText(this, text)) return;
    CFontHolder font(u"Arial", 16, kFontBold);
    CTextFormat format;
    format.colour = GetTextColour();
    format.centre = true;
    format.verticalCentre = true;
    Draw_TextFmt(format, &font, dc, text.GetString(), GetRect());
}

void CGrobListView::PaintReport(CDrawDC& dc, const CRectV& clip)
{
    Renumber();
    int32_t count = m_display.GetCount();
    int32_t first = std::max(m_vScroll.GetPos(), 0);
    // Goes past the full rows so that a partly visible one at the bottom is painted too: position
    // 10 with 5 visible rows gives 10 to 16, cut at the last item. The break below ends the loop
    // earlier when the clip does.
    int32_t last = std::min(first + m_visibleRows + 1, count - 1);
    CFontHolder* font = GIDX_GetFont(GetFontIndex());
    for (int32_t i = first; i <= last; ++i) {
        CListItem* item = m_display[i];
        int32_t y = m_rows.top + (i - first) * m_cellHeight;
        // Horizontal scrolling shifts the left edge only; the right edge stays at the border of
        // the rows.
        CRectV row(m_rows.left + 3 - m_hScroll.GetPos(), y, m_rows.right, y + m_cellHeight);
        if (row.top >= clip.bottom) break;
        if (row.bottom <= clip.top) continue;
        // The sink gets the address of a copy, so it cannot change which item is painted.
        CListItem* slot = item;
        bool marked = m_sink && m_sink->IsItemMarked(this, &slot);
        if (item->selected || marked) {
            Draw_FrameRect(2, dc, row, marked ? kMarkedColour : kSelectedColour, true);
            Draw_FrameRect(1, dc, CRectV(row.left + 2, row.top + 2, row.right - 3, row.bottom - 3), kWhite, false);
        }
        int32_t x = row.left;
        for (const CListColumn& c : m_columns) {
            if (!c.visible) continue;
            if (x > clip.right) break;
            // Cell widths come from the header buttons, which keeps the cells in line with their
            // headers.
            int32_t width = c.button->GetRect().Width();
            int32_t right = std::min(x + width, m_rows.right);
            int32_t textLeft = x;
            if (c.first) {
                if (m_sink) m_sink->DrawItemIcon(this, item, dc, CRectV(x, row.top, x + m_cellWidth, row.bottom));
                textLeft = x + m_cellWidth + 4;
            }
            CStr text;
            // An item that stores texts is never looked up in the sink here; a column beyond its
            // texts stays blank.
            if (item->texts) {
                if (c.textIndex < item->texts->GetCount()) text = (*item->texts)[c.textIndex];
            } else if (m_sink) {
                m_sink->GetItemText(this, item, c.id, text);
            }
            CTextFormat format;
            format.colour = item->selected ? GetColour8() : GetTextColour();
            format.verticalCentre = true;
            format.centre = c.centred != 0;
            format.endEllipsis = true;
            format.tabLength = 8;
            if (!text.IsEmpty() && right > textLeft)
                Draw_TextFmt(format, font, dc, text.GetString(), CRectV(textLeft, row.top, right, row.bottom));
            x += width;
        }
        // Painted last, since the overlay is blended over the finished row, text and frame
        // included.
        if (item == m_hot) DrawHotOverlay(dc, row);
    }
}

void CGrobListView::PaintIcons(CDrawDC& dc, const CRectV& clip)
{
    Renumber();
    int32_t count = m_display.GetCount();
    int32_t p = m_vScroll.GetPos();
    CFontHolder* font = GIDX_GetFont(GetFontIndex());
    int32_t primary = GetPrimaryColumn();
    // Starts at the first band and column the clip touches. With the rows at 20, cells 80 high and
    // the clip at 190, 170 / 80 gives band 2.
    int32_t firstBand = std::max((clip.top - m_rows.top) / m_cellHeight, 0);
    int32_t firstColumn = std::clamp((clip.left - m_rows.left) / m_cellWidth, 0, m_perRow - 1);
    for (int32_t band = firstBand; m_rows.top + band * m_cellHeight < clip.bottom; ++band) {
        for (int32_t column = firstColumn; column < m_perRow && m_rows.left + column * m_cellWidth < clip.right;
             ++column) {
            // The scroll position counts bands: with 4 per row, position 3, band 1 and column 2
            // give item 18.
            int32_t index = m_perRow * (p + band) + column;
            // Indices only grow through both loops, so the first one past the end finishes the
            // painting.
            if (index < 0 || index >= count) return;
            CListItem* item = m_display[index];
            CRectV r = GetItemRect(item);
            CRectV icon = GetIconRect(r);
            if (m_sink) m_sink->DrawItemIcon(this, item, dc, icon);
            CListItem* slot = item;
            bool marked = m_sink && m_sink->IsItemMarked(this, &slot);
            if (item->selected || marked) {
                CRectV frame(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2);
                Gdip_DrawRoundRect(dc, frame, 3.0f, marked ? kMarkedColour : kSelectedColour, 5);
                frame.Deflate(1, 1);
                Gdip_DrawRoundRect(dc, frame, 1.0f, kWhite, 5);
            }
            CStr text;
            // The first stored text is the label. Here an item with an empty text list does fall
            // back to the sink, provided there is a primary column.
            if (item->texts && item->texts->GetCount() > 0) text = (*item->texts)[0];
            else if (m_sink && primary >= 0) m_sink->GetItemText(this, item, m_columns[primary].id, text);
            CTextFormat format;
            format.colour = item->selected ? GetColour8() : GetTextColour();
            format.wordBreak = true;
            format.centre = true;
            format.verticalCentre = true;
            format.endEllipsis = true;
            if (!text.IsEmpty()) Draw_TextFmt(format, font, dc, text.GetString(), GetLabelRect(r, icon));
            if (item == m_hot) DrawHotOverlay(dc, r);
        }
    }
}

// Builds a framed gradient the size of the item in a memory bitmap and blends it over what is
// already painted. If the bitmap cannot be made, the item just goes without its highlight.
void CGrobListView::DrawHotOverlay(CDrawDC& dc, const CRectV& rect)
{
    int32_t w = rect.Width(), h = rect.Height();
    if (w <= 0 || h <= 0) return;
    CDrawDC memory;
    // Height comes before width here and in Draw_AlphaBlend, the reverse of CRectV's order.
    if (!memory.CreateCompatible(&dc) || !memory.ResizeBitmap(h, w)) return;
    CRectV local(0, 0, w, h);
    Draw_GradientRect(local, memory, local, GetColour7(), kOverlayBottom, kGradientVertical);
    Draw_FrameRect(1, memory, local, GetColour7(), false);
    Draw_AlphaBlend(h, w, dc, rect.left, rect.top, memory, 0, 0, kOverlayAlpha);
}

}  // namespace velmor
