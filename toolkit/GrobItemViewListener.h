// The interface through which a tree item view reports user actions to its owner.
#pragma once

namespace velmor {

class CDrawDC;
class CGrobItemView;
struct CRectV;
struct CGrobMouseEvent;
struct CGrobTreeItem;

class CGrobItemViewListener {
public:
    virtual void OnItemSelChange(CGrobItemView* view) = 0;
    virtual void OnItemExpand(CGrobItemView* view, CGrobTreeItem* item) = 0;
    virtual void OnItemBeginDrag(CGrobItemView* view) = 0;
    virtual void OnItemRButtonUp(CGrobItemView* view, CGrobMouseEvent& event) = 0;
    virtual void OnItemActivate(CGrobItemView* view, CGrobTreeItem** item) = 0;
    // Just before the item is removed.
    virtual void OnItemDeleted(CGrobItemView* view, CGrobTreeItem* item) = 0;
    // The item under the pointer changed while the left button is up.
    virtual void OnItemHotChange(CGrobItemView* view, CGrobTreeItem* previous, CGrobTreeItem* current) = 0;
    // After the item's icon was drawn; the owner may add to the row.
    virtual void OnItemDraw(CGrobItemView* view, CGrobTreeItem** item, CDrawDC& dc, const CRectV& rect) = 0;

protected:
    ~CGrobItemViewListener() = default;
};

}  // namespace velmor
