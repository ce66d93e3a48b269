// A window whose procedure feeds a dispatcher, with a plain root object of the window's
// size: the host for tests of one control. Registered as a frame window's root is, so
// the window takes its messages, clock ticks, paints and drops.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/window/Window.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/GrobEvents.h"

namespace velmor::test {

class PlainGrobHost : public WinProcedure {
public:
    PlainGrobHost(int32_t width, int32_t height) : root(nullptr, false)
    {
        window = Win_Create(this, WinRect{0, 0, width, height});
        dispatcher = std::make_unique<CGrobDispatcher>(window);
        dispatcher->RegisterDropTarget(&root);
        root.AttachWindow(dispatcher.get());
        root.SetPlacement(CRectV(0, 0, width, height));
    }
    ~PlainGrobHost()
    {
        dispatcher.reset();
        root.AttachWindow(nullptr);
        Win_Destroy(window);
    }
    intptr_t WindowProc(WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        return dispatcher && dispatcher->OnMessage(message, wParam, lParam);
    }
    CGrob root;
    WindowId window = 0;
    std::unique_ptr<CGrobDispatcher> dispatcher;
};

// Gives the object one tick on which the 50-tick divider fires (its enabling pass).
inline void TickTo50(CGrob& grob)
{
    CGrobTickInfo tick;
    for (int i = 0; i < 60; ++i) {
        tick.Advance(i * 0.01, CPointV(), CPointV());
        if (tick.HasFired(kTickDiv50)) {
            grob.OnTick(tick);
            return;
        }
    }
    ADD_FAILURE() << "the 50-tick divider never fired";
}

}  // namespace velmor::test
