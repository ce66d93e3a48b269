/*
 * Keeps the rows of a list control in two structures: m_items owns them in insertion order, while
 * m_display points to them in shown order and displayIndex caches a row's place there. Changes to
 * rows mostly just set flags (m_renumber, m_layoutDirty, m_resortPending, m_redrawRequested);
 * Renumber, SortIfNeeded and OnTick do the work later. Layout turns column widths and the icon
 * size into header, row and cell rectangles, which hit testing and scrolling then read.
 * m_selection must be back in display order before a selection is extended, because its two ends
 * are taken as the range. m_orderStamp lets a sort made on a snapshot be refused when rows or sort
 * settings changed meanwhile.
 */
#include "toolkit/GrobListView.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/UniqueId.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/LabelEditWnd.h"

namespace velmor {
namespace {

// Half the width of a splitter zone: Layout puts 4 pixels on either side of a column's right edge,
// 8 in all.
constexpr int32_t kSplitterHalf = 4;
// ArmLabelEdit loads this delay and OnTick takes kTickMs off per call, so the editor opens on the
// tenth tick (500 / 50).
constexpr int32_t kEditDelayMs = 500;
// A fixed step per OnTick call; no clock is read, so the real delay follows the tick rate.
constexpr int32_t kTickMs = 50;

// Inserts value at index (0..count), moving the tail up.
void InsertAt(CGrowArray<CListItem*>& array, int32_t index, CListItem* value)
{
    int32_t count = array.GetCount();
    index = std::clamp(index, 0, count);
    array.SetSize(count + 1);
    // Fetched after SetSize, since growing the array may move its buffer.
    CListItem** data = array.GetData();
    std::memmove(data + index + 1, data + index, size_t(count - index) * sizeof(CListItem*));
    data[index] = value;
}

// Compares the cached indices, so Renumber must have run first; SortByDisplayOrder sees to that.
int CompareDisplay(CListItem* const* a, CListItem* const* b, void*)
{
    return (*a)->displayIndex < (*b)->displayIndex ? -1 : ((*a)->displayIndex > (*b)->displayIndex ? 1 : 0);
}

}  // namespace

// The list is passed to both scroll bars as their listener, so their changes arrive in
// OnScrollChanged, which tells them apart by address.
CGrobListView::CGrobListView(CGrob* parent, bool labelEditing, CGrobListViewSink* sink)
    : CGrob(parent, true), m_labelEditing(labelEditing ? 1 : 0), m_sink(sink),
      m_hScroll(this, true, false, this), m_vScroll(this, false, false, this)
{
}

CGrobListView::~CGrobListView()
{
    // The base class alone sees the kill-focus of a dying object: an open editor is
    // closed here, without commit.
    CloseEditor();
    Reset();
}

// ---- columns ----

int32_t CGrobListView::AddColumn(const CStr& title, int32_t width, bool centred)
{
    // Titles are unique: adding one that exists returns the old id and ignores the new width and
    // centring.
    int32_t existing = FindColumnByTitle(title);
    if (existing >= 0) return m_columns[existing].id;
    auto button = std::make_unique<CGrobButton>(this, this);
    button->SetText(CStr(u"  ") + title);
    button->SetTransparent(false);
    button->SetSquareLook();
    button->SetFontIndex(kFontHeader);
    button->SetTextColour(0x333333);
    button->SetCentreText(false);
    button->SetShadow(0xFFFFFF);
    button->SetPassUnhandledMouse();
    // The first button's default colours are kept, because UpdateSortIndicators recolours the
    // sorted column and needs them to restore it later.
    if (!m_headerColoursValid) {
        button->GetColours(m_headerColours[0], m_headerColours[1], m_headerColours[2]);
        m_headerColoursValid = 1;
    }
    CListColumn column;
    CUniqueId unique;
    unique.Generate();
    column.id = int32_t(unique.m_words[4]);
    column.title = title;
    // The column keeps a plain pointer while ownership moves to m_buttons below; moving the
    // unique_ptr does not change the button's address.
    column.button = button.get();
    column.centred = centred ? 1 : 0;
    column.first = m_columns.IsEmpty() ? 1 : 0;
    // The text slot is fixed at creation and travels with the column, so Serialize can reorder
    // columns without touching the texts of any item.
    column.textIndex = m_columns.GetCount();
    column.width = width;
    m_columns.Add(column);
    m_buttons.push_back(std::move(button));
    UpdateScrollBars();
    Layout();
    return column.id;
}

int32_t CGrobListView::FindColumn(int32_t id) const
{
    for (int32_t i = 0; i < m_columns.GetCount(); ++i)
        if (m_columns[i].id == id) return i;
    return -1;
}

int32_t CGrobListView::FindColumnByTitle(const CStr& title) const
{
    for (int32_t i = 0; i < m_columns.GetCount(); ++i)
        if (m_columns[i].title.Compare(title.GetString()) == 0) return i;
    return -1;
}

// Changes the button's caption alone. The column's title stays the key by which AddColumn finds
// duplicates and Serialize matches stored columns.
void CGrobListView::SetColumnTitle(int32_t id, const CStr& text)
{
    int32_t index = FindColumn(id);
    if (index >= 0) m_columns[index].button->SetText(text);
}

// Searches by text slot because the primary column need not stand first once columns have been
// reordered.
int32_t CGrobListView::GetPrimaryColumn() const
{
    for (int32_t i = 0; i < m_columns.GetCount(); ++i)
        if (m_columns[i].textIndex == 0) return i;
    return -1;
}

int32_t CGrobListView::GetVisibleColumnCount() const
{
    int32_t n = 0;
    for (const CListColumn& c : m_columns) n += c.visible ? 1 : 0;
    return n;
}

// Relies on the button rectangles from the last Layout. Layout skips placement for hidden columns,
// so their rectangles may be stale and visibility is tested too. The right edge belongs to the
// next column.
int32_t CGrobListView::ColumnFromX(int32_t x) const
{
    for (int32_t i = 0; i < m_columns.GetCount(); ++i) {
        const CListColumn& c = m_columns[i];
        const CRectV& r = c.button->GetRect();
        if (c.visible && x >= r.left && x < r.right) return i;
    }
    return -1;
}

void CGrobListView::SetColumnVisible(int32_t index, bool visible)
{
    if (index < 0 || index >= m_columns.GetCount()) return;
    m_columns[index].visible = visible ? 1 : 0;
    DistributeColumns();
    Layout();
}

void CGrobListView::SetFitAll(bool fitAll)
{
    m_fitAll = fitAll ? 1 : 0;
    DistributeColumns();
    Layout();
}

void CGrobListView::DistributeColumns()
{
    if (!m_fitAll) return;
    int32_t visible = GetVisibleColumnCount();
    // With no visible column there is nothing to share out, and the division below would be by
    // zero.
    if (visible < 1) return;
    // Four visible columns get 0.25 each; hidden ones keep their old fraction. Layout turns the
    // fractions into pixel widths.
    for (CListColumn& c : m_columns)
        if (c.visible) c.fraction = 1.0f / float(visible);
}

void CGrobListView::OnColumnMenuCommand(int32_t command)
{
    // Commands 1 to the column count toggle a column, and the fit-all command lies 10 above the
    // count: with 5 columns, 1 to 5 and 15. Other values change nothing.
    if (command == FitAllCommand()) {
        // Layout writes the fitted pixel widths into the columns, so after fit-all is switched off
        // they keep the widths last fitted.
        m_fitAll = !m_fitAll;
    } else if (command >= 1 && command <= m_columns.GetCount()) {
        m_columns[command - 1].visible = !m_columns[command - 1].visible;
    } else {
        return;
    }
    DistributeColumns();
    Layout();
}

// ---- items ----

void CGrobListView::Renumber()
{
    // Indices are refreshed lazily: many insertions or removals set the flag and cost one pass
    // here. Call this before reading displayIndex directly.
    if (!m_renumber) return;
    for (int32_t i = 0; i < m_display.GetCount(); ++i) m_display[i]->displayIndex = i;
    m_renumber = 0;
}

CListItem* CGrobListView::InsertItem(int32_t index, int32_t iconId)
{
    CListItem* item = m_items.AddTail()->Data();
    item->iconId = iconId;
    // Makes a sort snapshot taken before this insertion fail in InstallSortedOrder, as it lacks
    // the new row.
    ++m_orderStamp;
    int32_t count = m_display.GetCount();
    // Index -1 appends and asks for a new sort; an index at or past the end appends without one.
    // Other negative values are raised to 0 and insert at the front.
    if (index == -1) m_resortPending = 1;
    if (index == -1 || index >= count) {
        item->displayIndex = count;
        m_display.Add(item);
    } else {
        InsertAt(m_display, std::max(index, 0), item);
        m_renumber = 1;
    }
    // The scroll range is not updated per row; the next EnsureVisible or a later tick does it once
    // for the whole batch.
    m_layoutDirty = 1;
    return item;
}

int32_t CGrobListView::RemoveItem(CListItem* item)
{
    if (!item) return 0;
    // Pointers to the item held by the list are dropped before the item itself is destroyed
    // further down.
    if (m_hot == item) m_hot = nullptr;
    if (m_dragStartHot == item) m_dragStartHot = nullptr;
    if (item->selected) m_selection.RemoveValue(item);
    if (m_editor && m_editor->GetItem() == item) CloseEditor();
    // An armed edit is dropped even when it belongs to another item.
    CancelLabelEdit();
    // The index may be stale after earlier changes, and RemoveAt would then take out a different
    // row.
    Renumber();
    m_display.RemoveAt(item->displayIndex);
    m_renumber = 1;
    ++m_orderStamp;
    // This ends the item's life, so it comes after the last read of its fields.
    m_items.RemoveNode(CPoolList<CListItem>::NodeOf(item));
    m_layoutDirty = 1;
    return 1;
}

void CGrobListView::DeleteAllItems()
{
    CloseEditor();
    CancelLabelEdit();
    // The selection is emptied without a call to the sink; columns and sort settings are kept.
    m_selection.RemoveAll();
    m_hot = nullptr;
    m_dragStartHot = nullptr;
    m_display.RemoveAll();
    m_items.RemoveAll();
    m_renumber = 0;
    ++m_orderStamp;
    m_layoutDirty = 1;
}

int32_t CGrobListView::SetItemText(CListItem* item, int32_t columnId, const CStr& text)
{
    int32_t index = FindColumn(columnId);
    if (!item || index < 0) return 0;
    // Texts are made on demand; for an item that has none, ItemLabel asks the sink for the label
    // instead.
    if (!item->texts) {
        item->texts = std::make_unique<CStrArray>();
        item->texts->SetSize(m_columns.GetCount());
    }
    int32_t slot = m_columns[index].textIndex;
    // A column added after the texts were made gets its slot now.
    if (slot >= item->texts->GetCount()) item->texts->SetSize(slot + 1);
    item->texts->SetAt(slot, text);
    // A new text in another column cannot change the order, so it leaves the pending sort and
    // existing snapshots alone.
    if (columnId == m_sortColumn) {
        m_resortPending = 1;
        ++m_orderStamp;
    }
    return 1;
}

// Returns 0, leaving text untouched, when the item has no texts or the column is unknown. A slot
// beyond the item's texts, from a column added later, counts as an empty text and returns 1.
int32_t CGrobListView::GetItemText(CListItem* item, int32_t columnId, CStr& text) const
{
    int32_t index = FindColumn(columnId);
    if (!item || index < 0 || !item->texts) return 0;
    int32_t slot = m_columns[index].textIndex;
    if (slot >= item->texts->GetCount()) {
        text = CStr();
        return 1;
    }
    text = (*item->texts)[slot];
    return 1;
}

// A linear search in insertion order: if several items share a data value, the one inserted first
// is returned.
CListItem* CGrobListView::FindItemByData(int32_t data)
{
    for (auto* node = m_items.GetHead(); node; node = node->next)
        if (node->Data()->data == data) return node->Data();
    return nullptr;
}

CListItem* CGrobListView::GetFirstItem()
{
    auto* node = m_items.GetHead();
    return node ? node->Data() : nullptr;
}

CListItem* CGrobListView::GetLastItem()
{
    auto* node = m_items.GetTail();
    return node ? node->Data() : nullptr;
}

// Walks m_items, so sorting or moving rows does not affect this order; GetNextItem follows the
// displayed one.
CListItem* CGrobListView::NextItemInserted(CListItem* item)
{
    if (!item) return nullptr;
    auto* next = CPoolList<CListItem>::NodeOf(item)->next;
    return next ? next->Data() : nullptr;
}

CListItem* CGrobListView::GetItem(int32_t index)
{
    if (index < 0 || index >= m_display.GetCount()) return nullptr;
    // Brings displayIndex up to date, so callers may read it from the returned item.
    Renumber();
    return m_display[index];
}

int32_t CGrobListView::GetItemIndex(CListItem* item)
{
    if (!item) return -1;
    Renumber();
    return item->displayIndex;
}

// Past the end, *item becomes the first item with wrap, else null with a false result. Paging does
// not stop at the last row: with 10 items and 4 visible, a page from index 8 reaches 12 and so
// wraps or ends.
bool CGrobListView::GetNextItem(CListItem** item, bool wrap, bool byPage)
{
    if (!item || !*item) return false;
    int32_t index = GetItemIndex(*item) + (byPage ? GetVisibleCount() : 1);
    if (index >= m_display.GetCount()) *item = wrap ? GetItem(0) : nullptr;
    else *item = GetItem(index);
    return *item != nullptr;
}

bool CGrobListView::GetPrevItem(CListItem** item, bool wrap, bool byPage)
{
    if (!item || !*item) return false;
    // Paging back works alike: from index 2 with 4 visible the result is -2, giving the last item
    // with wrap, else null.
    int32_t index = GetItemIndex(*item) - (byPage ? GetVisibleCount() : 1);
    if (index < 0) *item = wrap ? GetItem(m_display.GetCount() - 1) : nullptr;
    else *item = GetItem(index);
    return *item != nullptr;
}

// ---- geometry ----

CRectV CGrobListView::GetItemRect(CListItem* item)
{
    int32_t i = GetItemIndex(item);
    int32_t p = m_vScroll.GetPos();
    if (!m_iconGrid) {
        // Rows scrolled out of view get positions above or below m_rows rather than an empty
        // rectangle; EnsureVisible measures its distance from them.
        int32_t top = m_rows.top + (i - p) * m_cellHeight;
        return CRectV(m_rows.left, top, m_rows.right, top + m_cellHeight);
    }
    int32_t k = i - m_perRow * p;
    // Rounds down for items above the view, where plain division would round towards zero. With 4
    // per row, scroll position 2 and item 5, k is -3: row is -(6 / 4) = -1 and column is -3 + 4 =
    // 1.
    int32_t row = k >= 0 ? k / m_perRow : -((-k + m_perRow - 1) / m_perRow);
    int32_t column = k - row * m_perRow;
    int32_t left = m_rows.left + column * m_cellWidth;
    int32_t top = m_rows.top + row * m_cellHeight;
    return CRectV(left, top, left + m_cellWidth, top + m_cellHeight);
}

CRectV CGrobListView::GetIconRect(const CRectV& r) const
{
    // Centres the icon in the cell width; in a report a 16-pixel icon in a 20-pixel cell starts 2
    // pixels in.
    int32_t left = r.left + (m_cellWidth - m_iconSize.x) / 2;
    if (!m_iconGrid) return CRectV(left, r.top, left + m_iconSize.x, r.bottom);
    // In the grid the icon stands directly on top of the label band at the bottom of the cell.
    int32_t bottom = r.bottom - m_labelBand;
    return CRectV(left, bottom - m_iconSize.y, left + m_iconSize.x, bottom);
}

CRectV CGrobListView::GetLabelRect(const CRectV& r, const CRectV& icon) const
{
    if (m_iconGrid) return CRectV(r.left + 5, icon.bottom, r.right - 5, r.bottom);
    int32_t primary = GetPrimaryColumn();
    // The report label runs up to the right edge of the primary column's header button; without
    // such a column it has no width.
    int32_t right = primary >= 0 ? m_columns[primary].button->GetRect().right : icon.right;
    return CRectV(icon.right, r.top, right, r.bottom);
}

// The result is not checked against the item count: a point below the last row gives an index too
// large, which GetItem turns into null.
int32_t CGrobListView::IndexFromPoint(const CPointV& point) const
{
    int32_t p = m_vScroll.GetPos();
    int32_t line = (point.y - m_rows.top) / std::max(m_cellHeight, 1);
    if (!m_iconGrid) return p + line;
    // The strip right of the last grid column counts as that column. With 7 cells of 42 pixels in
    // 300, x = 298 gives 298 / 42 = 7, limited to 6.
    int32_t column = std::min((point.x - m_rows.left) / std::max(m_cellWidth, 1), m_perRow - 1);
    return m_perRow * (p + line) + column;
}

CListItem* CGrobListView::ItemFromPoint(const CPointV& point)
{
    if (!m_rows.Contains(point.x, point.y)) return nullptr;
    return GetItem(IndexFromPoint(point));
}

CListItem* CGrobListView::GetFirstVisibleItem()
{
    return GetItem(IndexFromPoint(CPointV(m_rows.left, m_rows.top)));
}

CListItem* CGrobListView::GetLastVisibleItem()
{
    int32_t index = IndexFromPoint(CPointV(m_rows.right - 1, m_rows.bottom - 1));
    // When the rows do not fill the view, the last item is taken; an empty list gives -1 and so
    // null.
    return GetItem(std::min(index, m_display.GetCount() - 1));
}

int32_t CGrobListView::EnsureVisible(CListItem* item)
{
    if (!item) return 0;
    // An item just inserted may lie beyond the old scroll range, so the range is updated before
    // scrolling to it.
    UpdateLayoutIfDirty();
    CRectV r = GetItemRect(item);
    int32_t amount = 0;
    int32_t cell = std::max(m_cellHeight, 1);
    if (r.top < m_rows.top) {
        // The scroll amount is in lines, not pixels: a top 40 pixels above the view with 20-pixel
        // cells gives -2.
        amount = (r.top - m_rows.top) / cell;
        if ((r.top - m_rows.top) % cell) --amount;
    } else if (r.bottom > m_rows.bottom) {
        int32_t over = r.bottom - m_rows.bottom;
        amount = over / cell;
        // Rounds up so that the whole row shows: 30 pixels over with 20-pixel cells scrolls 2
        // lines. In a view no taller than one cell this is left out, as the extra line would push
        // the item off the top.
        if (over % cell && m_rows.Height() > m_cellHeight) ++amount;
    }
    if (!amount) return 0;
    m_vScroll.SetPos(m_vScroll.GetPos() + amount, false);
    InvalidateAll();
    if (m_sink) m_sink->OnScroll(this);
    return 1;
}

void CGrobListView::InvalidateItem(CListItem* item)
{
    if (item) Invalidate(GetItemRect(item));
}

void CGrobListView::SetIconSize(int32_t width, int32_t height)
{
    if (width == m_iconSize.x && height == m_iconSize.y) return;
    m_iconSize = CPointV(width, height);
    // The icon width alone picks the mode: up to 16 pixels gives the report, anything wider the
    // icon grid.
    m_iconGrid = width > 16 ? 1 : 0;
    Layout();
    InvalidateAll();
}

// ---- layout and scrolling ----

void CGrobListView::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    Layout();
}

void CGrobListView::Layout()
{
    const CRectV& r = GetRect();
    m_hScroll.SetPlacement(CRectV(r.left, r.bottom - kBarSize, r.right - kBarSize, r.bottom));
    m_vScroll.SetPlacement(CRectV(r.right - kBarSize, r.top, r.right, r.bottom - kBarSize));
    int32_t barLeft = r.right - kBarSize;
    int32_t barTop = r.bottom - kBarSize;
    // In a very short list the header is cut off where the horizontal scroll bar starts.
    m_header = CRectV(r.left, r.top, barLeft, std::min(r.top + kHeaderHeight, barTop));
    int32_t x = m_header.left - m_hScroll.GetPos();
    // Found beforehand, because the last visible column is treated differently in the loop below.
    int32_t lastVisible = -1;
    for (int32_t i = 0; i < m_columns.GetCount(); ++i)
        if (m_columns[i].visible) lastVisible = i;
    for (int32_t i = 0; i < m_columns.GetCount(); ++i) {
        CListColumn& c = m_columns[i];
        c.button->SetVisible(c.visible != 0);
        if (!c.visible) continue;
        if (m_fitAll) c.width = int32_t(float(m_header.Width()) * c.fraction);
        // The last visible column is drawn out to the header's edge, though its stored width is
        // unchanged. The sum is 64-bit because x plus a large width could overflow 32 bits.
        const int64_t end = i == lastVisible ? int64_t(m_header.right) : int64_t(x) + c.width;
        // Columns beyond the header are cut at its right edge: from x = 150, a width of 100 in a
        // header ending at 200 stops at 200, and later ones get no width.
        const auto right = int32_t(std::min<int64_t>(end, m_header.right));
        c.button->SetPlacement(CRectV(x, m_header.top, right, m_header.bottom));
        c.splitter = CRectV(right - kSplitterHalf, m_header.top, right + kSplitterHalf, m_header.bottom);
        x = right;
    }
    m_rows = CRectV(r.left, m_header.bottom, barLeft, barTop);
    if (!m_iconGrid) {
        m_cellWidth = m_iconSize.x + 4;
        m_cellHeight = m_iconSize.y + 4;
        m_labelBand = 0;
        m_perRow = 1;
    } else {
        int32_t pitch = m_iconSize.x + 8;
        int32_t n = m_rows.Width() / pitch;
        // Spare width is shared among the cells. At 300 pixels with 32-pixel icons the pitch is
        // 40, n is 7, and the remaining 20 gives each cell 2 more, so 42. If not even one cell
        // fits, n is 0 and must not be a divisor.
        int32_t spread = n >= 1 ? (m_rows.Width() % pitch) / n : 1;
        m_cellWidth = pitch + spread;
        m_labelBand = 32;
        m_cellHeight = m_iconSize.y + 40;
        m_perRow = std::max(n, 1);
    }
    // Counts whole rows only, but at least one, so that paging and GetVisibleCount still move in a
    // tiny view.
    m_visibleRows = std::max(m_rows.Height() / std::max(m_cellHeight, 1), 1);
    UpdateScrollBars();
    // Relayout can move the selection out of view, so the first selected item is scrolled back in.
    // EnsureVisible does not call Layout itself.
    if (!m_selection.IsEmpty()) EnsureVisible(m_selection[0]);
}

void CGrobListView::UpdateScrollBars()
{
    int64_t widths = 0;
    for (const CListColumn& c : m_columns)
        if (c.visible) widths += c.width;
    // The horizontal range is what the visible columns need beyond the rows area: widths of 500 in
    // 400 pixels give 100. The sum is 64-bit and limited to what the scroll bar can take.
    const auto excess = int32_t(std::clamp<int64_t>(widths - m_rows.Width(), 0, INT32_MAX));
    m_hScroll.SetRange(excess, false);
    m_hScroll.Enable(excess >= 1);
    int32_t count = m_display.GetCount();
    // Rounds the row count up, then subtracts the rows that fit: 10 items at 4 per row make 3
    // rows, and with 2 visible the range is 1.
    int32_t lines = count ? (count + m_perRow - 1) / m_perRow - m_visibleRows : 0;
    if (lines >= 1) {
        m_vScroll.SetRange(lines, false);
        m_vScroll.SetLine(1);
        m_vScroll.SetPage(std::max(m_visibleRows, 1));
        m_vScroll.Enable(true);
    } else {
        m_vScroll.SetRange(0, false);
        m_vScroll.Enable(false);
    }
    InvalidateAll();
}

// Changes to the rows affect just the scroll ranges, so the full Layout is not needed here.
void CGrobListView::UpdateLayoutIfDirty()
{
    if (!m_layoutDirty) return;
    m_layoutDirty = 0;
    UpdateScrollBars();
}

void CGrobListView::ScrollBy(int32_t lines)
{
    m_vScroll.SetPos(m_vScroll.GetPos() + lines, false);
    if (m_sink) m_sink->OnScroll(this);
    InvalidateAll();
}

// Stops at both ends of the range, but the sink is told and the list redrawn even when the
// position did not change.
void CGrobListView::ScrollLine(bool up)
{
    if (!m_vScroll.IsEnabled()) return;
    int32_t p = m_vScroll.GetPos();
    if (up && p >= 1) m_vScroll.SetPos(p - 1, false);
    else if (!up && p < m_vScroll.GetRange()) m_vScroll.SetPos(p + 1, false);
    if (m_sink) m_sink->OnScroll(this);
    InvalidateAll();
}

void CGrobListView::OnScrollChanged(CGrobScrollBar* bar, bool /*increased*/)
{
    // Header buttons are placed relative to the horizontal position, so they must be laid out
    // again; the vertical position affects rows alone.
    if (bar == &m_hScroll) Layout();
    else if (m_sink) m_sink->OnScroll(this);
    InvalidateAll();
}

// ---- selection ----

void CGrobListView::SelectOne(CListItem* item)
{
    // The item's flag and its entry in m_selection change together; this test keeps an item from
    // being listed twice.
    if (item->selected) return;
    item->selected = 1;
    m_selection.Add(item);
    // The item was put at the end, which may not be its display position; SortIfNeeded restores
    // the order.
    m_selOrderDirty = 1;
    InvalidateItem(item);
}

void CGrobListView::DeselectOne(CListItem* item)
{
    if (!item->selected) return;
    item->selected = 0;
    // Taking one entry out does not disturb the order of the others, so no sorting is requested.
    m_selection.RemoveValue(item);
    InvalidateItem(item);
}

int32_t CGrobListView::SelectItemEx(CListItem* item, bool notify, bool extend, bool toggle)
{
    if (!item) return 0;
    if (!extend && !toggle) {
        // An item that is already the sole selection returns at once, with no scrolling and no
        // call to the sink.
        if (m_selection.GetCount() == 1 && m_selection[0] == item) return 1;
        // With notify set and something selected before, the sink hears twice: here with an empty
        // selection and again at the end with the new one.
        ClearSelection(notify);
        SelectOne(item);
    } else if (extend && !m_selection.IsEmpty()) {
        // Also refreshes the indices of the two ends read below. With rows 3 to 5 selected,
        // extending to 8 selects 3 to 8 and extending to 1 selects 1 to 5; a row inside the range
        // changes nothing.
        int32_t index = GetItemIndex(item);
        CListItem* first = m_selection[0];
        CListItem* last = m_selection[m_selection.GetCount() - 1];
        if (index < first->displayIndex) SelectRange(notify, item, last);
        else if (index > last->displayIndex) SelectRange(notify, first, item);
    } else if (toggle) {
        if (item->selected) DeselectOne(item);
        else SelectOne(item);
    } else {
        SelectOne(item);
    }
    EnsureVisible(item);
    if (notify && m_sink) m_sink->OnSelChange(this);
    return 1;
}

void CGrobListView::SelectRange(bool notify, CListItem* from, CListItem* to)
{
    if (!from || !to) return;
    ClearSelection(notify);
    int32_t a = GetItemIndex(from), b = GetItemIndex(to);
    // The two ends may come in either order.
    if (a > b) std::swap(a, b);
    for (int32_t i = a; i <= b; ++i) SelectOne(m_display[i]);
    m_selOrderDirty = 0;  // added in display order
}

void CGrobListView::ClearSelection(bool notify)
{
    if (m_selection.IsEmpty()) return;
    for (CListItem* item : m_selection) item->selected = 0;
    m_selection.RemoveAll();
    m_selOrderDirty = 0;
    // Called after the array is emptied, so a sink that asks for the selection sees none.
    if (notify && m_sink) m_sink->OnSelChange(this);
    InvalidateAll();
}

void CGrobListView::DeselectAll()
{
    if (m_selection.IsEmpty()) return;
    ClearSelection(false);
    if (m_sink) m_sink->OnSelChange(this);
}

CListItem* CGrobListView::GetSelected(int32_t position)
{
    if (position < 0 || position >= m_selection.GetCount()) return nullptr;
    return m_selection[position];
}

int32_t CGrobListView::FindSelected(CListItem* item) const
{
    return item ? m_selection.Find(item) : -1;
}

// Steps in the order of m_selection and wraps round: after the last of 3 comes the first, and a
// sole selected item is its own successor. Fails, leaving *item alone, if it is not selected.
bool CGrobListView::NextSelected(CListItem** item) const
{
    int32_t at = item ? FindSelected(*item) : -1;
    if (at < 0) return false;
    *item = m_selection[(at + 1) % m_selection.GetCount()];
    return true;
}

bool CGrobListView::PrevSelected(CListItem** item) const
{
    int32_t at = item ? FindSelected(*item) : -1;
    if (at < 0) return false;
    // Adding n before the subtraction keeps the remainder from going negative: at position 0 of 3
    // it gives 2.
    int32_t n = m_selection.GetCount();
    *item = m_selection[(at + n - 1) % n];
    return true;
}

void CGrobListView::SortByDisplayOrder(CGrowArray<CListItem*>& items)
{
    Renumber();
    items.Sort(CompareDisplay, nullptr);
}

void CGrobListView::MoveItems(CGrowArray<CListItem*>& items, CListItem** target)
{
    if (items.IsEmpty()) return;
    Renumber();
    // No target means the end: the huge value is cut down to the number of remaining rows below.
    int32_t t = (target && *target) ? (*target)->displayIndex : INT32_MAX;
    // Each item's index at the moment it is taken out: its index less the items taken out
    // before it that stood in front of it.
    int32_t count = m_display.GetCount();
    std::vector<uint8_t> taken(static_cast<size_t>(count), 0);
    bool ordered = true;
    for (int32_t k = 1; k < items.GetCount(); ++k)
        ordered = ordered && items[k - 1]->displayIndex < items[k]->displayIndex;
    // Works out the insertion point as if items were taken out one by one. The first never shifts
    // it, so in A B C D E moving B to D leaves t at 3 and gives A C D B E, while moving D to B
    // gives A D B C E. Moving B and C to E lowers t from 4 to 3 and gives A D E B C.
    for (int32_t k = 0; k < items.GetCount(); ++k) {
        int32_t index = items[k]->displayIndex;
        // Skips an entry already taken or no longer found at its own index.
        if (index < 0 || index >= count || m_display[index] != items[k] || taken[size_t(index)]) continue;
        // In a strictly ascending list the k earlier items all stood in front, so the inner
        // counting loop can be skipped.
        int32_t before = k;
        if (!ordered) {
            before = 0;
            for (int32_t j = 0; j < k; ++j) before += items[j]->displayIndex < index ? 1 : 0;
        }
        if (k > 0 && index - before < t) --t;
        taken[size_t(index)] = 1;
    }
    CGrowArray<CListItem*> rest;
    rest.SetSize(count);
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (!taken[size_t(i)]) rest[kept++] = m_display[i];
    int32_t at = std::min(std::max(t, 0), kept);
    m_display.SetSize(0);
    m_display.SetSize(count);
    int32_t out = 0;
    for (int32_t i = 0; i < at; ++i) m_display[out++] = rest[i];
    for (int32_t k = 0; k < items.GetCount(); ++k)
        if (items[k]->displayIndex >= 0 && items[k]->displayIndex < count && taken[size_t(items[k]->displayIndex)]) {
            taken[size_t(items[k]->displayIndex)] = 0;  // an item listed twice goes in once
            m_display[out++] = items[k];
        }
    for (int32_t i = at; i < kept; ++i) m_display[out++] = rest[i];
    // The loops above look items up by their old displayIndex, so numbering waits until the new
    // order is complete.
    m_renumber = 1;
    ++m_orderStamp;
    Renumber();
    InvalidateAll();
}

// ---- sorting ----

void CGrobListView::SetSortColumn(int32_t id, bool resort)
{
    // An id of 0 means unsorted: SortIfNeeded and TakeSortSnapshot then leave the rows in their
    // present order.
    m_sortColumn = id;
    if (resort) m_resortPending = 1;
    ++m_orderStamp;
    UpdateSortIndicators();
}

int32_t CGrobListView::CompareItems(const CListItem* a, const CListItem* b)
{
    // The sink compares the two data values, not the texts; without a sink all rows count as
    // equal.
    int32_t result = m_sink ? m_sink->CompareItems(this, m_sortColumn, a->data, b->data) : 0;
    // Negated without overflow for the most negative value.
    return m_sortAscending ? result : (result < 0 ? 1 : (result > 0 ? -1 : 0));
}

int32_t CGrobListView::SortIfNeeded()
{
    int32_t sorted = 0;
    if (m_sortColumn && m_resortPending) {
        // Rows are about to move, so an armed edit is dropped rather than opened over a row that
        // has jumped elsewhere.
        CancelLabelEdit();
        m_display.Sort([](CListItem* const* a, CListItem* const* b, void* self) {
            return int(static_cast<CGrobListView*>(self)->CompareItems(*a, *b));
        }, this);
        m_renumber = 1;
        m_redrawRequested = 1;
        m_resortPending = 0;
        m_selOrderDirty = 1;
        ++m_orderStamp;
        sorted = 1;
    }
    // Runs even when the rows were not sorted, since selecting items one by one also leaves the
    // selection out of order.
    if (m_selOrderDirty) {
        SortByDisplayOrder(m_selection);
        m_selOrderDirty = 0;
    }
    return sorted;
}

// Changes nothing in the list: the sort stays pending until InstallSortedOrder accepts the result,
// so a refused attempt can be repeated.
bool CGrobListView::TakeSortSnapshot(CListSortSnapshot& snapshot) const
{
    snapshot.entries.clear();
    if (!m_sortColumn || !m_resortPending) return false;
    snapshot.column = m_sortColumn;
    snapshot.ascending = m_sortAscending;
    snapshot.stamp = m_orderStamp;
    snapshot.entries.resize(size_t(m_display.GetCount()));
    for (int32_t i = 0; i < m_display.GetCount(); ++i) {
        CListSortEntry& entry = snapshot.entries[size_t(i)];
        entry.row = m_display[i];
        entry.data = m_display[i]->data;
        entry.key = nullptr;
    }
    return true;
}

int32_t CGrobListView::InstallSortedOrder(const CListSortSnapshot& snapshot)
{
    // The stamp catches rows added, removed or moved and sort settings changed; a pending flag
    // already cleared means another sort got there first.
    if (snapshot.stamp != m_orderStamp || snapshot.column != m_sortColumn || snapshot.ascending != m_sortAscending ||
        !m_resortPending || int32_t(snapshot.entries.size()) != m_display.GetCount())
        return 0;
    for (int32_t i = 0; i < m_display.GetCount(); ++i) m_display[i] = snapshot.entries[size_t(i)].row;
    m_renumber = 1;
    m_redrawRequested = 1;
    m_resortPending = 0;
    m_cancelEditOnTick = 1;
    ++m_orderStamp;
    // Also renumbers the rows, so their displayIndex is current on return.
    SortByDisplayOrder(m_selection);
    m_selOrderDirty = 0;
    return 1;
}

void CGrobListView::UpdateSortIndicators()
{
    for (CListColumn& c : m_columns) {
        bool sorted = c.id == m_sortColumn && m_sortColumn != 0;
        if (sorted) {
            c.button->SetIcon(CPointV(16, 16), m_sortAscending ? kIconSortUp : kIconSortDown);
            c.button->SetColours(m_sortedColours[0], m_sortedColours[1], m_sortedColours[2]);
        } else {
            // Takes the arrow off a column that is no longer sorted and gives it back the colours
            // saved by AddColumn.
            c.button->SetIcon(CPointV(16, 16), 0);
            if (m_headerColoursValid) c.button->SetColours(m_headerColours[0], m_headerColours[1], m_headerColours[2]);
        }
    }
}

void CGrobListView::OnButtonClick(CGrobButton* button)
{
    int32_t index = -1;
    for (int32_t i = 0; i < m_columns.GetCount(); ++i)
        if (m_columns[i].button == button) index = i;
    if (index < 0) return;
    int32_t id = m_columns[index].id;
    // Clicking a new column keeps the current direction; clicking the sorted one reverses it.
    // While a sort is still pending a further click does not reverse it.
    if (id != m_sortColumn) m_sortColumn = id;
    else if (!m_resortPending) m_sortAscending = !m_sortAscending;
    m_resortPending = 1;
    ++m_orderStamp;
    UpdateSortIndicators();
    if (IsFocusable()) SetFocus();
    if (m_sink) m_sink->OnSortChange(this);
}

// ---- label editing ----

void CGrobListView::ArmLabelEdit(CListItem* item)
{
    if (!m_labelEditing || !item) return;
    // Arming again replaces the item and restarts the full delay.
    m_editItem = item;
    m_editCountdown = kEditDelayMs;
}

void CGrobListView::CancelLabelEdit()
{
    m_editItem = nullptr;
    m_editCountdown = 0;
}

CStr CGrobListView::ItemLabel(CListItem* item)
{
    CStr text;
    // Slot 0 belongs to the primary column, so a stored label needs no column lookup.
    if (item->texts && item->texts->GetCount() > 0) return (*item->texts)[0];
    int32_t primary = GetPrimaryColumn();
    if (m_sink && primary >= 0) m_sink->GetItemText(this, item, m_columns[primary].id, text);
    return text;
}

void CGrobListView::BeginLabelEdit(CListItem* item)
{
    if (!item) return;
    // Brings the scroll range up to date before the editor is placed over the item.
    UpdateLayoutIfDirty();
    CloseEditor();
    CStr text = ItemLabel(item);
    CListItem* slot = item;
    bool nameOnly = m_sink && m_sink->QueryEditNameOnly(this, &slot) != 0;
    CGrobHostWindow* window = GetWindow();
    if (!window) return;
    auto editor = std::make_unique<CLabelEditWnd>(window->GetWindowId(), this, item, text, nameOnly);
    // Stored before Create, so that OnLabelEditorClosed recognises this editor from the start.
    m_editor = std::move(editor);
    if (!m_editor->Create(false)) {
        m_editor.reset();
        return;
    }
    // The window base centres a new window; the editor belongs over its item.
    m_editor->Place();
}

void CGrobListView::CloseEditor()
{
    // An editor still open closes without commit.
    m_editor.reset();
}

void CGrobListView::OnLabelEditorClosed(CLabelEditWnd* editor, CListItem* item, bool changed, const CStr& text)
{
    // unique_ptr::reset clears the pointer before deleting, so a report sent while CloseEditor
    // destroys the editor fails this test and commits nothing. The same holds for an editor that
    // has been replaced.
    if (editor != m_editor.get()) return;
    if (changed && m_sink) m_sink->OnLabelEdited(this, item, text);
}

// ---- state ----

void CGrobListView::Reset()
{
    DeleteAllItems();
    // The columns hold plain pointers to the buttons, so they go before the buttons are destroyed.
    m_columns.RemoveAll();
    m_buttons.clear();
}

void CGrobListView::OnTick(const CGrobTickInfo& tick)
{
    // A finished editor is deleted here and not in OnLabelEditorClosed, which runs while the
    // editor's own code is still on the stack.
    if (m_editor && m_editor->IsFinished()) m_editor.reset();
    if (m_cancelEditOnTick) {
        m_cancelEditOnTick = 0;
        CancelLabelEdit();
    }
    if (tick.HasFired(kTickDiv100)) {
        UpdateSortIndicators();
        if (m_layoutDirty) {
            m_layoutDirty = 0;
            UpdateScrollBars();
        }
    }
    if (m_editItem) {
        m_editCountdown -= kTickMs;
        if (m_editCountdown <= 0) {
            // Copied first, because CancelLabelEdit clears m_editItem.
            CListItem* item = m_editItem;
            CancelLabelEdit();
            BeginLabelEdit(item);
        }
    }
    // Sorting sets this flag instead of redrawing at once, so several requests between ticks cost
    // one redraw.
    if (m_redrawRequested) {
        m_redrawRequested = 0;
        InvalidateAll();
    }
}

int32_t CGrobListView::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(kLayoutVersion);
        archive.WriteInt(m_fitAll);
        archive.WriteInt(m_columns.GetCount());
        // The titles come first as one block, then the sizes as another; the reading loops must
        // keep this same order.
        for (const CListColumn& c : m_columns) archive.WriteString(c.title);
        for (const CListColumn& c : m_columns) {
            archive.WriteInt(c.width);
            archive.WriteFloat(c.fraction);
            archive.WriteInt(c.visible);
        }
        archive.WriteInt(m_hScroll.GetPos());
        archive.WriteInt(m_vScroll.GetPos());
        archive.WriteInt(m_sortColumn);
        archive.WriteInt(m_sortAscending);
        archive.WriteInt(m_selOrderDirty);
    } else {
        int32_t version = archive.ReadInt();
        int32_t fitAll = archive.ReadInt();
        // Every stored entry is read, so the fields after them stay in step; only the
        // entries for columns that exist are kept. A bogus count ends in a short read.
        int32_t stored = std::max(archive.ReadInt(), 0);
        if (stored > kMaxStoredColumns) throw CExcptFile(kFileShortRead);
        // Fewer columns may exist now than were stored, or more; the vectors hold just the part
        // both have.
        int32_t n = std::min(stored, m_columns.GetCount());
        std::vector<CStr> titles(static_cast<size_t>(n));
        for (int32_t i = 0; i < stored; ++i) {
            CStr title;
            archive.ReadString(title);
            if (i < n) titles[size_t(i)] = title;
        }
        struct Size {
            int32_t width;
            float fraction;
            int32_t visible;
        };
        std::vector<Size> sizes(static_cast<size_t>(n));
        for (int32_t i = 0; i < stored; ++i) {
            Size s;
            s.width = archive.ReadInt();
            s.fraction = archive.ReadFloat();
            s.visible = archive.ReadInt();
            if (i < n) sizes[size_t(i)] = s;
        }
        int32_t hPos = archive.ReadInt();
        int32_t vPos = archive.ReadInt();
        int32_t sortColumn = m_sortColumn, ascending = m_sortAscending, selOrder = m_selOrderDirty;
        // Older records end after the scroll positions, so the sort fields must not be read from
        // them; the current sort is then kept.
        bool withSort = uint32_t(version) >= uint32_t(kLayoutVersion);
        if (withSort) {
            sortColumn = archive.ReadInt();
            ascending = archive.ReadInt();
            selOrder = archive.ReadInt();
        }
        // Everything is read before anything changes, so a short record leaves the layout as it was.
        m_fitAll = fitAll ? 1 : 0;
        // Brings columns into the stored order by swapping. With A B C present and B A C stored,
        // the first step swaps A and B, and the other two already match.
        for (int32_t i = 0; i < n; ++i) {
            int32_t at = FindColumnByTitle(titles[size_t(i)]);
            if (at >= 0 && at != i) std::swap(m_columns[i], m_columns[at]);
        }
        for (int32_t i = 0; i < n; ++i) {
            const Size& s = sizes[size_t(i)];
            // Stored values are forced into range: a width of 70000 loads as 65536 and a negative
            // one as 0.
            m_columns[i].width = std::clamp(s.width, 0, kMaxColumnWidth);
            // NaN is the one value unequal to itself, and clamp would let it through; it becomes
            // the default fraction.
            m_columns[i].fraction = s.fraction == s.fraction ? std::clamp(s.fraction, 0.0f, 1.0f) : 0.3f;
            m_columns[i].visible = s.visible ? 1 : 0;
        }
        // Set before Layout, which places the header buttons from the horizontal position.
        m_hScroll.SetPos(hPos, false);
        m_vScroll.SetPos(vPos, false);
        if (withSort) {
            m_sortColumn = sortColumn;
            m_sortAscending = ascending ? 1 : 0;
            m_selOrderDirty = selOrder ? 1 : 0;
            // The record holds the sort settings but not the row order, so the rows must be sorted
            // again.
            m_resortPending = 1;
        }
        ++m_orderStamp;
        Layout();
        UpdateSortIndicators();
    }
    chunk.End();
    return 1;
}

}  // namespace velmor
