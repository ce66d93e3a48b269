// CGrob: the windowless graphic object. Every control, pane and view is one, living in
// a retained tree drawn into one host window: children are anchored to their parent,
// invalidations collect merged dirty rectangles, and the tree is painted only on the
// clock tick, through the host's back buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/PoolList.h"
#include "foundation/Str.h"
#include "platform/draw/DrawTypes.h"
#include "platform/post/WindowPost.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobRectList.h"
#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CBinArchive;
class CDrawDC;
class CGrobHostWindow;
class CGrobSprite;
struct CGrobHost;
class CGrob;

// CGrobWatch: tells whether an object was destroyed while the watch lived, for code
// that runs a nested loop (a menu, a box, a tick inside one) and must not touch the
// object afterwards when it went meanwhile. UI thread only.
class CGrobWatch {
public:
    explicit CGrobWatch(CGrob* grob);
    ~CGrobWatch();
    CGrobWatch(const CGrobWatch&) = delete;
    CGrobWatch& operator=(const CGrobWatch&) = delete;
    bool IsGone() const { return m_grob == nullptr; }

private:
    friend class CGrob;
    CGrob* m_grob;
    CGrobWatch* m_next = nullptr;
};

class CGrob {
public:
    using ChildList = CPoolList<CGrob*>;

    // With a parent the object joins the parent's tree; without one it is the root of a
    // new tree and creates the tree's host.
    CGrob(CGrob* parent, bool focusable);
    CGrob(const CGrob&) = delete;
    CGrob& operator=(const CGrob&) = delete;
    // Leaves the tree; children are not destroyed (their owners delete them). The focus
    // passes to the parent; the kill-focus sent then reaches this base class only, so a
    // control that must act on losing the focus does so in its own destructor.
    virtual ~CGrob();

    // ---- virtual operations, with the behaviour of the base ----
    virtual void SetPlacement(const CRectV& rect);
    virtual void SetVisible(bool visible);
    virtual void SetText(const CStr& text);
    virtual void OnChildNotify(CGrob* /*sender*/, int32_t /*code*/, int32_t /*param*/) {}
    virtual int32_t OnChildQuery(CGrob* /*sender*/, int32_t /*code*/, int32_t /*param*/) { return 0; }
    // Views that keep state store and load it inside a versioned chunk.
    virtual int32_t Serialize(CBinArchive& /*archive*/) { return 0; }
    // The help-prompt id of the part under the mouse; 0 for the object's own id.
    virtual int32_t GetHoverPromptId() { return 0; }
    virtual void SetDisplayState(int32_t /*state*/) {}
    // Paints the part of the object within clip; no clip region is set for it.
    virtual void Paint(CDrawDC& /*dc*/, const CRectV& /*clip*/) {}
    virtual void OnLButtonDown(CGrobMouseEvent& event) { event.unhandled = 1; }
    virtual void OnLButtonUp(CGrobMouseEvent& event) { event.unhandled = 1; }
    virtual void OnLButtonDblClk(CGrobMouseEvent& event) { event.unhandled = 1; }
    virtual void OnRButtonDown(CGrobMouseEvent& event) { event.unhandled = 1; }
    virtual void OnRButtonUp(CGrobMouseEvent& event) { event.unhandled = 1; }
    virtual void OnRButtonDblClk(CGrobMouseEvent& event) { event.unhandled = 1; }
    virtual void OnMButtonDown(CGrobMouseEvent& event) { event.unhandled = 1; }
    virtual void OnMButtonUp(CGrobMouseEvent& event) { event.unhandled = 1; }
    virtual void OnMButtonDblClk(CGrobMouseEvent& event) { event.unhandled = 1; }
    virtual void OnMouseMove(CGrobMouseEvent& event) { event.unhandled = 1; }
    virtual void OnMouseWheel(CGrobMouseEvent& event) { event.unhandled = 1; }
    // The object that accepts the drag, or null.
    virtual CGrob* OnDragOver(CGrobDragEvent& event)
    {
        event.passOn = 1;
        return nullptr;
    }
    virtual void OnMouseLeave() {}
    virtual void OnTick(const CGrobTickInfo& /*tick*/) {}
    virtual void OnMenuKey() {}
    virtual bool OnMouseHook(int32_t /*kind*/, CGrobMouseEvent& /*event*/) { return false; }
    virtual bool OnKeyDown(CGrobKeyEvent& /*event*/) { return false; }
    virtual bool OnKeyUp(CGrobKeyEvent& /*event*/) { return false; }
    virtual bool OnCommand(int32_t /*commandId*/) { return false; }
    virtual void OnEnterMenuLoop() {}
    virtual void OnExitMenuLoop() {}
    virtual void OnSetFocus() {}
    virtual void OnKillFocus() {}
    virtual void OnDisplayChange(int32_t /*bitsPerPixel*/, const CPointV& /*screenSize*/) {}
    virtual void OnPowerResume() {}
    virtual void OnFocusWithin(bool /*within*/) {}
    virtual bool AcceptsHit(const CPointV& /*point*/) { return true; }

    // ---- tree ----
    // Moves the object (with its subtree) to the front of newParent's children; null
    // detaches it, making it the root of a tree of its own.
    void SetParent(CGrob* newParent);
    CGrob* GetParent() const { return m_parent; }
    CGrobHost* GetHost() const { return m_host; }
    CGrob* GetRoot() const;
    CGrobHostWindow* GetWindow() const;
    const ChildList& GetChildren() const { return m_children; }
    int32_t GetDepth() const { return m_depth; }

    // ---- placement ----
    // Anchors a child: its design rect (relative to this object's top-left) holds at the
    // design parent size, and each edge takes its percentage of this object's growth.
    // False when child is not a child of this object.
    bool AnchorChild(CGrob* child, const CRectV& designRect, const CPointV& designParentSize,
                     const CPointV& maxSize, int32_t leftPct, int32_t topPct, int32_t rightPct, int32_t bottomPct,
                     int32_t priority);
    bool UnanchorChild(CGrob* child);
    bool IsAnchored() const { return m_anchored != 0; }
    // Unplaces children that stick out of this object or that lose an overlap with a
    // sibling (by priority, then by the design edge further right or down).
    void ResolveChildOverlaps();
    bool IsPlaced() const { return m_placed != 0; }
    const CRectV& GetRect() const { return m_rect; }
    int32_t GetBottom() const { return m_rect.bottom; }
    bool ContainsPoint(const CPointV& point) const { return m_rect.Contains(point.x, point.y); }

    // ---- invalidation and painting ----
    void Invalidate(const CRectV& rect);
    void InvalidateAll() { Invalidate(m_rect); }
    const CGrobRectList& GetDirtyRects() const { return m_dirty; }
    // The paint pass of one tick (root): paints every dirty rect into the back buffer
    // and copies the painted areas, with the sprites, to the window.
    void PaintWindow();
    // Paints the object's subtree within rect into the back buffer.
    void PaintTree(const CRectV& rect);
    // Paints the object's subtree in each of its dirty rects and empties the list.
    void PaintDirty();
    void SetOverlay(bool overlay);
    bool IsOverlay() const { return m_overlay != 0; }
    void SetPaintTarget(CGrob* target) { m_paintTarget = target; }

    // ---- z order ----
    void SetZOrder(int32_t z);
    int32_t GetZOrder() const { return m_z; }
    // Orders the children by z value (lowest painted first), keeping the order of equal
    // values, and invalidates this object.
    void SortChildren();
    bool AreChildrenUnsorted() const { return m_childrenUnsorted != 0; }

    // ---- state ----
    bool IsVisible() const { return m_visible != 0; }
    // Placed, and it and every ancestor visible.
    bool IsShown() const;
    void Enable(bool enable);
    bool IsEnabled() const { return m_enabled != 0; }
    bool IsFocusable() const { return m_focusable != 0; }
    // An object that takes the keys only at times (a menu bar in keyboard mode).
    void SetFocusable(bool focusable) { m_focusable = focusable ? 1 : 0; }
    void SetTransparent(bool transparent);
    bool IsTransparent() const { return m_transparent != 0; }
    void SetColours(DrawColour backgroundTop, DrawColour backgroundBottom, DrawColour frame);
    void GetColours(DrawColour& backgroundTop, DrawColour& backgroundBottom, DrawColour& frame) const;
    void SetTextColour(DrawColour colour);
    DrawColour GetTextColour() const { return m_textColour; }
    DrawColour GetDisabledTextColour() const { return m_disabledTextColour; }
    DrawColour GetColour6() const { return m_colour6; }
    void SetColour7(DrawColour colour);
    DrawColour GetColour7() const { return m_colour7; }
    void SetColour8(DrawColour colour);
    DrawColour GetColour8() const { return m_colour8; }
    void SetFontIndex(int32_t index);
    int32_t GetFontIndex() const { return m_fontIndex; }
    const CStr& GetText() const { return m_text; }
    void SetPassUnhandledMouse() { m_passUnhandledMouse = 1; }
    bool PassesUnhandledMouse() const { return m_passUnhandledMouse != 0; }
    void ClearInvalidateParentOnPlacement() { m_invalidateParentOnPlacement = 0; }
    void DisableTicks() { m_ticksEnabled = 0; }
    bool AreTicksEnabled() const { return m_ticksEnabled != 0; }
    void SetPromptFromParent(bool fromParent) { m_promptFromParent = fromParent ? 1 : 0; }
    void SetControlId(int32_t id) { m_controlId = id; }
    int32_t GetControlId() const { return m_controlId; }

    // ---- help prompts and tooltips ----
    // Stores the id and registers the object with the help-prompt pane under it.
    void SetPromptId(int32_t promptId);
    int32_t GetPromptId() const { return m_promptId; }
    // The object itself, or its nearest ancestor that does not take its prompt from its parent.
    CGrob* FindPromptOwner();
    void SetTooltipText(const CStr& text) { m_tooltipText = text; }
    // The explicit tooltip, else the built-in text of the help-prompt id.
    CStr GetTooltipText() const;

    // ---- focus, capture, hover ----
    // Makes a focusable object the focus object of its tree.
    void SetFocus();
    // Tells the object, and marks it and every ancestor, whether the focus lies within.
    void SetFocusWithin(bool within);
    bool IsFocusWithin() const { return m_focusWithin != 0; }
    bool IsFocus() const;
    CGrob* GetFocus() const;
    CGrob* GetCapture() const;
    CGrob* GetHover() const;
    bool IsAnyCapture() const { return GetCapture() != nullptr; }
    void SetCapture();
    void ReleaseCapture();
    // Sends the capture object a move without buttons at the given positions; false when
    // no object holds the capture.
    bool ResendMouseMove(const CPointV& clientPoint, const CPointV& screenPoint);
    // The deepest visible, enabled and placed object under the point that accepts it.
    CGrob* HitTest(const CPointV& point);

    // ---- input routing, called on the root ----
    // Mouse: the hooks first, then the capture object or the object under the point,
    // bubbling to the parent while the handler leaves the event unhandled and the object
    // passes unhandled events on.
    void DispatchLButtonDown(CGrobMouseEvent& event);
    void DispatchLButtonUp(CGrobMouseEvent& event);
    void DispatchLButtonDblClk(CGrobMouseEvent& event);
    void DispatchRButtonDown(CGrobMouseEvent& event);
    void DispatchRButtonUp(CGrobMouseEvent& event);
    void DispatchRButtonDblClk(CGrobMouseEvent& event);
    void DispatchMButtonDown(CGrobMouseEvent& event);
    void DispatchMButtonUp(CGrobMouseEvent& event);
    void DispatchMButtonDblClk(CGrobMouseEvent& event);
    void DispatchMouseMove(CGrobMouseEvent& event);
    void DispatchMouseWheel(CGrobMouseEvent& event);
    // The object under the point that accepts the drag, or null.
    CGrob* DispatchDrag(CGrobDragEvent& event);
    // From the focus object's shown subtree, then up its ancestors; true when an object
    // took the key or command. Nothing is handled without a focus object.
    bool DispatchKeyDown(CGrobKeyEvent& event);
    bool DispatchKeyUp(CGrobKeyEvent& event);
    bool DispatchCommand(int32_t commandId);
    // Dispatches a copy of the event as a left-button-up from the root of this tree.
    bool RouteLButtonUp(const CGrobMouseEvent& event);

    // ---- host lists ----
    void AddMouseHook();
    void RemoveMouseHook();
    // A native child window whose area direct drawing into the host window skips.
    void AddChildWindow(WindowId window);
    void RemoveChildWindow(WindowId window);
    void AddSprite(CGrobSprite* sprite);
    void RemoveSprite(CGrobSprite* sprite);

    // ---- the root and its window ----
    // Binds the tree to the window it is drawn into and (re)creates both buffers.
    void AttachWindow(CGrobHostWindow* window);
    // Stores the client rect, sizes both buffers to it and places the root.
    void OnWindowSize(const CRectV& clientRect);

    // ---- walks of the subtree ----
    // The tick of every 50 ms: sorts pending children, then OnTick here and below. An
    // OnTick may destroy its object or an ancestor (a menu it opened outlived the
    // window): false when this object went during its tick; its parent then leaves the
    // siblings after it for the next tick.
    bool Tick(const CGrobTickInfo& tick);
    void BroadcastPowerResume();
    void BroadcastDisplayChange(int32_t bitsPerPixel, const CPointV& screenSize);
    void BroadcastEnterMenuLoop();
    void BroadcastExitMenuLoop();

private:
    struct Anchor {
        CRectV designRect;
        CPointV designParentSize;
        CPointV maxSize;
        int32_t percent[4];  // left, top, right, bottom
        int32_t priority;
    };

    void AddDirtyRect(const CRectV& rect);
    CRectV PlaceAnchored(const Anchor& anchor) const;
    // Whether obj is this object or lies below it.
    bool Contains(const CGrob* obj) const;
    // Sets host and depth through the subtree; moving to another host takes every
    // reference the old host holds to the subtree along (pending dirty areas are dropped).
    void MoveToHost(CGrobHost* host, int32_t depth);
    void BroadcastMenuLoop(bool enter);
    using MouseHandler = void (CGrob::*)(CGrobMouseEvent&);
    // route: the kRoute* bits of GrobDispatch.cpp.
    void DispatchMouse(CGrobMouseEvent& event, int32_t hookKind, MouseHandler handler, uint32_t route);

    int32_t m_visible = 1;
    int32_t m_enabled = 1;
    int32_t m_transparent = 0;
    DrawColour m_backgroundTop = 0xFFFFFF;
    DrawColour m_backgroundBottom = 0xFFFFFF;
    DrawColour m_frameColour = 0x808080;
    DrawColour m_textColour = 0x000000;
    DrawColour m_disabledTextColour = 0xDCDCDC;
    DrawColour m_colour6 = 0xB4B4B4;
    DrawColour m_colour7 = 0x808080;
    DrawColour m_colour8 = 0xFFFFFF;
    int32_t m_fontIndex = 1;
    CStr m_text;
    CGrob* m_parent = nullptr;
    CGrob* m_paintTarget = nullptr;
    int32_t m_depth = 0;
    CRectV m_rect;
    int32_t m_z = 0;
    int32_t m_childrenUnsorted = 0;
    int32_t m_overlay = 0;
    int32_t m_focusable;
    int32_t m_placed = 1;
    int32_t m_promptId = 0;
    CStr m_tooltipText;
    int32_t m_focusWithin = 0;
    int32_t m_ticksEnabled = 1;
    friend class CGrobWatch;
    CGrobWatch* m_watches = nullptr;
    int32_t m_invalidateParentOnPlacement = 1;
    int32_t m_passUnhandledMouse = 0;
    int32_t m_promptFromParent = 0;
    int32_t m_controlId = 0;
    CGrobHost* m_host = nullptr;
    std::unique_ptr<CGrobHost> m_ownedHost;  // set on a root: it made the host
    ChildList m_children;
    ChildList::Node* m_node = nullptr;
    int32_t m_anchored = 0;
    Anchor m_anchor{};
    CGrobRectList m_dirty{nullptr, kRectListStep, true};
};

}  // namespace velmor
