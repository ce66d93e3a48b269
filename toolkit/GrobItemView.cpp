/*
 * Keeps a tree of text items and shows it as a scrolled list of indented rows with a selection and
 * a hot row. Items live in one pool and hang in their parent's child list; a null parent stands
 * for the top level, whose list belongs to m_root. Row numbers are not stored but counted from the
 * expanded flags whenever a position, a hit or the selection order needs them. Edits mostly set
 * flags, and OnTick then settles layout, sorting, selection order and scrolling for the whole
 * batch. Painting and hit tests read the scroll position straight from the two bars.
 */
#include "toolkit/GrobItemView.h"

#include <algorithm>
#include <vector>

#include "platform/window/WinKeys.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobScrollBar.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kBarSize = 16;
constexpr int32_t kContentWidth = 2000;
constexpr int32_t kDragDistance = 5;
constexpr DrawColour kLineColour = 0x646464;
constexpr DrawColour kUnfocusedSelection = 0x808080;
constexpr DrawColour kHotBottom = 0x9B9B9B;
// 51 / 255 = 0.2, so the hot row's overlay covers the row with a fifth of its strength and the
// text stays readable.
constexpr float kHotAlpha = float(0x33) / 255.0f;
constexpr int32_t kCollapsedBoxIcon = 8;
constexpr int32_t kExpandedBoxIcon = 9;

bool IsNumericText(const CStr& text) { return !text.IsEmpty() && text.IsDigits(); }

// Orders siblings: items with a child list first, even an empty one, then by rising sort group,
// then by text without regard to case. Two all-digit texts are compared by length first, so "9"
// comes before "10"; at equal length the text order is also the number order. Leading zeros count
// as length, which puts "007" after "10".
int CompareItems(CGrobTreeItem* const* pa, CGrobTreeItem* const* pb, void* /*user*/)
{
    const CGrobTreeItem* a = *pa;
    const CGrobTreeItem* b = *pb;
    bool folderA = a->children != nullptr;
    bool folderB = b->children != nullptr;
    if (folderA != folderB) return folderA ? -1 : 1;
    if (a->SortGroup() != b->SortGroup()) return a->SortGroup() < b->SortGroup() ? -1 : 1;
    if ((a->flags & CGrobTreeItem::kNumeric) && (b->flags & CGrobTreeItem::kNumeric)) {
        int32_t la = a->text.GetLength();
        int32_t lb = b->text.GetLength();
        if (la != lb) return la < lb ? -1 : 1;
    }
    return a->text.CompareNoCase(b->text.GetString());
}

}  // namespace

CGrobItemView::CGrobItemView(CGrob* parent, CGrobItemViewListener* listener)
    : CGrob(parent, true), m_listener(listener), m_pendingSorts(nullptr, 1), m_selection(nullptr, 1)
{
    // The horizontal bar counts pixels and the vertical one counts rows, hence the different line
    // steps. Both report to this view.
    m_horzBar = std::make_unique<CGrobScrollBar>(this, true, false, this);
    m_horzBar->SetLine(5);
    m_horzBar->SetPage(20);
    m_vertBar = std::make_unique<CGrobScrollBar>(this, false, false, this);
    m_vertBar->SetLine(1);
    m_root.text = u"Root";
    m_root.children = std::make_unique<CGrobTreeItem::ChildList>();
}

// DeleteAll still calls the listener for each remaining item and updates the bars, so the listener
// must outlive the view.
CGrobItemView::~CGrobItemView()
{
    DeleteAll();
    m_selection.RemoveAll();
    m_pendingSorts.RemoveAll();
}

// ---- the item list ----

CGrobTreeItem::ChildList* CGrobItemView::ListOf(const CGrobTreeItem* parent) const
{
    // Null for a leaf, and for the top level once DeleteAll has run; callers test for it.
    return parent ? parent->children.get() : m_root.children.get();
}

// An index past the end has to give null here: NextSiblingNoWrap asks for index + 1 without
// checking the count.
CGrobTreeItem* CGrobItemView::ChildAt(const CGrobTreeItem* parent, int32_t index) const
{
    CGrobTreeItem::ChildList* list = ListOf(parent);
    if (!list) return nullptr;
    auto* record = list->GetAt(index);
    return record ? record->value : nullptr;
}

int32_t CGrobItemView::IndexInParent(const CGrobTreeItem* item) const
{
    CGrobTreeItem::ChildList* list = ListOf(item->parent);
    return list && item->node ? list->IndexOf(item->node) : -1;
}

// Appends a new item under the parent, or at the top level when it is null. With withChildren the
// item gets a list, still empty, and that list is what marks it as a folder from then on; without
// it the item can never be a parent. The item has no sorted place until SetItemText queues its
// parent.
CGrobTreeItem* CGrobItemView::InsertItem(CGrobTreeItem* parent, bool withChildren)
{
    if (m_tornDown) return nullptr;
    CGrobTreeItem::ChildList* list = ListOf(parent);
    if (!list) return nullptr;  // a leaf takes no children
    CGrobTreeItem* item = m_pool.AddTail()->Data();
    item->parent = parent;
    int32_t level = parent ? parent->Level() + 1 : 1;
    // Top-level items have level 1 and their children level 2. This assignment sets the whole flag
    // word, so other flags can only be added after it.
    item->flags = uint32_t(level) << CGrobTreeItem::kLevelShift & CGrobTreeItem::kLevelMask;
    if (withChildren) item->children = std::make_unique<CGrobTreeItem::ChildList>();
    item->node = list->AddTail(item);
    m_layoutNeeded = 1;
    m_redrawNeeded = 1;
    return item;
}

// Sets the text and, where given, the icons and group. An iconId of 0 keeps the present icon, an
// expanded icon is taken only for an item with a child list, and a sortGroup of 0 or less keeps
// the old group while one above 255 becomes 255.
void CGrobItemView::SetItemText(int32_t sortGroup, CGrobTreeItem* item, const CStr& text, int32_t iconId,
                                int32_t expandedIconId)
{
    if (!item) return;
    item->text = text;
    if (IsNumericText(text)) item->flags |= CGrobTreeItem::kNumeric;
    else item->flags &= ~CGrobTreeItem::kNumeric;
    if (iconId) item->iconId = iconId;
    if (expandedIconId && item->children) item->expandedIconId = expandedIconId;
    if (sortGroup > 0) {
        item->flags = (item->flags & ~CGrobTreeItem::kGroupMask) |
                      (uint32_t(std::min(sortGroup, 255)) << CGrobTreeItem::kGroupShift);
    }
    // Top-level items have a null parent, so &m_root is queued for them. A parent is queued once,
    // and filling a folder with a hundred items costs one sort at the next tick.
    CGrobTreeItem* parent = item->parent ? item->parent : &m_root;
    if (m_pendingSorts.Find(parent) < 0) m_pendingSorts.Add(parent);
    m_redrawNeeded = 1;
}

// Separate from having a child list: a folder without this flag shows no box, and SetExpanded
// refuses it.
void CGrobItemView::SetExpandable(CGrobTreeItem* item)
{
    if (!item || (item->flags & CGrobTreeItem::kExpandable)) return;
    item->flags |= CGrobTreeItem::kExpandable;
    m_redrawNeeded = 1;
}

// While set, this icon is painted in place of both icon ids.
void CGrobItemView::SetItemIcon(CGrobTreeItem* item, DrawIcon* icon)
{
    if (!item) return;
    item->icon = icon;
    m_redrawNeeded = 1;
}

bool CGrobItemView::IsExpanded(const CGrobTreeItem* item)
{
    return item && (item->flags & CGrobTreeItem::kExpandable) && (item->flags & CGrobTreeItem::kExpanded);
}

// Opens or closes an expandable item; a state it already has is ignored, without a notice. The
// item is used again after the listener returns, so the listener must not delete it.
void CGrobItemView::SetExpanded(bool expand, CGrobTreeItem* item, bool notify)
{
    if (!item || !(item->flags & CGrobTreeItem::kExpandable)) return;
    if (IsExpanded(item) == expand) return;
    if (expand) item->flags |= CGrobTreeItem::kExpanded;
    else item->flags &= ~CGrobTreeItem::kExpanded;
    // The flag is already changed here, and the bars are updated only afterwards, so rows the
    // listener adds while the item opens are counted.
    if (notify && m_listener) m_listener->OnItemExpand(this, item);
    UpdateScrollBars();
    if (expand && item->children && !item->children->IsEmpty()) {
        // Scrolls to the last child first and to the item second, so the item wins when both don't
        // fit. With 10 rows fitting from row 0 and the item at row 5, 8 children scroll the view
        // to row 4, which keeps the item in sight; 20 children scroll it to 16, and the second
        // call brings it back to 5.
        EnsureVisible(ChildAt(item, item->children->GetCount() - 1));
        EnsureVisible(item);
    }
    InvalidateAll();
}

// True means only that the item has a child list; SetExpanded may still have refused it. The
// listener is not told.
bool CGrobItemView::ExpandItem(CGrobTreeItem* item)
{
    if (!item || !item->children) return false;
    SetExpanded(true, item, false);
    return true;
}

// Deletes a subtree from the bottom up, so the listener hears of children before their parent. The
// selection, the pending sorts, m_hot and m_makeVisible must all let go of the item, since the
// pool entry is gone at the end.
void CGrobItemView::DeleteItemInner(CGrobTreeItem* item)
{
    if (item->children) {
        while (!item->children->IsEmpty()) DeleteItemInner(item->children->GetAt(0)->value);
    }
    int32_t selected = m_selection.Find(item);
    if (selected >= 0) m_selection.RemoveAt(selected);
    m_pendingSorts.RemoveValue(item);
    if (m_hot == item) m_hot = nullptr;
    if (m_makeVisible == item) m_makeVisible = nullptr;
    // The item is still linked and filled in here, so the listener can read its text, parent and
    // level; the pointer is dead once this method returns.
    if (m_listener) m_listener->OnItemDeleted(this, item);
    if (CGrobTreeItem::ChildList* list = ListOf(item->parent)) list->RemoveNode(item->node);
    item->children.reset();
    m_pool.RemoveNode(CPoolList<CGrobTreeItem>::NodeOf(item));
}

void CGrobItemView::DeleteItem(CGrobTreeItem* item)
{
    // m_root is a member of the view, not an entry of the pool, and can't be removed from it.
    if (!item || item == &m_root) return;
    DeleteItemInner(item);
    m_layoutNeeded = 1;
    m_redrawNeeded = 1;
}

// Empties a folder but keeps its child list, so it can be filled again; null empties the top
// level.
void CGrobItemView::DeleteChildren(CGrobTreeItem* item)
{
    CGrobTreeItem::ChildList* list = ListOf(item);
    if (!list) return;
    while (!list->IsEmpty()) DeleteItemInner(list->GetAt(0)->value);
    m_layoutNeeded = 1;
    m_redrawNeeded = 1;
}

// Final: the top-level list goes too, and m_tornDown makes InsertItem return null from then on.
// DeleteChildren(nullptr) is the way to empty a view that stays in use.
void CGrobItemView::DeleteAll()
{
    if (m_root.children) {
        while (!m_root.children->IsEmpty()) DeleteItemInner(m_root.children->GetAt(0)->value);
    }
    m_root.children.reset();
    m_tornDown = 1;
    m_selection.RemoveAll();
    m_pendingSorts.RemoveAll();
    UpdateScrollBars();
}

// ---- queries ----

int32_t CGrobItemView::GetChildCount(const CGrobTreeItem* item) const
{
    CGrobTreeItem::ChildList* list = ListOf(item);
    return list ? list->GetCount() : 0;
}

CGrobTreeItem* CGrobItemView::GetFirstChild(const CGrobTreeItem* item) const { return ChildAt(item, 0); }

CGrobTreeItem* CGrobItemView::NextSiblingNoWrap(const CGrobTreeItem* item) const
{
    return ChildAt(item->parent, IndexInParent(item) + 1);
}

// Both the first child (index 0) and an item that isn't found (-1) give null.
CGrobTreeItem* CGrobItemView::PrevSiblingNoWrap(const CGrobTreeItem* item) const
{
    int32_t index = IndexInParent(item);
    return index > 0 ? ChildAt(item->parent, index - 1) : nullptr;
}

// Wraps from the last sibling to the first, so an only child is its own next sibling; a loop over
// siblings has to stop when it is back at its start.
CGrobTreeItem* CGrobItemView::GetNextSibling(const CGrobTreeItem* item) const
{
    if (!item) return nullptr;
    CGrobTreeItem* next = NextSiblingNoWrap(item);
    return next ? next : ChildAt(item->parent, 0);
}

CGrobTreeItem* CGrobItemView::GetPrevSibling(const CGrobTreeItem* item) const
{
    if (!item) return nullptr;
    CGrobTreeItem* prev = PrevSiblingNoWrap(item);
    return prev ? prev : ChildAt(item->parent, GetChildCount(item->parent) - 1);
}

// An open folder without children takes one row, the same as a closed one.
bool CGrobItemView::ShowsChildren(const CGrobTreeItem* item)
{
    return IsExpanded(item) && item->children && !item->children->IsEmpty();
}

// The bottom row of an item's subtree: follows the last child down for as long as children are
// shown.
CGrobTreeItem* CGrobItemView::LastInSubtree(CGrobTreeItem* item) const
{
    while (item && ShowsChildren(item)) item = ChildAt(item, item->children->GetCount() - 1);
    return item;
}

// The item one row down: the first shown child, else the next sibling of the item or of its
// nearest ancestor that has one. On the last row the item itself comes back, not null;
// ItemFromPoint ends its walk on that, and paging down stops there.
CGrobTreeItem* CGrobItemView::GetNextItem(CGrobTreeItem* item) const
{
    if (!item) return nullptr;
    if (ShowsChildren(item)) return ChildAt(item, 0);
    for (const CGrobTreeItem* up = item; up; up = up->parent) {
        if (CGrobTreeItem* next = NextSiblingNoWrap(up)) return next;
    }
    return item;
}

// The item one row up: the bottom row of the previous sibling's subtree, else the parent. The
// topmost item returns itself.
CGrobTreeItem* CGrobItemView::GetPrevItem(CGrobTreeItem* item) const
{
    if (!item) return nullptr;
    if (CGrobTreeItem* prev = PrevSiblingNoWrap(item)) return LastInSubtree(prev);
    return item->parent ? item->parent : item;
}

CGrobTreeItem* CGrobItemView::GetLastVisibleItem() const
{
    int32_t count = GetChildCount(nullptr);
    return count ? LastInSubtree(ChildAt(nullptr, count - 1)) : nullptr;
}

// Counts the rows shown below the parent without the parent's own; null counts the whole tree.
int32_t CGrobItemView::CountVisibleRows(const CGrobTreeItem* parent) const
{
    int32_t rows = 0;
    int32_t count = GetChildCount(parent);
    for (int32_t i = 0; i < count; ++i) {
        CGrobTreeItem* child = ChildAt(parent, i);
        ++rows;
        if (ShowsChildren(child)) rows += CountVisibleRows(child);
    }
    return rows;
}

// The row counted from the top of the tree, not of the view, or -1 when an ancestor is closed.
// With A open over A1 and A2, and B after it, A2 gets 0 + 1 + 1 = 2 and B gets 1 + 2 = 3.
int32_t CGrobItemView::RowOf(const CGrobTreeItem* item) const
{
    if (!item || !item->node) return -1;
    for (const CGrobTreeItem* up = item->parent; up; up = up->parent) {
        if (!ShowsChildren(up)) return -1;
    }
    // Rows before it: the parent's row + 1, plus the rows of every earlier sibling's subtree.
    int32_t row = item->parent ? RowOf(item->parent) + 1 : 0;
    int32_t index = IndexInParent(item);
    for (int32_t i = 0; i < index; ++i) {
        CGrobTreeItem* sibling = ChildAt(item->parent, i);
        row += 1 + (ShowsChildren(sibling) ? CountVisibleRows(sibling) : 0);
    }
    return row;
}

// Whole rows only: a view 100 high with rows of 17 gives 5. It can be 0, so callers that scroll or
// page by it raise it to 1.
int32_t CGrobItemView::RowsThatFit() const { return m_rowHeight > 0 ? m_viewRect.Height() / m_rowHeight : 0; }

// The whole width of a row counts as a hit, not just its text. With rows of 17 and the bar at 3, a
// point 40 below the top gives 40 / 17 + 3 = row 5; the tree is then walked down to that row, and
// a point below the last row gives null.
CGrobTreeItem* CGrobItemView::ItemFromPoint(const CPointV& point) const
{
    if (!m_viewRect.Contains(point.x, point.y) || m_rowHeight <= 0) return nullptr;
    int32_t target = (point.y - m_viewRect.top) / m_rowHeight + m_vertBar->GetPos();
    CGrobTreeItem* item = GetChildCount(nullptr) ? ChildAt(nullptr, 0) : nullptr;
    for (int32_t row = 0; item; ++row) {
        if (row == target) return item;
        CGrobTreeItem* next = GetNextItem(item);
        if (next == item) break;
        item = next;
    }
    return nullptr;
}

CGrobTreeItem* CGrobItemView::GetSelectedItem(int32_t index) const
{
    return index >= 0 && index < m_selection.GetCount() ? m_selection[index] : nullptr;
}

int32_t CGrobItemView::GetSelectionIndex(const CGrobTreeItem* item) const
{
    return m_selection.Find(const_cast<CGrobTreeItem*>(item));
}

// Goes round in m_selection's order, so a single selected item returns itself.
CGrobTreeItem* CGrobItemView::GetNextSelected(const CGrobTreeItem* item) const
{
    int32_t index = GetSelectionIndex(item);
    if (index < 0) return nullptr;
    return m_selection[(index + 1) % m_selection.GetCount()];
}

CGrobTreeItem* CGrobItemView::GetPrevSelected(const CGrobTreeItem* item) const
{
    int32_t index = GetSelectionIndex(item);
    if (index < 0) return nullptr;
    // Adding the count before the 1 is taken off keeps the index from going negative: with 3
    // selected, index 0 leads to 2.
    return m_selection[(index + m_selection.GetCount() - 1) % m_selection.GetCount()];
}

// ---- geometry ----

int32_t CGrobItemView::GetExpandBoxSize() const
{
    // The box follows the icon's width; a width not listed, 16 among them, gets 9.
    switch (m_iconSize.x) {
    case 24: return 13;
    case 32: return 17;
    case 64: return 32;
    case 128: return 64;
    default: return 9;
    }
}

// Lies above or below the view when the row is scrolled out, and is empty when a closed ancestor
// hides the item.
CRectV CGrobItemView::GetItemRect(const CGrobTreeItem* item) const
{
    int32_t row = RowOf(item);
    if (row < 0) return CRectV();
    int32_t top = m_viewRect.top + (row - m_vertBar->GetPos()) * m_rowHeight;
    return CRectV(m_viewRect.left, top, m_viewRect.right, top + m_rowHeight);
}

CRectV CGrobItemView::GetExpandBoxRect(const CGrobTreeItem* item) const
{
    CRectV row = GetItemRect(item);
    if (row.IsEmpty()) return row;
    int32_t size = GetExpandBoxSize();
    // Must agree with boxRect in PaintItems, or clicks would miss the box that is drawn.
    int32_t x = m_viewRect.left + item->Level() * m_levelIndent - m_horzBar->GetPos() + 3;
    int32_t y = row.top + (m_rowHeight - size) / 2;
    return CRectV::FromXYWH(x, y, size, size);
}

void CGrobItemView::SetIconSize(const CPointV& size)
{
    if (size.x == m_iconSize.x && size.y == m_iconSize.y) return;
    m_iconSize = size;
    // An icon of 16 gives rows of 16 + 1 = 17 and an indent of 16 / 4 + 20 = 24; one of 64 gives
    // 64 + 2 = 66 and 36.
    m_rowHeight = size.y + std::max(size.y / 32, 1);
    m_levelIndent = size.x / 4 + 20;
    UpdateScrollBars();
    InvalidateAll();
}

void CGrobItemView::UpdateScrollBars()
{
    // The content counts as 2000 pixels wide whatever the texts measure, so a view 300 wide
    // scrolls by up to 1700.
    int32_t horzRange = kContentWidth - m_viewRect.Width();
    if (horzRange > 0) {
        m_horzBar->SetRange(horzRange, false);
        m_horzBar->Enable(true);
    } else {
        m_horzBar->SetRange(0, false);
        m_horzBar->Enable(false);
    }
    int32_t fit = RowsThatFit();
    // The range is the highest first row, not the row count: 30 rows with 10 fitting give 20,
    // which shows rows 20 to 29.
    int32_t vertRange = CountVisibleRows(nullptr) - fit;
    if (vertRange < 1) {
        m_vertBar->SetRange(0, false);
        m_vertBar->Enable(false);
    } else {
        m_vertBar->SetRange(vertRange, false);
        m_vertBar->SetPage(std::max(fit, 1));
        m_vertBar->Enable(true);
    }
    m_layoutNeeded = 0;
}

void CGrobItemView::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // Read back only after the base class has stored the new rectangle. The bars take 16 pixels at
    // the right and bottom and leave the corner between them free; the std::max calls keep the
    // view from turning inside out when the box is smaller than a bar.
    const CRectV& r = GetRect();
    m_vertBar->SetPlacement(CRectV(r.right - kBarSize, r.top, r.right, r.bottom - kBarSize));
    m_horzBar->SetPlacement(CRectV(r.left, r.bottom - kBarSize, r.right - kBarSize, r.bottom));
    m_viewRect = CRectV(r.left, r.top, std::max(r.left, r.right - kBarSize), std::max(r.top, r.bottom - kBarSize));
    m_layoutNeeded = 1;
}

// Scrolls no further than needed to bring the row in, and returns whether the bar really moved.
// With the first row 0 and 10 fitting, row 12 needs 12 - 10 + 1 = 3.
bool CGrobItemView::EnsureVisible(CGrobTreeItem* item)
{
    int32_t row = RowOf(item);
    if (row < 0) return false;
    int32_t first = m_vertBar->GetPos();
    int32_t fit = std::max(RowsThatFit(), 1);
    int32_t target = first;
    if (row < first) target = row;
    else if (row >= first + fit) target = row - fit + 1;
    if (target == first) return false;
    // Inserted rows reach the bar's range only at the next tick, so a target beyond the present
    // range calls for the update now.
    if (m_vertBar->GetRange() < target) UpdateScrollBars();
    m_vertBar->SetPos(target, false);
    InvalidateAll();
    return m_vertBar->GetPos() != first;
}

// No scroll offset is kept in the view, so a redraw is enough to follow the bar.
void CGrobItemView::OnScrollChanged(CGrobScrollBar* /*bar*/, bool /*increased*/) { InvalidateAll(); }

// ---- selection ----

void CGrobItemView::SelectOne(CGrobTreeItem* item, bool selected)
{
    // Leaves early when nothing would change, which keeps an item from entering the array twice.
    // Redrawing and telling the listener are left to the caller.
    if (selected == IsSelected(item)) return;
    if (selected) {
        item->flags |= CGrobTreeItem::kSelected;
        m_selection.Add(item);
    } else {
        item->flags &= ~CGrobTreeItem::kSelected;
        m_selection.RemoveValue(item);
    }
    m_selectionUnsorted = 1;
}

void CGrobItemView::ClearSelection(bool notify)
{
    for (CGrobTreeItem* item : m_selection) item->flags &= ~CGrobTreeItem::kSelected;
    m_selection.RemoveAll();
    if (notify && m_listener) m_listener->OnItemSelChange(this);
    InvalidateAll();
}

// Makes the item the sole selection without telling the listener. If it already is, nothing
// happens, not even scrolling.
void CGrobItemView::SelectItem(CGrobTreeItem* item)
{
    if (!item || (m_selection.GetCount() == 1 && m_selection[0] == item)) return;
    ClearSelection(false);
    SelectOne(item, true);
    InvalidateAll();
    EnsureVisible(item);
    m_makeVisible = item;  // again once pending sorts have moved it
}

// Puts the selection into row order, so that its first and last entries are the topmost and
// bottommost items; shift ranges and the arrow keys start from those two.
void CGrobItemView::SortSelection()
{
    m_selectionUnsorted = 0;
    if (m_selection.GetCount() < 2) return;
    std::vector<std::pair<int32_t, CGrobTreeItem*>> keyed;
    // Hidden items (inside collapsed folders) sort by their nearest visible ancestor's row.
    for (CGrobTreeItem* item : m_selection) {
        const CGrobTreeItem* shown = item;
        int32_t row = RowOf(shown);
        // Ends at the latest at a top-level item, which always has a row.
        while (row < 0 && shown->parent) {
            shown = shown->parent;
            row = RowOf(shown);
        }
        keyed.emplace_back(row, item);
    }
    // Items hidden in the same closed folder share one key; the stable sort keeps their earlier
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int32_t i = 0; i < m_selection.GetCount(); ++i) m_selection[i] = keyed[size_t(i)].second;
}

// The common path of clicks and keys: without a key the item replaces the selection, control
// toggles it, and shift, which wins when both are held, extends a range. A null item is ignored,
// so callers may pass on a miss.
void CGrobItemView::SelectWithKeys(CGrobTreeItem* item, bool shift, bool control, bool notify)
{
    if (!item) return;
    if (m_selectionUnsorted) SortSelection();
    if (!shift && !control) {
        if (!(m_selection.GetCount() == 1 && m_selection[0] == item)) {
            ClearSelection(notify);
            SelectOne(item, true);
        }
    } else if (shift) {
        if (m_selection.IsEmpty()) {
            SelectOne(item, true);
            if (notify && m_listener) m_listener->OnItemSelChange(this);
        } else {
            CGrobTreeItem* first = m_selection[0];
            CGrobTreeItem* last = m_selection[m_selection.GetCount() - 1];
            // A range exists only among siblings; if the item or either end of the selection has
            // another parent, the selection stays as it is.
            if (first->parent == item->parent && last->parent == item->parent) {
                int32_t at = IndexInParent(item);
                int32_t from = IndexInParent(first);
                int32_t to = IndexInParent(last);
                int32_t a = -1, b = -1;
                // With siblings 3 to 5 selected, shift on 1 gives 1 to 5 and on 8 gives 3 to 8. On
                // 4 neither branch runs, a stays -1 and the selection doesn't change.
                if (at < from) a = at, b = to;
                else if (at > to) a = from, b = at;
                if (a >= 0) {
                    // The old flags must go before the loop below, since SelectOne skips items
                    // that still count as selected.
                    for (CGrobTreeItem* s : m_selection) s->flags &= ~CGrobTreeItem::kSelected;
                    m_selection.RemoveAll();
                    for (int32_t i = a; i <= b; ++i) SelectOne(ChildAt(item->parent, i), true);
                    // SelectOne marked the order as stale, but the range was added from top to
                    // bottom.
                    m_selectionUnsorted = 0;
                    if (notify && m_listener) m_listener->OnItemSelChange(this);
                }
            }
        }
    } else {
        SelectOne(item, !IsSelected(item));
        if (notify && m_listener) m_listener->OnItemSelChange(this);
    }
    InvalidateAll();
    EnsureVisible(item);
}

// ---- mouse ----

void CGrobItemView::SetHot(CGrobTreeItem* item, bool notify)
{
    if (item == m_hot) return;
    CGrobTreeItem* previous = m_hot;
    // Stored before the call, so a listener that asks the view sees the new hot item; the old one
    // is passed along.
    m_hot = item;
    if (notify && m_listener) m_listener->OnItemHotChange(this, previous, item);
    InvalidateAll();
}

void CGrobItemView::OnLButtonDown(CGrobMouseEvent& event)
{
    m_pressPoint = event.clientPoint;
    m_pressSelected = 0;
    m_leftDown = 1;
    SetFocus();
    CGrobTreeItem* item = ItemFromPoint(event.clientPoint);
    if (item) {
        // With several items selected, the press leaves them alone so that the whole set can be
        // dragged; m_pressSelected stays 0 and OnLButtonUp makes the selection instead.
        if (m_selection.GetCount() <= 1) {
            SelectWithKeys(item, event.shift != 0, event.control != 0, true);
            m_pressSelected = 1;
        }
        if (item->children) {
            CRectV box = GetExpandBoxRect(item);
            // The box is small, so a little space around it also takes the click. The press on it
            // may have selected the item as well.
            box.Inflate(2, 2);
            if (box.Contains(event.clientPoint.x, event.clientPoint.y)) SetExpanded(!IsExpanded(item), item, true);
        }
    } else if (!event.shift && !event.control) {
        ClearSelection(true);
        m_pressSelected = 1;
    }
}

void CGrobItemView::OnLButtonUp(CGrobMouseEvent& event)
{
    m_leftDown = 0;
    if (m_pressSelected) return;
    // Uses the item under the release, which may differ from the one pressed.
    SelectWithKeys(ItemFromPoint(event.clientPoint), event.shift != 0, event.control != 0, true);
    // Left at 1 until the next press, so the release that ends a double click selects nothing
    // again.
    m_pressSelected = 1;
}

void CGrobItemView::OnLButtonDblClk(CGrobMouseEvent& event)
{
    CGrobTreeItem* item = ItemFromPoint(event.clientPoint);
    if (!item) return;
    SelectWithKeys(item, false, false, true);
    if (item->children) SetExpanded(!IsExpanded(item), item, true);
    else if (m_listener) m_listener->OnItemActivate(this, &item);
}

void CGrobItemView::OnRButtonUp(CGrobMouseEvent& event)
{
    if (m_listener) m_listener->OnItemRButtonUp(this, event);
}

void CGrobItemView::OnMouseMove(CGrobMouseEvent& event)
{
    // m_leftDown tells a press that began in this view from a button already held when the cursor
    // came in. A drag needs more than 5 pixels on either axis: 5 is still a click, 6 is not. The
    // hot row stays put meanwhile.
    if (event.left && m_leftDown) {
        if (std::abs(event.clientPoint.x - m_pressPoint.x) > kDragDistance ||
            std::abs(event.clientPoint.y - m_pressPoint.y) > kDragDistance) {
            if (m_listener) m_listener->OnItemBeginDrag(this);
        }
        return;
    }
    // Catches a release that went elsewhere.
    if (!event.left) m_leftDown = 0;
    SetHot(ItemFromPoint(event.clientPoint), true);
}

void CGrobItemView::OnMouseWheel(CGrobMouseEvent& event)
{
    if (!m_vertBar->IsEnabled()) return;
    // One row per event, whatever the size of the delta; a negative one moves down the list.
    int32_t pos = m_vertBar->GetPos() + (event.wheelDelta < 0 ? 1 : -1);
    m_vertBar->SetPos(std::clamp(pos, 0, m_vertBar->GetRange()), false);
    InvalidateAll();
    // The rows moved under a resting cursor, so the hot item is looked up again, without a notice.
    SetHot(ItemFromPoint(event.clientPoint), false);
}

// Unlike SetHot from a mouse move, this doesn't tell the listener.
void CGrobItemView::OnMouseLeave()
{
    if (!m_hot) return;
    m_hot = nullptr;
    InvalidateAll();
}

// ---- keyboard ----

bool CGrobItemView::OnKeyDown(CGrobKeyEvent& event)
{
    // Character messages, keys without the focus and control combinations are left to others.
    if (event.character || !IsFocus() || event.control) return false;
    bool shift = event.shift != 0;
    CGrobTreeItem* first = m_selection.IsEmpty() ? nullptr : m_selection[0];
    CGrobTreeItem* last = m_selection.IsEmpty() ? nullptr : m_selection[m_selection.GetCount() - 1];
    // Up, page up, left and right start from the topmost selected item, down and page down from
    // the bottommost, so the order must be right before either is read.
    if (m_selectionUnsorted && first) {
        SortSelection();
        first = m_selection[0];
        last = m_selection[m_selection.GetCount() - 1];
    }
    CGrobTreeItem* home = ChildAt(nullptr, 0);
    int32_t fit = std::max(RowsThatFit(), 1);
    switch (uint32_t(event.key)) {
    case kVkPrior:
        if (!first) {
            SelectWithKeys(home, shift, false, true);
        } else {
            CGrobTreeItem* item = first;
            // At the top GetPrevItem keeps returning the same item, so a page longer than the rows
            // above simply ends on the first row.
            for (int32_t i = 0; i < fit; ++i) item = GetPrevItem(item);
            SelectWithKeys(item, shift, false, true);
        }
        return true;
    case kVkNext:
        if (!last) {
            SelectWithKeys(GetLastVisibleItem(), shift, false, true);
        } else {
            CGrobTreeItem* item = last;
            for (int32_t i = 0; i < fit; ++i) item = GetNextItem(item);
            SelectWithKeys(item, shift, false, true);
        }
        return true;
    case kVkHome: SelectWithKeys(home, shift, false, true); return true;
    case kVkEnd: SelectWithKeys(GetLastVisibleItem(), shift, false, true); return true;
    case kVkLeft:
        if (!first) return false;
        // The first press closes an open folder, the next goes to its parent. An open folder
        // without children goes to the parent at once.
        if (ShowsChildren(first)) SetExpanded(false, first, true);
        else if (first->parent) SelectWithKeys(first->parent, shift, false, true);
        return true;
    case kVkRight:
        if (!first) return false;
        // The reverse of the left key: opens a closed folder first, then steps to its first child.
        if (first->children && !IsExpanded(first)) SetExpanded(true, first, true);
        else if (ShowsChildren(first)) SelectWithKeys(ChildAt(first, 0), shift, false, true);
        return true;
    case kVkUp:
        if (first) SelectWithKeys(GetPrevItem(first), shift, false, true);
        return true;
    case kVkDown:
        if (last) SelectWithKeys(GetNextItem(last), shift, false, true);
        return true;
    default: return false;
    }
}

// ---- tick ----

void CGrobItemView::SortChildrenOf(CGrobTreeItem* parent)
{
    if (parent && parent->children) parent->children->Sort(&CompareItems, nullptr);
}

// The order matters: sorting moves rows, so the selection is put in order after it, and the scroll
// to m_makeVisible comes last, when the rows are final. The single redraw at the end covers all
// changes since the last tick.
void CGrobItemView::OnTick(const CGrobTickInfo& /*tick*/)
{
    if (m_layoutNeeded) UpdateScrollBars();
    if (!m_pendingSorts.IsEmpty()) {
        for (CGrobTreeItem* parent : m_pendingSorts) SortChildrenOf(parent);
        m_pendingSorts.RemoveAll();
        m_selectionUnsorted = 1;
        m_redrawNeeded = 1;
    }
    if (m_selectionUnsorted) SortSelection();
    if (m_makeVisible) {
        EnsureVisible(m_makeVisible);
        m_makeVisible = nullptr;
    }
    if (m_redrawNeeded) {
        m_redrawNeeded = 0;
        InvalidateAll();
    }
}

// ---- paint ----

void CGrobItemView::PaintHotRow(CDrawDC& dc, const CRectV& row)
{
    int32_t w = row.Width();
    int32_t h = row.Height();
    if (w <= 0 || h <= 0) return;
    // The gradient and frame are drawn opaque into a bitmap of their own and then blended over the
    // finished row. If no context can be made, the row goes without its highlight.
    CDrawDC overlay;
    if (!overlay.CreateCompatible(&dc)) return;
    // ResizeBitmap and Draw_AlphaBlend are given the height before the width.
    overlay.ResizeBitmap(h, w);
    CRectV local(0, 0, w, h);
    Draw_GradientRect(local, overlay, local, GetColour7(), kHotBottom, kGradientVertical);
    Draw_FrameRect(1, overlay, local, GetColour7(), false);
    Draw_AlphaBlend(h, w, dc, row.left, row.top, overlay, 0, 0, kHotAlpha);
}

// Paints the children of one parent and, by recursion, the open subtrees below them. Row is the
// number of the first child, and the number after the last row visited is returned, so the caller
// goes on from there. Rows above the view are counted but not drawn, and are still entered,
// because their children may be in sight: with A over A1 and A2, then B, and the bar at 2, drawing
// starts at A2 and B gets 3.
int32_t CGrobItemView::PaintItems(CDrawDC& dc, const CGrobTreeItem* parent, int32_t row, int32_t lastRow)
{
    int32_t count = GetChildCount(parent);
    int32_t first = m_vertBar->GetPos();
    int32_t box = GetExpandBoxSize();
    int32_t scrollX = m_horzBar->GetPos();
    // The middle of the parent's box, where the branch lines of its children start. Top-level
    // items use level 0, though no vertical line is drawn there.
    int32_t parentLineX = m_viewRect.left + (parent ? parent->Level() : 0) * m_levelIndent - scrollX + 3 + box / 2;
    int32_t lastChildMid = INT32_MIN;
    for (int32_t i = 0; i < count && row <= lastRow; ++i) {
        CGrobTreeItem* item = ChildAt(parent, i);
        int32_t top = m_viewRect.top + (row - first) * m_rowHeight;
        int32_t mid = top + m_rowHeight / 2;
        lastChildMid = mid;
        int32_t x = m_viewRect.left + item->Level() * m_levelIndent - scrollX;
        CRectV boxRect = CRectV::FromXYWH(x + 3, top + (m_rowHeight - box) / 2, box, box);
        int32_t iconLeft = boxRect.right + 4;
        CRectV iconRect = CRectV::FromXYWH(iconLeft, top + (m_rowHeight - m_iconSize.y) / 2, m_iconSize.x, m_iconSize.y);
        if (row >= first) {
            if (item->children && (item->flags & CGrobTreeItem::kExpandable)) {
                dc.SelectDotPen(kLineColour);
                dc.MoveTo(parentLineX, mid);
                dc.LineTo(boxRect.left, mid);
                dc.MoveTo(boxRect.right, mid);
                dc.LineTo(iconLeft, mid);
                GIDX_DrawIcon(IsExpanded(item) ? kExpandedBoxIcon : kCollapsedBoxIcon, boxRect, CPointV(box, box), dc, true);
            } else {
                dc.SelectDotPen(kLineColour);
                dc.MoveTo(parentLineX, mid);
                dc.LineTo(iconLeft, mid);
            }
            // The item's own icon goes first, then the expanded id if the item is open and has
            // one, then the plain id; with 0 nothing is drawn.
            if (item->icon) GIDX_DrawIconEx(iconRect, item->icon, m_iconSize, dc);
            else if (int32_t id = IsExpanded(item) && item->expandedIconId ? item->expandedIconId : item->iconId)
                GIDX_DrawIcon(id, iconRect, m_iconSize, dc, true);
            if (m_listener) {
                // The listener gets the address of a copy, so writing through it can't change
                // which item the rest of this loop paints. The text is drawn after it and covers
                // what it drew there.
                CGrobTreeItem* reported = item;
                m_listener->OnItemDraw(this, &reported, dc, CRectV(m_viewRect.left, top, m_viewRect.right, top + m_rowHeight));
            }
            CStr text = item->text;
            CTextFormat format;
            format.verticalCentre = true;
            CFontHolder* font = GIDX_GetFont(GetFontIndex());
            CPointV size = Draw_MeasureTextFont(font, text.GetString(), false, 0);
            // 4 pixels wider than the text, 2 of them in front of it, so the selection bar stands
            // out on both sides.
            CRectV textRect(iconRect.right + 2, top, iconRect.right + 2 + size.x + 4, top + m_rowHeight);
            if (IsSelected(item)) {
                Draw_FillRect(IsFocus() ? GetColour7() : kUnfocusedSelection, dc, textRect);
                format.colour = GetColour8();
            } else {
                format.colour = GetTextColour();
            }
            CRectV inner = textRect;
            inner.left += 2;
            Draw_TextFmt(format, font, dc, text.GetString(), inner);
            if (item == m_hot) PaintHotRow(dc, CRectV(m_viewRect.left, top, m_viewRect.right, top + m_rowHeight));
        }
        ++row;
        if (ShowsChildren(item)) row = PaintItems(dc, item, row, lastRow);
    }
    // lastChildMid keeps its start value when no child was reached before lastRow, and then there
    // is no line to draw.
    if (parent && lastChildMid != INT32_MIN && count) {
        // The parent's line runs from its box down to its last child's row.
        int32_t parentRow = RowOf(parent);
        int32_t parentTop = m_viewRect.top + (parentRow - first) * m_rowHeight;
        // The lower edge of the box: with rows of 17 and a box of 9 that is (17 + 9) / 2 = 13. It
        // may lie above the view, where the clip cuts the line.
        int32_t from = parentTop + (m_rowHeight + box) / 2;
        dc.SelectDotPen(kLineColour);
        dc.MoveTo(parentLineX, from);
        dc.LineTo(parentLineX, lastChildMid + 1);
    }
    return row;
}

void CGrobItemView::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(m_viewRect, clip)) return;
    DrawColour top, bottom, frame;
    GetColours(top, bottom, frame);
    Draw_FillRect(top, dc, meet);
    CClipRegion region(&dc, meet);
    // The last row is inclusive, so a row only partly in view at the bottom is painted too: from
    // row 3 with 5 fitting, rows 3 to 8 are drawn.
    int32_t lastRow = m_vertBar->GetPos() + RowsThatFit();
    PaintItems(dc, nullptr, 0, lastRow);
}

}  // namespace velmor
