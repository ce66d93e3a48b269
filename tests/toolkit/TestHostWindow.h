// A real host window on Qt's offscreen platform for tree tests: the widget application,
// a message pump, the clock in test mode, and a window whose procedure feeds a dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "GrobProbe.h"
#include "foundation/SysTimer.h"
#include "platform/draw/DrawSys.h"
#include "platform/window/Window.h"
#include "platform/window/WinMessages.h"
#include "toolkit/GrobDispatcher.h"

namespace velmor::test {

// The widget application for the whole binary. A drawing-only application that another
// suite's set-up may have started gives way to it (nothing has been drawn yet then).
class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);  // also when run by hand on a desktop
        if (!WinSys_Start()) {
            DrawSys_Stop();
            ASSERT_TRUE(WinSys_Start());
        }
    }
    void TearDown() override { WinSys_Stop(); }
};
inline const auto* const g_windows = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

// Dispatches what the layer has, at most limit messages; returns how many.
inline int Pump(int limit = 1000)
{
    PostedMessage message;
    int count = 0;
    while (count < limit && WinMsg_Peek(message, true)) {
        WinMsg_Dispatch(message);
        ++count;
    }
    return count;
}

// The clock stands still unless a test steps it.
struct TestClock {
    TestClock()
    {
        SysTimer_SetTestMode(true, 1000000);
        SysTimer_Init();
    }
    ~TestClock()
    {
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }
    // One 10 ms step of the clock, and its tick handled.
    void Step(int steps = 1)
    {
        for (int i = 0; i < steps; ++i) {
            SysTimer_TestStep(10);
            Pump();
        }
    }
};

// A window whose procedure feeds a dispatcher, and the tree it hosts.
class Host : public WinProcedure {
public:
    Host(ProbeLog& log, const WinRect& rect) : root(nullptr, "root", log, false)
    {
        window = Win_Create(this, rect);
        dispatcher = std::make_unique<CGrobDispatcher>(window);
        root.AttachWindow(dispatcher.get());
        dispatcher->RegisterDropTarget(&root);
        Win_Show(window, true);
        Pump();
    }
    ~Host()
    {
        dispatcher.reset();
        root.AttachWindow(nullptr);
        Win_Destroy(window);
        Pump();
    }
    intptr_t WindowProc(WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        bool handled = dispatcher && dispatcher->OnMessage(message, wParam, lParam);
        messages.push_back({message, handled});
        return handled;
    }
    int Count(uint32_t message) const
    {
        return int(std::count_if(messages.begin(), messages.end(), [message](const auto& m) { return m.first == message; }));
    }
    bool Handled(uint32_t message) const
    {
        for (const auto& m : messages)
            if (m.first == message) return m.second;
        return false;
    }

    Probe root;
    WindowId window = 0;
    std::unique_ptr<CGrobDispatcher> dispatcher;
    std::vector<std::pair<uint32_t, bool>> messages;
};

}  // namespace velmor::test
