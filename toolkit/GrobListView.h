// CGrobListView: the windowless list control, either a multi-column report under a strip
// of header buttons or a grid of large icons with labels. It owns columns, items and
// texts, keeps a multiple selection and a hot item, resizes, moves, hides and fits
// columns, sorts, reorders by dragging and edits labels in place; data-dependent work
// goes through CGrobListViewSink.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/GrowArray.h"
#include "foundation/PoolList.h"
#include "foundation/Str.h"
#include "foundation/StrArray.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobListViewSink.h"
#include "toolkit/GrobScrollBar.h"
#include "toolkit/GrobScrollListener.h"

namespace velmor {

class CGrobButton;
class CLabelEditWnd;

struct CListColumn {
    int32_t id = 0;
    CStr title;
    CGrobButton* button = nullptr;  // owned by the list
    int32_t centred = 0;
    int32_t first = 0;      // added to an empty list: shows the item icon
    int32_t textIndex = 0;  // 0: the primary column, holding the label
    int32_t visible = 1;
    CRectV splitter;
    int32_t width = 0;
    float fraction = 0.3f;
};

struct CListItem {
    int32_t iconId = 0;
    std::unique_ptr<CStrArray> texts;  // made by the first SetItemText
    int32_t selected = 0;
    int32_t data = 0;
    CStr tooltip;
    int32_t displayIndex = 0;
};

// A sort run outside the lock that guards a list shared with other threads: the display
// order is taken under the lock, sorted without it and installed under it again, unless
// the rows or the sort changed meanwhile (then the sort stays pending and is taken anew).
struct CListSortEntry {
    CListItem* row = nullptr;   // never read outside the lock
    int32_t data = 0;           // the row's data value when taken
    const void* key = nullptr;  // the owner's sort key, filled under the lock
};

struct CListSortSnapshot {
    std::vector<CListSortEntry> entries;
    int32_t column = 0;  // the sort column id
    int32_t ascending = 1;
    uint64_t stamp = 0;  // the list's order stamp when taken
};

class CGrobListView : public CGrob, public CGrobButtonListener, public CGrobScrollListener {
public:
    // The layout record's version; older records carry no sort state.
    static constexpr int32_t kLayoutVersion = 0x02000000;
    // Bounds of a stored layout: wider columns load at this width, a record of more
    // columns is refused as damaged.
    static constexpr int32_t kMaxColumnWidth = 1 << 16;
    static constexpr int32_t kMaxStoredColumns = 1024;
    static constexpr int32_t kMinColumnWidth = 30;
    static constexpr int32_t kBarSize = 16;
    static constexpr int32_t kHeaderHeight = 20;

    CGrobListView(CGrob* parent, bool labelEditing, CGrobListViewSink* sink);
    ~CGrobListView() override;

    // ---- columns ----
    int32_t AddColumn(const CStr& title, int32_t width, bool centred);
    int32_t FindColumn(int32_t id) const;
    int32_t FindColumnByTitle(const CStr& title) const;
    void SetColumnTitle(int32_t id, const CStr& text);
    int32_t GetPrimaryColumn() const;
    int32_t GetVisibleColumnCount() const;
    int32_t ColumnFromX(int32_t x) const;
    int32_t GetColumnCount() const { return m_columns.GetCount(); }
    const CListColumn& GetColumn(int32_t index) const { return m_columns[index]; }
    // Shows or hides a column as the column menu does.
    void SetColumnVisible(int32_t index, bool visible);
    void SetFitAll(bool fitAll);
    bool IsFitAll() const { return m_fitAll != 0; }
    void SetColumnsMovable(bool movable) { m_columnsMovable = movable ? 1 : 0; }
    // Only in fit-all mode: every visible column gets an equal fraction.
    void DistributeColumns();

    // ---- items ----
    CListItem* InsertItem(int32_t index, int32_t iconId);
    int32_t RemoveItem(CListItem* item);
    void DeleteAllItems();
    int32_t SetItemText(CListItem* item, int32_t columnId, const CStr& text);
    int32_t GetItemText(CListItem* item, int32_t columnId, CStr& text) const;
    int32_t GetItemData(const CListItem* item) const { return item ? item->data : 0; }
    void SetItemData(CListItem* item, int32_t data)
    {
        if (item) item->data = data;
    }
    void SetItemTooltip(CListItem* item, const CStr& text)
    {
        if (item) item->tooltip = text;
    }
    int32_t IsItemSelected(const CListItem* item) const { return item ? item->selected : 0; }
    CListItem* FindItemByData(int32_t data);
    CListItem* GetFirstItem();
    CListItem* GetLastItem();
    CListItem* NextItemInserted(CListItem* item);
    int32_t GetItemCount() const { return m_items.GetCount(); }

    CListItem* GetItem(int32_t index);
    CListItem* GetFirstDisplayItem() { return GetItem(0); }
    int32_t GetItemIndex(CListItem* item);
    bool GetNextItem(CListItem** item, bool wrap, bool byPage);
    bool GetPrevItem(CListItem** item, bool wrap, bool byPage);

    CRectV GetItemRect(CListItem* item);
    CRectV GetIconRect(const CRectV& itemRect) const;
    CRectV GetLabelRect(const CRectV& itemRect, const CRectV& iconRect) const;
    CListItem* ItemFromPoint(const CPointV& point);
    int32_t IndexFromPoint(const CPointV& point) const;
    CListItem* GetFirstVisibleItem();
    CListItem* GetLastVisibleItem();
    int32_t GetItemsPerRow() const { return m_perRow; }
    int32_t GetVisibleCount() const { return m_perRow * m_visibleRows; }
    int32_t EnsureVisible(CListItem* item);
    void InvalidateItem(CListItem* item);
    void SetIconSize(int32_t width, int32_t height);
    bool IsIconGrid() const { return m_iconGrid != 0; }
    const CRectV& GetHeaderRect() const { return m_header; }
    const CRectV& GetRowsRect() const { return m_rows; }
    CPointV GetCellSize() const { return CPointV(m_cellWidth, m_cellHeight); }
    CGrobScrollBar& GetHScroll() { return m_hScroll; }
    CGrobScrollBar& GetVScroll() { return m_vScroll; }

    // ---- selection ----
    int32_t SelectItemEx(CListItem* item, bool notify, bool extend, bool toggle);
    void SelectRange(bool notify, CListItem* from, CListItem* to);
    void ClearSelection(bool notify);
    void DeselectAll();
    int32_t GetSelectedCount() const { return m_selection.GetCount(); }
    bool HasSelection() const { return !m_selection.IsEmpty(); }
    CListItem* GetSelected(int32_t position);
    int32_t FindSelected(CListItem* item) const;
    CListItem* GetFirstSelected() { return GetSelected(0); }
    CListItem* GetLastSelected() { return GetSelected(m_selection.GetCount() - 1); }
    bool NextSelected(CListItem** item) const;
    bool PrevSelected(CListItem** item) const;
    void SortByDisplayOrder(CGrowArray<CListItem*>& items);
    void MoveItems(CGrowArray<CListItem*>& items, CListItem** target);

    // ---- sorting ----
    void SetSortColumn(int32_t id, bool resort);
    int32_t GetSortColumn() const { return m_sortColumn; }
    bool IsSortAscending() const { return m_sortAscending != 0; }
    bool IsResortPending() const { return m_resortPending != 0; }
    int32_t SortIfNeeded();
    int32_t CompareItems(const CListItem* a, const CListItem* b);
    // The sort outside the lock (see CListSortSnapshot). Under the lock: the display
    // order when a sort is pending, else false.
    bool TakeSortSnapshot(CListSortSnapshot& snapshot) const;
    // Without the lock: orders the entries by compare (ascending: negative when a comes
    // first), reversed for a descending sort.
    template <typename Compare>
    static void SortSnapshot(CListSortSnapshot& snapshot, Compare&& compare)
    {
        const bool ascending = snapshot.ascending != 0;
        Grow_QuickSort(snapshot.entries.data(), int32_t(snapshot.entries.size()),
                       [&](const CListSortEntry* a, const CListSortEntry* b) {
                           const int32_t result = compare(*a, *b);
                           return ascending ? result : (result < 0 ? 1 : (result > 0 ? -1 : 0));
                       });
    }
    // Under the lock: the sorted entries become the display order (1) unless a row, the
    // sort column or the direction changed since the snapshot (0: take a new one). A
    // pending label edit is cancelled on the next tick, on the list's own thread.
    int32_t InstallSortedOrder(const CListSortSnapshot& snapshot);
    void UpdateSortIndicators();

    // ---- other ----
    void SetHotItem(const CPointV& point);
    CListItem* GetHotItem() const { return m_hot; }
    void ScrollLine(bool up);
    void UpdateScrollBars();
    void UpdateLayoutIfDirty();
    void BeginLabelEdit(CListItem* item);
    void ArmLabelEdit(CListItem* item);
    void CancelLabelEdit();
    bool IsLabelEditArmed() const { return m_editItem != nullptr; }
    // The open in-place editor, or null.
    CLabelEditWnd* GetLabelEditor() const { return m_editor.get(); }
    // Called by the editor as it goes; commit only when the item still exists.
    void OnLabelEditorClosed(CLabelEditWnd* editor, CListItem* item, bool changed, const CStr& text);
    void Reset();
    CGrobListViewSink* GetSink() const { return m_sink; }

    // ---- CGrob ----
    void SetPlacement(const CRectV& rect) override;
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    void OnRButtonDown(CGrobMouseEvent& /*event*/) override {}
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseWheel(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    void OnSetFocus() override { InvalidateAll(); }
    void OnKillFocus() override { InvalidateAll(); }

    // ---- listeners ----
    void OnButtonDown(CGrobButton* button, CGrobMouseEvent& event) override;
    void OnButtonUp(CGrobButton* button, CGrobMouseEvent& event) override;
    void OnButtonHover(CGrobButton* button, CGrobMouseEvent& event) override;
    void OnButtonClick(CGrobButton* button) override;
    void OnScrollChanged(CGrobScrollBar* bar, bool increased) override;

    // Column-menu commands, for the menu and for callers that drive it without a window.
    int32_t FitAllCommand() const { return m_columns.GetCount() + 10; }
    void OnColumnMenuCommand(int32_t command);

    // Skin resources.
    static constexpr int32_t kIconSortUp = 11;
    static constexpr int32_t kIconSortDown = 12;
    static constexpr int32_t kCursorDrag = 4;
    static constexpr int32_t kCursorSize = 13;
    static constexpr int32_t kCursorMove = 14;
    static constexpr int32_t kFontHeader = 4;

protected:
    void PaintReport(CDrawDC& dc, const CRectV& clip);
    void PaintIcons(CDrawDC& dc, const CRectV& clip);
    void DrawHotOverlay(CDrawDC& dc, const CRectV& rect);

private:
    void Renumber();
    void Layout();
    void SelectOne(CListItem* item);
    void DeselectOne(CListItem* item);
    void ScrollBy(int32_t lines);
    void SetCursor(int32_t cursor);
    void ShowColumnMenu(const CGrobMouseEvent& event);
    void EndColumnDrag();
    void CloseEditor();
    CStr ItemLabel(CListItem* item);
    void ColumnMouseMove(CGrobMouseEvent& event);

    int32_t m_labelEditing;
    CGrobListViewSink* m_sink;
    CGrobScrollBar m_hScroll;
    CGrobScrollBar m_vScroll;
    int32_t m_sortColumn = 0;
    int32_t m_sortAscending = 1;
    int32_t m_resortPending = 0;
    int32_t m_selOrderDirty = 0;
    // Changes whenever the rows, their display order or the sort settings change.
    uint64_t m_orderStamp = 0;
    // A sort installed from another thread: the pending label edit ends on the next tick.
    int32_t m_cancelEditOnTick = 0;
    int32_t m_headerColoursValid = 0;
    DrawColour m_headerColours[3] = {};
    DrawColour m_sortedColours[3] = {0xFFFFFF, 0xFFFFFF, 0xCCCCCC};
    CGrowArray<CListColumn> m_columns;
    std::vector<std::unique_ptr<CGrobButton>> m_buttons;
    int32_t m_fitAll = 0;
    CPoolList<CListItem> m_items{nullptr, 64};
    CGrowArray<CListItem*> m_display;
    int32_t m_renumber = 0;
    CRectV m_header;
    CRectV m_rows;
    CGrowArray<CListItem*> m_selection;
    CListItem* m_hot = nullptr;
    int32_t m_resizing = 0;
    int32_t m_resizeColumn = 0;
    int32_t m_moveArmed = 0;
    int32_t m_moving = 0;
    CPointV m_movePress;
    int32_t m_moveColumn = 0;
    int32_t m_columnsMovable = 1;
    int32_t m_pressedOnItem = 0;
    CPointV m_pressPoint;
    int32_t m_dragging = 0;
    CListItem* m_dragStartHot = nullptr;
    CPointV m_iconSize{16, 16};
    int32_t m_cellWidth = 20;
    int32_t m_cellHeight = 20;
    int32_t m_visibleRows = 1;
    int32_t m_iconGrid = 0;
    int32_t m_labelBand = 0;
    int32_t m_perRow = 1;
    int32_t m_buttonDownSeen = 0;
    int32_t m_selectionOnPress = 0;
    CListItem* m_editItem = nullptr;
    int32_t m_editCountdown = 0;
    int32_t m_layoutDirty = 0;
    int32_t m_redrawRequested = 0;
    // The editor; kept after it closes until the next tick, as it reports from its own end.
    std::unique_ptr<CLabelEditWnd> m_editor;
};

}  // namespace velmor
