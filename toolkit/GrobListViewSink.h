// The owner interface of CGrobListView: everything that depends on the data shown (icons,
// texts an item does not store, sort order, what clicks and drags mean) is asked of or
// reported to the owner here. Every operation has a do-nothing default.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CDrawDC;
class CGrobListView;
struct CListItem;

class CGrobListViewSink {
public:
    // The left button moved more than 5 pixels after a press on an item; nonzero when the
    // owner started a drag of its own (the list then starts none).
    virtual int32_t OnBeginDrag(const CPointV& /*pressPoint*/, const CPointV& /*point*/) { return 0; }
    virtual void OnDragEnd() {}
    virtual void OnItemsMoved() {}
    virtual void OnContextMenu(CGrobListView* /*list*/, CGrobMouseEvent& /*event*/) {}
    virtual void OnItemClick(CGrobListView* /*list*/, CGrobMouseEvent& /*event*/) {}
    virtual void OnItemDblClk(CGrobListView* /*list*/, CGrobMouseEvent& /*event*/) {}
    virtual void OnSelChange(CGrobListView* /*list*/) {}
    // Before the hot item changes.
    virtual void OnHotItemChange(CGrobListView* /*list*/, CListItem** /*hot*/, CListItem** /*newHot*/) {}
    // The text of a cell of an item that stores no texts.
    virtual void GetItemText(CGrobListView* /*list*/, CListItem* /*item*/, int32_t /*columnId*/, CStr& /*text*/) {}
    virtual void DrawItemIcon(CGrobListView* /*list*/, CListItem* /*item*/, CDrawDC& /*dc*/, const CRectV& /*rect*/) {}
    // Negative, zero or positive in ascending order.
    virtual int32_t CompareItems(CGrobListView* /*list*/, int32_t /*columnId*/, int32_t /*data1*/, int32_t /*data2*/)
    {
        return 0;
    }
    virtual void OnScroll(CGrobListView* /*list*/) {}
    virtual void OnSortChange(CGrobListView* /*list*/) {}
    // Nonzero: the label editor preselects the text without its file extension.
    virtual int32_t QueryEditNameOnly(CGrobListView* /*list*/, CListItem** /*item*/) { return 0; }
    // An in-place edit ended with a changed text; the list does not store it.
    virtual void OnLabelEdited(CGrobListView* /*list*/, CListItem* /*item*/, const CStr& /*text*/) {}
    // Nonzero: an empty list shows the text.
    virtual int32_t GetEmptyText(CGrobListView* /*list*/, CStr& /*text*/) { return 0; }
    // Nonzero frames the item in the mark colour even when it is not selected.
    virtual int32_t IsItemMarked(CGrobListView* /*list*/, CListItem** /*item*/) { return 0; }

protected:
    ~CGrobListViewSink() = default;
};

}  // namespace velmor
