// CGrobItemView: the windowless tree view with expandable items, dotted connecting lines,
// icons, multi-selection, keyboard navigation, sorted children and a hot-row highlight.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/GrowArray.h"
#include "foundation/IndexedList.h"
#include "foundation/PoolList.h"
#include "foundation/Str.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobItemViewListener.h"
#include "toolkit/GrobScrollListener.h"

namespace velmor {

class CGrobScrollBar;
struct DrawIcon;

struct CGrobTreeItem {
    using ChildList = CIndexedList<CGrobTreeItem*>;

    static constexpr uint32_t kExpanded = 1u << 0;
    static constexpr uint32_t kExpandable = 1u << 1;
    static constexpr uint32_t kSelected = 1u << 2;
    static constexpr uint32_t kNumeric = 1u << 3;
    static constexpr int32_t kGroupShift = 4;
    static constexpr uint32_t kGroupMask = 0xFFu << kGroupShift;
    static constexpr int32_t kLevelShift = 12;
    static constexpr uint32_t kLevelMask = 0xFFFFu << kLevelShift;

    int32_t SortGroup() const { return int32_t((flags & kGroupMask) >> kGroupShift); }
    int32_t Level() const { return int32_t((flags & kLevelMask) >> kLevelShift); }

    CStr text;
    int32_t iconId = 0;
    int32_t expandedIconId = 0;
    DrawIcon* icon = nullptr;  // drawn instead of the skin icons; not owned
    uint32_t flags = 0;
    intptr_t userValue = 0;
    CGrobTreeItem* parent = nullptr;  // null for a top-level item
    ChildList::Record* node = nullptr;  // in the parent's (or the root's) child list
    std::unique_ptr<ChildList> children;  // folders only
};

class CGrobItemView : public CGrob, public CGrobScrollListener {
public:
    CGrobItemView(CGrob* parent, CGrobItemViewListener* listener);
    ~CGrobItemView() override;

    CGrobTreeItem* InsertItem(CGrobTreeItem* parent, bool withChildren);
    void SetItemText(int32_t sortGroup, CGrobTreeItem* item, const CStr& text, int32_t iconId, int32_t expandedIconId);
    void SetExpandable(CGrobTreeItem* item);
    void SetItemIcon(CGrobTreeItem* item, DrawIcon* icon);
    void SetExpanded(bool expand, CGrobTreeItem* item, bool notify);
    bool ExpandItem(CGrobTreeItem* item);
    void DeleteItem(CGrobTreeItem* item);
    void DeleteChildren(CGrobTreeItem* item);
    void DeleteAll();
    void SelectItem(CGrobTreeItem* item);
    void ClearSelection(bool notify);
    bool EnsureVisible(CGrobTreeItem* item);
    void SetIconSize(const CPointV& size);

    // ---- queries ----
    static bool IsSelected(const CGrobTreeItem* item) { return item && (item->flags & CGrobTreeItem::kSelected); }
    static bool IsExpanded(const CGrobTreeItem* item);
    static bool HasChildList(const CGrobTreeItem* item) { return item && item->children; }
    static CGrobTreeItem* GetParentItem(const CGrobTreeItem* item) { return item ? item->parent : nullptr; }
    int32_t GetChildCount(const CGrobTreeItem* item) const;
    CGrobTreeItem* GetFirstChild(const CGrobTreeItem* item) const;
    // Both wrap within the parent.
    CGrobTreeItem* GetNextSibling(const CGrobTreeItem* item) const;
    CGrobTreeItem* GetPrevSibling(const CGrobTreeItem* item) const;
    // The next and previous visible rows; the last row is its own next, the first its own previous.
    CGrobTreeItem* GetNextItem(CGrobTreeItem* item) const;
    CGrobTreeItem* GetPrevItem(CGrobTreeItem* item) const;
    CGrobTreeItem* GetLastVisibleItem() const;
    CGrobTreeItem* ItemFromPoint(const CPointV& point) const;
    int32_t GetSelectedCount() const { return m_selection.GetCount(); }
    CGrobTreeItem* GetSelectedItem(int32_t index) const;
    int32_t GetSelectionIndex(const CGrobTreeItem* item) const;
    // Both wrap; null when the item is not selected.
    CGrobTreeItem* GetNextSelected(const CGrobTreeItem* item) const;
    CGrobTreeItem* GetPrevSelected(const CGrobTreeItem* item) const;
    static intptr_t GetUserValue(const CGrobTreeItem* item) { return item ? item->userValue : 0; }
    static void SetUserValue(CGrobTreeItem* item, intptr_t value)
    {
        if (item) item->userValue = value;
    }

    CGrobScrollBar* GetHorzBar() const { return m_horzBar.get(); }
    CGrobScrollBar* GetVertBar() const { return m_vertBar.get(); }
    int32_t GetRowHeight() const { return m_rowHeight; }
    int32_t GetLevelIndent() const { return m_levelIndent; }
    const CRectV& GetViewRect() const { return m_viewRect; }
    CGrobTreeItem* GetHotItem() const { return m_hot; }
    // The square box of the expand button of an item in a row at y 0.
    int32_t GetExpandBoxSize() const;
    // The row rectangle of a visible item; empty when it is inside a collapsed item.
    CRectV GetItemRect(const CGrobTreeItem* item) const;
    // The expand box of a visible item, as painted.
    CRectV GetExpandBoxRect(const CGrobTreeItem* item) const;

    void SetPlacement(const CRectV& rect) override;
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
    void OnScrollChanged(CGrobScrollBar* bar, bool increased) override;

private:
    CGrobTreeItem::ChildList* ListOf(const CGrobTreeItem* parent) const;
    CGrobTreeItem* ChildAt(const CGrobTreeItem* parent, int32_t index) const;
    int32_t IndexInParent(const CGrobTreeItem* item) const;
    CGrobTreeItem* NextSiblingNoWrap(const CGrobTreeItem* item) const;
    CGrobTreeItem* PrevSiblingNoWrap(const CGrobTreeItem* item) const;
    static bool ShowsChildren(const CGrobTreeItem* item);
    CGrobTreeItem* LastInSubtree(CGrobTreeItem* item) const;
    int32_t CountVisibleRows(const CGrobTreeItem* parent) const;
    // The display row of a visible item counted from the top of the tree; -1 when hidden.
    int32_t RowOf(const CGrobTreeItem* item) const;
    int32_t RowsThatFit() const;
    void UpdateScrollBars();
    void DeleteItemInner(CGrobTreeItem* item);
    void SortSelection();
    void SortChildrenOf(CGrobTreeItem* parent);
    void SelectWithKeys(CGrobTreeItem* item, bool shift, bool control, bool notify);
    void SelectOne(CGrobTreeItem* item, bool selected);
    void SetHot(CGrobTreeItem* item, bool notify);
    int32_t PaintItems(CDrawDC& dc, const CGrobTreeItem* parent, int32_t row, int32_t lastRow);
    void PaintHotRow(CDrawDC& dc, const CRectV& row);

    CGrobItemViewListener* m_listener;
    std::unique_ptr<CGrobScrollBar> m_horzBar;
    std::unique_ptr<CGrobScrollBar> m_vertBar;
    CGrobTreeItem m_root;
    CGrowArray<CGrobTreeItem*> m_pendingSorts;
    CPoolList<CGrobTreeItem> m_pool;
    CRectV m_viewRect;
    CGrobTreeItem* m_hot = nullptr;
    CPointV m_iconSize{16, 16};
    int32_t m_rowHeight = 17;
    int32_t m_levelIndent = 24;
    CGrowArray<CGrobTreeItem*> m_selection;
    CPointV m_pressPoint;
    int32_t m_pressSelected = 0;
    int32_t m_leftDown = 0;
    int32_t m_layoutNeeded = 1;
    int32_t m_redrawNeeded = 0;
    int32_t m_selectionUnsorted = 0;
    CGrobTreeItem* m_makeVisible = nullptr;
    int32_t m_tornDown = 0;
};

}  // namespace velmor
