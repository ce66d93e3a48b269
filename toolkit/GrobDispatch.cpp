// The routing side of the tree: mouse events to the object under the mouse (or holding
// the capture) with bubbling, drags, and keys and commands from the focus object.
#include "toolkit/Grob.h"
#include "toolkit/GrobHost.h"

namespace velmor {

namespace {

// How a mouse message is routed, besides hooks, target and bubbling.
constexpr uint32_t kRouteFocus = 1;      // the target takes the focus
constexpr uint32_t kRouteHover = 2;      // a move: the hover object follows the target
constexpr uint32_t kRoutePassFirst = 4;  // the handler may destroy the target: read it first

constexpr int32_t kNoHook = -1;

// The focus object's subtree, front to back, skipping what does not show; then its
// ancestors, nearest first. True when an object took it.
template <class Handler>
bool RouteSubtree(CGrob* obj, Handler& handler)
{
    if (!obj->IsShown()) return false;
    if (handler(obj)) return true;
    for (auto* node = obj->GetChildren().GetHead(); node; node = node->next)
        if (RouteSubtree(*node->Data(), handler)) return true;
    return false;
}

template <class Handler>
bool RouteFromFocus(CGrob* focus, Handler handler)
{
    if (!focus) return false;
    if (RouteSubtree(focus, handler)) return true;
    for (CGrob* ancestor = focus->GetParent(); ancestor; ancestor = ancestor->GetParent())
        if (handler(ancestor)) return true;
    return false;
}

}  // namespace

void CGrob::DispatchMouse(CGrobMouseEvent& event, int32_t hookKind, MouseHandler handler, uint32_t route)
{
    CGrobHost& host = *m_host;
    if (hookKind != kNoHook) {
        // The most recently added hook is asked first.
        for (auto* node = host.mouseHooks.GetTail(); node;) {
            CGrob* hook = *node->Data();
            node = node->prev;
            if (hook->m_visible && hook->m_enabled && hook->m_placed && hook->OnMouseHook(hookKind, event)) return;
        }
    }

    CGrob* target = host.capture ? host.capture : HitTest(event.clientPoint);
    if (route & kRouteHover) {
        if (host.hover && host.hover != target) {
            CGrob* left = host.hover;
            host.hover = nullptr;
            left->OnMouseLeave();
        }
        if (!target) return;
        host.hover = target;
    }
    if (!target) return;
    if (route & kRouteFocus) target->SetFocus();

    for (CGrob* obj = target; obj;) {
        bool passes = obj->m_passUnhandledMouse != 0;
        CGrob* parent = obj->m_parent;
        event.unhandled = 0;
        // A handler may end its own object and its parent (a menu it opened outlived
        // the window): nothing gone is read or called again.
        const CGrobWatch watch(obj), parentWatch(parent);
        (obj->*handler)(event);
        const bool passFirst = (route & kRoutePassFirst) != 0;
        if (passFirst ? parent && parentWatch.IsGone() : watch.IsGone()) return;
        if (!passFirst) {
            passes = obj->m_passUnhandledMouse != 0;
            parent = obj->m_parent;
        }
        if (!event.unhandled || !passes) return;
        obj = parent;
    }
}

void CGrob::DispatchLButtonDown(CGrobMouseEvent& event) { DispatchMouse(event, 0, &CGrob::OnLButtonDown, kRouteFocus); }
void CGrob::DispatchLButtonUp(CGrobMouseEvent& event) { DispatchMouse(event, 1, &CGrob::OnLButtonUp, kRoutePassFirst); }
void CGrob::DispatchLButtonDblClk(CGrobMouseEvent& event)
{
    DispatchMouse(event, kNoHook, &CGrob::OnLButtonDblClk, kRouteFocus);
}
void CGrob::DispatchRButtonDown(CGrobMouseEvent& event) { DispatchMouse(event, 4, &CGrob::OnRButtonDown, kRouteFocus); }
void CGrob::DispatchRButtonUp(CGrobMouseEvent& event) { DispatchMouse(event, 5, &CGrob::OnRButtonUp, kRouteFocus); }
void CGrob::DispatchRButtonDblClk(CGrobMouseEvent& event)
{
    DispatchMouse(event, kNoHook, &CGrob::OnRButtonDblClk, kRouteFocus);
}
void CGrob::DispatchMButtonDown(CGrobMouseEvent& event) { DispatchMouse(event, 2, &CGrob::OnMButtonDown, kRouteFocus); }
void CGrob::DispatchMButtonUp(CGrobMouseEvent& event) { DispatchMouse(event, 3, &CGrob::OnMButtonUp, kRouteFocus); }
void CGrob::DispatchMButtonDblClk(CGrobMouseEvent& event)
{
    DispatchMouse(event, kNoHook, &CGrob::OnMButtonDblClk, kRouteFocus);
}
void CGrob::DispatchMouseMove(CGrobMouseEvent& event) { DispatchMouse(event, 6, &CGrob::OnMouseMove, kRouteHover); }
void CGrob::DispatchMouseWheel(CGrobMouseEvent& event)
{
    DispatchMouse(event, kNoHook, &CGrob::OnMouseWheel, kRouteFocus);
}

bool CGrob::RouteLButtonUp(const CGrobMouseEvent& event)
{
    CGrob* root = GetRoot();
    if (!root) return false;
    CGrobMouseEvent copy = event;
    root->DispatchLButtonUp(copy);
    return true;
}

CGrob* CGrob::DispatchDrag(CGrobDragEvent& event)
{
    CGrob* hit = HitTest(event.clientPoint);
    if (!hit) return nullptr;
    hit->SetFocus();
    for (CGrob* obj = hit; obj; obj = obj->m_parent) {
        if (CGrob* accepted = obj->OnDragOver(event)) return accepted;
        if (!event.passOn) return nullptr;
    }
    return nullptr;
}

bool CGrob::DispatchKeyDown(CGrobKeyEvent& event)
{
    return RouteFromFocus(m_host->focus, [&event](CGrob* obj) { return obj->OnKeyDown(event); });
}

bool CGrob::DispatchKeyUp(CGrobKeyEvent& event)
{
    return RouteFromFocus(m_host->focus, [&event](CGrob* obj) { return obj->OnKeyUp(event); });
}

bool CGrob::DispatchCommand(int32_t commandId)
{
    return RouteFromFocus(m_host->focus, [commandId](CGrob* obj) { return obj->OnCommand(commandId); });
}

}  // namespace velmor
