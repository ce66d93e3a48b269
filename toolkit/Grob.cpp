/*
 * Keeps a tree of rectangular objects that share one CGrobHost per tree, which holds the focus,
 * capture and hover objects and the lists of dirty objects, overlays and mouse hooks. SetParent
 * and MoveToHost keep host, depth and those lists consistent when a subtree changes trees.
 * SetPlacement hands size changes down to anchored children, while Invalidate clips a rect and
 * queues it for a later paint pass. Tick sorts children whose z order changed and uses CGrobWatch
 * to stop when a handler destroyed its object. Where both host locks are needed, the tree lock is
 * taken before the paint lock.
 */
#include "toolkit/Grob.h"

#include <algorithm>
#include <atomic>

#include "toolkit/GrobPromptSink.h"
#include "toolkit/GrobHost.h"

namespace velmor {

namespace {

constexpr int kEdgeLeft = 0, kEdgeTop = 1, kEdgeRight = 2, kEdgeBottom = 3;

// The part of the parent's growth an edge takes: the factor is single precision and the
// product is truncated toward zero, as the stored layouts were designed with.
int32_t GrowthShare(int32_t growth, int32_t percent)
{
    // Growth 101 at 50 percent gives 50.5 and so 50; growth -101 gives -50, not -51.
    return int32_t(float(growth) * (float(percent) * 0.01f));
}

}  // namespace

CGrob::CGrob(CGrob* parent, bool focusable) : m_focusable(focusable ? 1 : 0)
{
    if (parent) {
        // The new object becomes the first child and takes over the parent's host, so the parent
        // must already have one.
        SetParent(parent);
    } else {
        m_ownedHost = std::make_unique<CGrobHost>(this);
        m_host = m_ownedHost.get();
    }
}

namespace {

// The sink is borrowed and never deleted here, so it must outlive its registration. Each user
// loads the pointer once, so the null test and the call see the same sink.
std::atomic<const GrobPromptSink*> g_promptSink{nullptr};

void SetPrompt(const CGrob* grob, int32_t id)
{
    if (const GrobPromptSink* sink = g_promptSink.load()) sink->setWndPrompt(grob, id);
}

void RemovePrompt(const CGrob* grob)
{
    if (const GrobPromptSink* sink = g_promptSink.load()) sink->removeWnd(grob);
}

}  // namespace

void Grob_SetPromptSink(const GrobPromptSink* sink) { g_promptSink.store(sink); }
const GrobPromptSink* Grob_GetPromptSink() { return g_promptSink.load(); }

CGrobWatch::CGrobWatch(CGrob* grob) : m_grob(grob)
{
    // A watch on null reports IsGone from the start and joins no list.
    if (!m_grob) return;
    m_next = m_grob->m_watches;
    m_grob->m_watches = this;
}

CGrobWatch::~CGrobWatch()
{
    // The destructor of the watched object has already cleared m_grob, so there is no list left to
    // unlink from.
    if (!m_grob) return;
    // Walking the links rather than the watches lets the head be removed like any other entry, so
    // watches may end in any order.
    for (CGrobWatch** link = &m_grob->m_watches; *link; link = &(*link)->m_next) {
        if (*link != this) continue;
        *link = m_next;
        return;
    }
}

CGrob::~CGrob()
{
    // The watches belong to their creators. Clearing the back pointer makes IsGone true and keeps
    // their destructors away from this object's memory.
    for (CGrobWatch* watch = m_watches; watch; watch = watch->m_next) watch->m_grob = nullptr;
    m_watches = nullptr;
    if (m_promptId) RemovePrompt(this);

    // Children their owner left behind become trees of their own rather than keep
    // pointers to this object and its host.
    while (auto* node = m_children.GetHead()) (*node->Data())->SetParent(nullptr);

    CGrobHost* host = m_host;
    // Both calls reach their lists through m_host, so they must run before the host is destroyed
    // or forgotten below.
    SetOverlay(false);
    RemoveMouseHook();
    {
        // The locks live in the host, so this scope has to close before m_ownedHost is reset.
        CCritLock tree(host->treeLock);
        CCritLock paint(host->paintLock);
        // Counting down keeps the indices still to be visited valid after a removal.
        for (int32_t i = host->dirtyObjects.GetCount(); i-- > 0;)
            if (host->dirtyObjects[i] == this) host->dirtyObjects.RemoveAt(i);
        if (host->focus == this) {
            OnKillFocus();
            // The parent gets no OnSetFocus. The focus-within marks of the ancestors stay set,
            // which still holds as the focus remains among them; for a root the focus becomes
            // null.
            host->focus = m_parent;
        }
        if (host->capture == this) host->capture = nullptr;
        if (host->hover == this) host->hover = nullptr;
    }

    if (m_ownedHost) {
        m_ownedHost.reset();
    } else if (m_parent) {
        m_parent->InvalidateAll();
        m_parent->m_children.RemoveNode(m_node);
        m_node = nullptr;
        m_parent = nullptr;
        m_depth = 0;
    }
    m_host = nullptr;
    m_children.RemoveAll();
    m_dirty.RemoveAll();
}

// ---- tree ----

bool CGrob::Contains(const CGrob* obj) const
{
    // Climbs from obj to its root, so the cost is the depth of obj and not the size of this
    // subtree. A null obj gives false, which lets SetParent pass an unset capture or hover.
    for (; obj; obj = obj->m_parent)
        if (obj == this) return true;
    return false;
}

void CGrob::SetParent(CGrob* newParent)
{
    // Naming the current parent again changes nothing: sibling order, z value and anchor all stay.
    if (newParent == m_parent && m_host) return;
    if (newParent && Contains(newParent)) return;  // would make a cycle

    CGrobHost* newHost = newParent ? newParent->m_host : nullptr;
    if (m_host && newHost != m_host && !(newParent == nullptr && m_ownedHost)) {
        // The subtree leaves its tree: the focus inside it is lost as when the window
        // loses it; capture and hover are forgotten.
        if (CGrob* focus = m_host->focus; focus && Contains(focus)) {
            focus->OnKillFocus();
            // This climbs the old ancestors to clear their marks, so it must run before m_parent
            // changes.
            focus->SetFocusWithin(false);
            m_host->focus = nullptr;
        }
        if (Contains(m_host->capture)) m_host->capture = nullptr;
        if (Contains(m_host->hover)) m_host->hover = nullptr;
    }

    if (m_parent) {
        m_parent->m_children.RemoveNode(m_node);
        m_node = nullptr;
    }
    // Anchor and z value only have meaning among the old siblings; the new parent has to call
    // AnchorChild again.
    m_anchored = 0;
    m_z = 0;
    m_parent = newParent;
    if (newParent) {
        m_node = newParent->m_children.AddHead(this);
        // A root that joins another tree gives up its own host once the subtree left it.
        std::unique_ptr<CGrobHost> oldHost = std::move(m_ownedHost);
        // oldHost must live through this call, because MoveToHost still takes this subtree's
        // entries out of it. It is destroyed when the block ends.
        MoveToHost(newHost, newParent->m_depth + 1);
    } else if (!m_ownedHost) {
        m_ownedHost = std::make_unique<CGrobHost>(this);
        MoveToHost(m_ownedHost.get(), 0);
    }
}

void CGrob::MoveToHost(CGrobHost* host, int32_t depth)
{
    // Within the same host only the depths change, and the list entries stay as they are.
    if (m_host && m_host != host) {
        CGrobHost* old = m_host;
        {
            CCritLock paint(old->paintLock);
            for (int32_t i = old->dirtyObjects.GetCount(); i-- > 0;)
                if (old->dirtyObjects[i] == this) old->dirtyObjects.RemoveAt(i);
            HostList_Remove(old->overlays, this);
            // AddDirtyRect registers an object only while this list is empty. A rect left over
            // here would keep the object from ever being queued at the new host.
            m_dirty.RemoveAll();
        }
        auto* hook = HostList_Find(old->mouseHooks, this);
        // Overlays are remembered in m_overlay, but no member records a hook, so membership is
        // noted before the entry goes.
        bool hooked = hook != nullptr;
        old->mouseHooks.RemoveNode(hook);

        m_host = host;
        if (m_overlay) {
            CCritLock paint(host->paintLock);
            host->overlays.AddTail(this);
        }
        if (hooked) host->mouseHooks.AddTail(this);
    }
    m_host = host;
    m_depth = depth;
    for (auto* node = m_children.GetHead(); node; node = node->next) (*node->Data())->MoveToHost(host, depth + 1);
}

CGrob* CGrob::GetRoot() const
{
    return m_host->root;
}

CGrobHostWindow* CGrob::GetWindow() const
{
    return m_host->window;
}

// ---- placement ----

bool CGrob::AnchorChild(CGrob* child, const CRectV& designRect, const CPointV& designParentSize,
                        const CPointV& maxSize, int32_t leftPct, int32_t topPct, int32_t rightPct, int32_t bottomPct,
                        int32_t priority)
{
    if (!child || child->m_parent != this) return false;
    Anchor& anchor = child->m_anchor;
    anchor.designRect = designRect;
    anchor.designParentSize = designParentSize;
    anchor.maxSize = maxSize;
    const int32_t percents[4] = {leftPct, topPct, rightPct, bottomPct};
    // PlaceAnchored relies on percentages from 0 to 100.
    for (int i = 0; i < 4; ++i) anchor.percent[i] = std::clamp(percents[i], 0, 100);
    anchor.priority = priority;
    // The child does not move yet; the anchor takes effect at the next SetPlacement of this
    // object.
    child->m_anchored = 1;
    return true;
}

bool CGrob::UnanchorChild(CGrob* child)
{
    if (!child || child->m_parent != this) return false;
    // The child keeps its last rect and no longer follows this object.
    child->m_anchored = 0;
    return true;
}

CRectV CGrob::PlaceAnchored(const Anchor& anchor) const
{
    const CRectV& design = anchor.designRect;
    // With a design parent 200 wide and a design rect from 10 to 60, a parent now 300 wide at x 20
    // has growX 100. Percentages 0 and 100 give 10 to 160, and the offset makes it 30 to 180. A
    // maximum width of 100 then cuts it to 30 to 130. A smaller parent gives negative growth and
    // pulls the edges back.
    int32_t growX = m_rect.Width() - anchor.designParentSize.x;
    int32_t growY = m_rect.Height() - anchor.designParentSize.y;
    CRectV r = design;
    if (anchor.percent[kEdgeLeft] > 0) r.left = design.left + GrowthShare(growX, anchor.percent[kEdgeLeft]);
    if (anchor.percent[kEdgeTop] > 0) r.top = design.top + GrowthShare(growY, anchor.percent[kEdgeTop]);
    if (anchor.percent[kEdgeRight] > 0) r.right = design.right + GrowthShare(growX, anchor.percent[kEdgeRight]);
    if (anchor.percent[kEdgeBottom] > 0) r.bottom = design.bottom + GrowthShare(growY, anchor.percent[kEdgeBottom]);
    r.Offset(m_rect.left, m_rect.top);
    // A maximum of 0 means no limit. The cut moves the right or bottom edge, so the top-left
    // corner stays where the anchor put it.
    if (anchor.maxSize.x > 0 && r.Width() > anchor.maxSize.x) r.right = r.left + anchor.maxSize.x;
    if (anchor.maxSize.y > 0 && r.Height() > anchor.maxSize.y) r.bottom = r.top + anchor.maxSize.y;
    return r;
}

void CGrob::SetPlacement(const CRectV& rect)
{
    CRectV old = m_rect;
    // Must be set before the loop, since PlaceAnchored measures the growth from m_rect. Children
    // without an anchor keep their rects even when this object moves.
    m_rect = rect;
    for (auto* node = m_children.GetHead(); node; node = node->next) {
        CGrob* child = *node->Data();
        if (child->m_anchored) child->SetPlacement(PlaceAnchored(child->m_anchor));
    }
    // Covers the old and the new area, so that the parent also repaints what this object
    // uncovered.
    CRectV both = old;
    both.UnionWith(rect);
    if (m_invalidateParentOnPlacement && m_parent) m_parent->Invalidate(both);
}

void CGrob::ResolveChildOverlaps()
{
    // Starts every child afresh, so one unplaced at a smaller size can return. Edges flush with
    // this object count as inside.
    for (auto* node = m_children.GetHead(); node; node = node->next) {
        CGrob* child = *node->Data();
        const CRectV& r = child->m_rect;
        bool inside = r.left >= m_rect.left && r.top >= m_rect.top && r.right <= m_rect.right &&
                      r.bottom <= m_rect.bottom;
        child->m_placed = inside ? 1 : 0;
    }

    // Of two overlapping siblings the one of lower priority goes; on equal priority the
    // one whose design edge lies further right (down).
    auto loser = [](CGrob* further, CGrob* other) {
        // The further one survives only with a strictly higher priority: 2 against 1 removes the
        // other, 1 against 1 removes the further.
        return further->m_anchor.priority > other->m_anchor.priority ? other : further;
    };
    for (auto* na = m_children.GetHead(); na; na = na->next) {
        CGrob* a = *na->Data();
        // Hidden and unanchored children neither lose their place nor cost a sibling its own.
        if (!a->m_visible || !a->m_anchored) continue;
        for (auto* nb = na->next; nb; nb = nb->next) {
            CGrob* b = *nb->Data();
            if (!b->m_visible || !b->m_anchored) continue;
            const CRectV& ra = a->m_rect;
            const CRectV& rb = b->m_rect;
            // With design right edges 100 and 60, a is the further one. If ra.left is 50, rb.right
            // is 60 and the rows cross, they overlap; with ra.left at 60 they only touch and both
            // stay. Equal design edges make b, the later in the list, the further one.
            if (a->m_anchor.designRect.right > b->m_anchor.designRect.right) {
                if (ra.left < rb.right && ra.top < rb.bottom && ra.bottom > rb.top)
                    loser(a, b)->m_placed = 0;
            } else if (rb.left < ra.right && rb.top < ra.bottom && rb.bottom > ra.top) {
                loser(b, a)->m_placed = 0;
            }
            if (a->m_anchor.designRect.bottom > b->m_anchor.designRect.bottom) {
                // The vertical test skips a nearer sibling that is already unplaced, so an object
                // that is gone does not push out another.
                if (b->m_placed && ra.top < rb.bottom && ra.left < rb.right && ra.right > rb.left)
                    loser(a, b)->m_placed = 0;
            } else if (a->m_placed && rb.top < ra.bottom && rb.left < ra.right && rb.right > ra.left) {
                loser(b, a)->m_placed = 0;
            }
        }
    }
}

// ---- invalidation ----

bool CGrob::IsShown() const
{
    // Only the object's own placement counts here; for the ancestors just the visible flag is
    // checked.
    if (!m_placed) return false;
    for (const CGrob* obj = this; obj; obj = obj->m_parent)
        if (!obj->m_visible) return false;
    return true;
}

void CGrob::Invalidate(const CRectV& rect)
{
    if (rect.IsEmpty()) return;
    // Passing the rect on to the parent enters this lock again on the same thread, so it has to be
    // recursive.
    CCritLock paint(m_host->paintLock);
    if (!IsShown()) return;

    CRectV r = rect;
    r.IntersectWith(m_rect);
    // The target clips the rect again to its own area and applies its own transparency and
    // visibility.
    if (m_paintTarget) {
        m_paintTarget->Invalidate(r);
        return;
    }
    // A transparent object needs what lies behind it painted first, so the request climbs to the
    // nearest opaque ancestor. A transparent root has none and queues the rect itself.
    if (m_transparent && m_parent) {
        m_parent->Invalidate(r);
        return;
    }
    // Nothing shows outside an ancestor, so a part that sticks out is never queued.
    for (const CGrob* ancestor = m_parent; ancestor; ancestor = ancestor->m_parent) r.IntersectWith(ancestor->m_rect);
    if (r.IsEmpty()) return;

    // Overlays lie on top of whatever is repainted below them, so they repaint too.
    if (m_parent) {
        for (auto* node = m_host->overlays.GetHead(); node; node = node->next) {
            CGrob* overlay = *node->Data();
            if (!overlay->IsShown()) continue;
            CRectV part = r;
            if (part.IntersectWith(overlay->m_rect)) overlay->AddDirtyRect(part);
        }
    }
    AddDirtyRect(r);
}

void CGrob::AddDirtyRect(const CRectV& rect)
{
    // Registering with the first rect only keeps the object from being listed twice. The caller
    // holds the paint lock.
    if (m_dirty.IsEmpty()) m_host->dirtyObjects.Add(this);
    RectList_Add(m_dirty, rect);
}

void CGrob::SetOverlay(bool overlay)
{
    CCritLock paint(m_host->paintLock);
    auto* node = HostList_Find(m_host->overlays, this);
    if (overlay && !node) m_host->overlays.AddTail(this);
    else if (!overlay) m_host->overlays.RemoveNode(node);
    // MoveToHost reads this flag to enter the object in the overlay list of a new host.
    m_overlay = overlay ? 1 : 0;
}

// ---- z order ----

void CGrob::SetZOrder(int32_t z)
{
    // A root has no siblings, so its z value is left alone.
    if (z == m_z || !m_parent) return;
    m_z = z;
    // Sorting waits for the parent's next Tick, so several changes in between cost one sort.
    m_parent->m_childrenUnsorted = 1;
}

void CGrob::SortChildren()
{
    CGrowArray<ChildList::Node*> nodes;
    // The nodes are relinked instead of their contents being swapped, so the m_node of each child
    // still points at its own node.
    for (auto* node = m_children.GetHead(); node; node = node->next) nodes.Add(node);
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const ChildList::Node* a, const ChildList::Node* b) { return (*a->Data())->m_z < (*b->Data())->m_z; });
    // Each node goes to the front in turn, the highest first.
    for (int32_t i = nodes.GetCount(); i-- > 0;) m_children.MoveBefore(nodes[i], nullptr);
    m_childrenUnsorted = 0;
    InvalidateAll();
}

// ---- state ----

void CGrob::SetVisible(bool visible)
{
    if (int32_t(visible) == m_visible) return;
    m_visible = visible ? 1 : 0;
    // Goes through the parent because Invalidate returns early for an object that is already
    // hidden.
    if (m_parent) m_parent->Invalidate(m_rect);
    else Invalidate(m_rect);
}

void CGrob::SetText(const CStr& text)
{
    // As in the setters below, an unchanged value returns early and causes no repaint.
    if (m_text.Equals(text)) return;
    m_text = text;
    InvalidateAll();
}

void CGrob::Enable(bool enable)
{
    if (int32_t(enable) == m_enabled) return;
    if (!enable) {
        // No kill-focus is sent and the window keeps its capture.
        if (m_host->focus == this) m_host->focus = nullptr;
        // Only references to this object itself are dropped; a descendant that holds the capture
        // keeps it.
        if (m_host->capture == this) m_host->capture = nullptr;
        if (m_host->hover == this) m_host->hover = nullptr;
    }
    m_enabled = enable ? 1 : 0;
    InvalidateAll();
}

void CGrob::SetTransparent(bool transparent)
{
    if (int32_t(transparent) == m_transparent) return;
    m_transparent = transparent ? 1 : 0;
    InvalidateAll();
}

void CGrob::SetColours(DrawColour backgroundTop, DrawColour backgroundBottom, DrawColour frame)
{
    if (backgroundTop == m_backgroundTop && backgroundBottom == m_backgroundBottom && frame == m_frameColour) return;
    m_backgroundTop = backgroundTop;
    m_backgroundBottom = backgroundBottom;
    m_frameColour = frame;
    InvalidateAll();
}

void CGrob::GetColours(DrawColour& backgroundTop, DrawColour& backgroundBottom, DrawColour& frame) const
{
    backgroundTop = m_backgroundTop;
    backgroundBottom = m_backgroundBottom;
    frame = m_frameColour;
}

void CGrob::SetTextColour(DrawColour colour)
{
    if (colour == m_textColour) return;
    m_textColour = colour;
    InvalidateAll();
}

void CGrob::SetColour7(DrawColour colour)
{
    if (colour == m_colour7) return;
    m_colour7 = colour;
    InvalidateAll();
}

void CGrob::SetColour8(DrawColour colour)
{
    if (colour == m_colour8) return;
    m_colour8 = colour;
    InvalidateAll();
}

void CGrob::SetFontIndex(int32_t index)
{
    if (index == m_fontIndex) return;
    m_fontIndex = index;
    InvalidateAll();
}

// ---- help prompts ----

void CGrob::SetPromptId(int32_t promptId)
{
    if (promptId == m_promptId) return;
    m_promptId = promptId;
    // An id of 0 is no prompt: the pane must not keep the object's address.
    if (promptId) SetPrompt(this, promptId);
    else RemovePrompt(this);
}

CGrob* CGrob::FindPromptOwner()
{
    CGrob* obj = this;
    while (obj->m_promptFromParent && obj->m_parent) obj = obj->m_parent;
    return obj;
}

CStr CGrob::GetTooltipText() const
{
    if (!m_tooltipText.IsEmpty()) return m_tooltipText;
    const GrobPromptSink* sink = Grob_GetPromptSink();
    return sink ? sink->getTooltip(m_promptId) : CStr();
}

// ---- focus, capture, hover ----

bool CGrob::IsFocus() const
{
    return m_host->focus == this;
}

CGrob* CGrob::GetFocus() const
{
    return m_host->focus;
}

CGrob* CGrob::GetCapture() const
{
    return m_host->capture;
}

CGrob* CGrob::GetHover() const
{
    return m_host->hover;
}

void CGrob::SetFocus()
{
    if (!m_focusable || m_host->focus == this) return;
    if (CGrob* old = m_host->focus) {
        old->OnKillFocus();
        // The old chain is cleared before the new one is marked because they may share ancestors.
        // With siblings A and B under P, clearing A sets P to 0 and marking B sets it to 1; the
        // reverse order would leave P at 0.
        old->SetFocusWithin(false);
    }
    // Set before OnSetFocus, so that IsFocus is already true inside the handler.
    m_host->focus = this;
    OnSetFocus();
    SetFocusWithin(true);
}

void CGrob::SetFocusWithin(bool within)
{
    // Only this object is notified; its ancestors just get the mark.
    OnFocusWithin(within);
    for (CGrob* obj = this; obj; obj = obj->m_parent) obj->m_focusWithin = within ? 1 : 0;
}

void CGrob::SetCapture()
{
    // A tree without a window still records its capture object.
    if (m_host->window) m_host->window->SetMouseCapture();
    m_host->capture = this;
}

void CGrob::ReleaseCapture()
{
    if (!m_host->capture) return;
    // Releases the capture whichever object of the tree holds it. The pointer is cleared first, so
    // code run by the window during the release finds no capture.
    m_host->capture = nullptr;
    if (m_host->window) m_host->window->ReleaseMouseCapture();
}

bool CGrob::ResendMouseMove(const CPointV& clientPoint, const CPointV& screenPoint)
{
    CGrob* capture = m_host->capture;
    if (!capture) return false;
    CGrobMouseEvent event;
    event.clientPoint = clientPoint;
    event.screenPoint = screenPoint;
    capture->OnMouseMove(event);
    return true;
}

CGrob* CGrob::HitTest(const CPointV& point)
{
    // A child is reachable only inside its parent's rect, as the parent rejects the point first.
    if (!m_visible || !m_enabled || !m_placed || !ContainsPoint(point)) return nullptr;
    // The last child is painted on top, so it is asked first.
    for (auto* node = m_children.GetTail(); node; node = node->prev) {
        CGrob* hit = (*node->Data())->HitTest(point);
        // When a hit refuses the point, the search goes on with the siblings below and ends at
        // this object, whose own AcceptsHit is left to its caller.
        if (hit && hit->AcceptsHit(point)) return hit;
    }
    return this;
}

// ---- host lists ----

void CGrob::AddMouseHook()
{
    if (!HostList_Find(m_host->mouseHooks, this)) m_host->mouseHooks.AddTail(this);
}

void CGrob::RemoveMouseHook()
{
    HostList_Remove(m_host->mouseHooks, this);
}

void CGrob::AddChildWindow(WindowId window)
{
    m_host->childWindows.AddTail(CGrobHost::ChildWindow{window, m_host->root});
}

void CGrob::RemoveChildWindow(WindowId window)
{
    for (auto* node = m_host->childWindows.GetHead(); node; node = node->next) {
        if (node->Data()->window != window) continue;
        m_host->childWindows.RemoveNode(node);
        // Only the first matching entry goes, so a window added twice has to be removed twice.
        return;
    }
}

// ---- walks ----

bool CGrob::Tick(const CGrobTickInfo& tick)
{
    // Switching ticks off also stops the subtree and leaves pending sorting undone; true still
    // means that the object is alive.
    if (!m_ticksEnabled) return true;
    if (m_childrenUnsorted) SortChildren();
    const CGrobWatch self(this);
    OnTick(tick);
    // From here on no member may be read if the handler destroyed this object; the watch lives on
    // the stack and stays valid.
    if (self.IsGone()) return false;
    for (auto* node = m_children.GetHead(); node; node = node->next) {
        const bool childAlive = (*node->Data())->Tick(tick);
        // Tested before childAlive, because a child's tick can destroy this object along with its
        // list.
        if (self.IsGone()) return false;
        // The child's list node went with it.
        if (!childAlive) break;
    }
    return true;
}

void CGrob::BroadcastPowerResume()
{
    OnPowerResume();
    // Unlike Tick this walk has no watch, so a handler must not destroy its own object or an
    // ancestor.
    for (auto* node = m_children.GetHead(); node; node = node->next) (*node->Data())->BroadcastPowerResume();
}

void CGrob::BroadcastDisplayChange(int32_t bitsPerPixel, const CPointV& screenSize)
{
    OnDisplayChange(bitsPerPixel, screenSize);
    for (auto* node = m_children.GetHead(); node; node = node->next)
        (*node->Data())->BroadcastDisplayChange(bitsPerPixel, screenSize);
}

void CGrob::BroadcastEnterMenuLoop()
{
    // The flag belongs to the whole tree and is set before the handlers run, so they already see
    // the new state.
    m_host->menuLoop = 1;
    BroadcastMenuLoop(true);
}

void CGrob::BroadcastExitMenuLoop()
{
    m_host->menuLoop = 0;
    BroadcastMenuLoop(false);
}

void CGrob::BroadcastMenuLoop(bool enter)
{
    // Parents are told before their children, both on entering and on leaving.
    if (enter) OnEnterMenuLoop();
    else OnExitMenuLoop();
    for (auto* node = m_children.GetHead(); node; node = node->next) (*node->Data())->BroadcastMenuLoop(enter);
}

}  // namespace velmor
