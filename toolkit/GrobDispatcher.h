// CGrobDispatcher: turns the messages of a window that hosts a tree of graphic objects
// into calls on the objects (mouse, keys, commands, drag and drop, focus, menu loop,
// display and power changes) and runs the clock tick that paints and animates the
// tree. It is also the window the tree draws into. The registered roots are the roots
// of every window that has a dispatcher, for the help-prompt pane.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/window/WinDragDrop.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {

class CGrob;
class CTooltip;
struct CWindowTimer;

class CGrobDispatcher : public CGrobHostWindow, public WinDropTarget {
public:
    explicit CGrobDispatcher(WindowId window);
    CGrobDispatcher(const CGrobDispatcher&) = delete;
    CGrobDispatcher& operator=(const CGrobDispatcher&) = delete;
    // Revokes what is still registered.
    virtual ~CGrobDispatcher();

    // Binds the root, takes the window's drops, starts the window's clock ticks and
    // lists the root among the registered roots.
    void RegisterDropTarget(CGrob* root);
    // Undoes all of it; messages are not handled afterwards.
    void Revoke();
    // True when the message was handled; false leaves it to the window's own handling,
    // as for every message before a root is bound.
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    const CGrobTickInfo& GetTickInfo() const { return m_tick; }
    // The window's tooltip, fed by mouse moves and ticks; owned by the window.
    void SetTooltip(CTooltip* tooltip);

    // ---- the window as a drop target ----
    uint32_t DragEnter(const WinDragData* data, uint32_t keyState, const WinPoint& point) override;
    uint32_t DragOver(uint32_t keyState, const WinPoint& point) override;
    void DragLeave() override;
    uint32_t Drop(const WinDragData* data, uint32_t keyState, const WinPoint& point) override;

    // ---- the window the tree draws into ----
    WindowId GetWindowId() const override { return m_window; }
    void SetMouseCapture() override;
    void ReleaseMouseCapture() override;
    // A shown native child of the window, in client coordinates; false when hidden or
    // not the window's child.
    bool GetChildWindowRect(WindowId child, CRectV& rect) const override;
    // One drawing at a time.
    CDrawDC* BeginWindowDraw() override;
    void EndWindowDraw(CDrawDC* dc, const CRectV* drawn) override;

protected:
    // Asked before a key is routed to the objects; true takes the key.
    virtual bool KeyFilter(bool /*alt*/, bool /*control*/, bool /*shift*/, bool /*down*/, int32_t /*key*/)
    {
        return false;
    }

private:
    void OnMouseMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void OnKeyMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void OnKillFocus();
    void OnPowerBroadcast(uintptr_t event);
    void OnClockTick();
    uint32_t DispatchDrag(const WinDragData* data, uint32_t keyState, const WinPoint& point, bool drop);

    WindowId m_window;
    CGrob* m_root = nullptr;
    CTooltip* m_tooltip = nullptr;
    CWindowTimer* m_clockEntry = nullptr;
    CGrobTickInfo m_tick;
    int32_t m_shiftDown = 0;
    int32_t m_controlDown = 0;
    int32_t m_altConsumed = 0;
    int32_t m_trackingLeave = 0;
    const WinDragData* m_dragData = nullptr;
    CDrawDC m_windowDC;
    // Expires with the dispatcher: a handler may destroy the window it runs in.
    std::shared_ptr<int> m_life = std::make_shared<int>();
};

// The roots of the windows that have a dispatcher, in registration order.
int32_t GrobRoots_GetCount();
// Null when the index is out of range.
CGrob* GrobRoots_Get(int32_t index);

}  // namespace velmor
