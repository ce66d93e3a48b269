// A shown main window on the offscreen platform with the application object and its
// frame, the clock in test mode, the skin loaded, and helpers for synthetic mouse input,
// the published cursor, clock steps and steps run while a menu is open.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ShellDialogFixture.h"
#include "engine/AudioIO.h"
#include "foundation/BinArchive.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinStyle.h"
#include "shell/appopts/AppOpts.h"
#include "shell/appstart/MainApp.h"
#include "shell/appstart/MainFrame.h"
#include "shell/appstart/PaneDock.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobTitleBar.h"

namespace velmor::test {

using Bytes = std::vector<uint8_t>;

class MainWindow : public ShellDialogs, public WinProcedure {
protected:
    void SetUp() override
    {
        ShellDialogs::SetUp();
        setenv("VELMOR_AUDIO", "null", 1);
        SysTimer_SetTestMode(true, 9000000);
        ASSERT_TRUE(SysTimer_Init());
        MemMgr_Init();
        ASSERT_EQ(AudioIO_Init(), 1);
        ASSERT_EQ(FileTypes_Init(), 1);
        skin = Res_LoadModule(VELMOR_WENDRA);
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(GIDX_Init(skin), 1);
        AppOpts_SetFullScreenDelay(3);
        window = Win_Create(this, WinRect{0, 0, 1000, 700});
        ASSERT_NE(window, 0u);
        Win_SetStyle(window, kWsCaption | kWsSysMenu | kWsThickFrame | kWsMinimizeBox | kWsMaximizeBox);
        Win_SetExStyle(window, kWsExClientEdge);
        app = std::make_unique<CMainApp>(window);
        app->CreateMainFrame();
        Win_Show(window, true);
        Pump();
        Frame().SetPlacement(CRectV(0, 0, 1000, 700));
    }
    void TearDown() override
    {
        app.reset();
        Win_Destroy(window);
        Pump();
        GIDX_Kill();
        Res_FreeModule(skin);
        AudioIO_Term();
        MemMgr_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        AppOpts_SetFullScreenDelay(3);
        ShellDialogs::TearDown();
    }
    intptr_t WindowProc(WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // Steps of a test that run while a menu waits for input.
        if (message == kMsgEnterIdle && !idleSteps.empty()) {
            auto step = std::move(idleSteps.front());
            idleSteps.erase(idleSteps.begin());
            step();
        }
        return app && app->OnMessage(message, wParam, lParam);
    }

    CMainFrame& Frame() { return *app->GetFrame(); }
    CPaneDock& Dock(int32_t side) { return *Frame().GetDock(side); }
    CGrobTitleBar* Pane(int32_t kind) { return Frame().GetPane(kind); }

    void Press(int32_t x, int32_t y, uint32_t keys = 0)
    {
        WinInject_Mouse(window, WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton | keys);
        Pump();
    }
    void MoveTo(int32_t x, int32_t y, bool held = true)
    {
        WinInject_Mouse(window, WinMouseAction::Move, WinMouseButton::None, x, y, held ? kKeyStateLButton : 0);
        Pump();
    }
    void Release(int32_t x, int32_t y)
    {
        WinInject_Mouse(window, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
        Pump();
    }
    bool CursorIs(int32_t index) const { return Win_GetCursor(window) == GIDX_GetCursor(index); }
    // The published cursor, in client coordinates, as the clock samples it.
    void PutCursor(int32_t x, int32_t y)
    {
        WinPoint point{x, y};
        Win_ClientToScreen(window, point);
        Win_SetCursorPos(point.x, point.y);
        Pump();  // the move the window system makes of it
    }
    // Steps the clock by ms in steps of step ms, each tick handled before the next.
    void Run(int32_t ms, int32_t step = 10)
    {
        for (int32_t t = 0; t < ms; t += step) {
            SysTimer_TestStep(uint32_t(step));
            Pump();
        }
    }
    // Milliseconds of clock until the full-screen state becomes the state (limit: 10 s).
    int32_t MsUntilState(int32_t state, int32_t step)
    {
        for (int32_t t = 0; t <= 10000; t += step) {
            if (Frame().GetFullScreenState() == state) return t;
            Run(step, step);
        }
        return -1;
    }
    Bytes Stored()
    {
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        app->SerializeLayout(archive);
        return Bytes(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
    }

    std::vector<std::function<void()>> idleSteps;
    ResModule* skin = nullptr;
    WindowId window = 0;
    std::unique_ptr<CMainApp> app;
};

}  // namespace velmor::test
