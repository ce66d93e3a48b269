// A skinned host window on the offscreen platform for the shared timeline widgets: the
// program's skin, the clock in test mode, synthetic input through the window layer and
// the back buffer's pixels. The binary's window environment starts the layer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/SysTimer.h"
#include "platform/draw/DrawObjects.h"
#include "platform/input/KeyState.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/GrobHost.h"
#include "toolkit/MenuTracker.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor::test {

inline std::string Text(const CPointV& p) { return std::to_string(p.x) + " x " + std::to_string(p.y); }
inline std::string Text(const CRectV& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// Dispatches what the layer has, at most limit messages.
inline int PumpWindows(int limit = 1000)
{
    PostedMessage message;
    int count = 0;
    while (count < limit && WinMsg_Peek(message, true)) {
        WinMsg_Dispatch(message);
        ++count;
    }
    return count;
}

// In a tracked menu's idle message: clicks the item at the position of its first level,
// or, for a position it does not have, closes the menu with Esc pressed in owner.
inline void ChooseTrackedMenuItem(WindowId owner, int32_t position)
{
    WinRect r;
    if (position >= 0 && Menu_GetTrackItemRect(0, uint32_t(position), r)) {
        const WindowId menu = Menu_GetTrackWindow(0);
        const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        WinInject_Mouse(menu, WinMouseAction::Move, WinMouseButton::None, x, y, 0);
        WinInject_Mouse(menu, WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
        WinInject_Mouse(menu, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
        return;
    }
    WinInject_Key(owner, kVkEscape, true, 0);
    WinInject_Key(owner, kVkEscape, false, 0);
}

class WidgetHost : public ::testing::Test, public WinProcedure {
public:
    static constexpr int32_t kWidth = 400;
    static constexpr int32_t kHeight = 300;

    WidgetHost()
    {
        SysTimer_SetTestMode(true, 1000000);
        SysTimer_Init();
        resources = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(resources);
        DlgResParser_Init(resources);
        DlgMgr_Init("VelmorPC");
        window = Win_Create(this, WinRect{100, 50, 100 + kWidth, 50 + kHeight});
        dispatcher = std::make_unique<CGrobDispatcher>(window);
        root = std::make_unique<Root>();
        root->AttachWindow(dispatcher.get());
        dispatcher->RegisterDropTarget(root.get());
        root->OnWindowSize(CRectV(0, 0, kWidth, kHeight));
        Win_Show(window, true);
        WinInject_Activate(window);
        PumpWindows();
    }
    ~WidgetHost() override
    {
        dispatcher.reset();
        root->AttachWindow(nullptr);
        root.reset();
        Win_Destroy(window);
        PumpWindows();
        DlgMgr_Kill();
        DlgResParser_Kill();
        GIDX_Kill();
        Res_FreeModule(resources);
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }
    intptr_t WindowProc(WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        return dispatcher && dispatcher->OnMessage(message, wParam, lParam);
    }

    // Steps of 10 ms on the test clock; the tree ticks on every fifth.
    void Step(int steps = 1)
    {
        for (int i = 0; i < steps; ++i) {
            SysTimer_TestStep(10);
            PumpWindows();
        }
    }
    // A mix window's rect that puts its track area over the host's columns 0..kWidth
    // under the ruler band; the header column and the scroll bars lie outside the host.
    static CRectV FullAreaWindowRect() { return CRectV(-177, 0, kWidth + 16, kHeight + 16); }
    // One tick of the tree: five steps of the clock.
    void Tick(int ticks = 1) { Step(5 * ticks); }
    void Mouse(WinMouseAction action, int32_t x, int32_t y, uint32_t keys = 0,
               WinMouseButton button = WinMouseButton::None)
    {
        WinInject_Mouse(window, action, button, x, y, keys);
        PumpWindows();
    }
    void Press(int32_t x, int32_t y) { Mouse(WinMouseAction::Press, x, y, kKeyStateLButton, WinMouseButton::Left); }
    void Release(int32_t x, int32_t y) { Mouse(WinMouseAction::Release, x, y, 0, WinMouseButton::Left); }
    void Drag(int32_t x, int32_t y) { Mouse(WinMouseAction::Move, x, y, kKeyStateLButton); }
    void Key(uint32_t vk, bool autoRepeat = false, WindowId to = 0)
    {
        WinInject_Key(to ? to : window, vk, true, 0, {}, autoRepeat);
        WinInject_Key(to ? to : window, vk, false, 0);
        PumpWindows();
    }
    void Paint()
    {
        root->InvalidateAll();
        root->PaintWindow();
    }
    uint32_t Pixel(int32_t x, int32_t y)
    {
        return DrawBitmap_GetPixel(root->GetHost()->backBuffer->GetSelectedBitmap(), x, y) & 0xFFFFFF;
    }
    // The back buffer saved for a person to look at; its path.
    std::string SavePng(const char* name)
    {
        Paint();
        const std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        const std::string path = (dir / name).string();
        EXPECT_TRUE(DrawBitmap_SavePng(root->GetHost()->backBuffer->GetSelectedBitmap(), path));
        std::printf("%s\n", path.c_str());
        return path;
    }

    // A plain grey face under the widgets, which are transparent.
    class Root : public CGrob {
    public:
        Root() : CGrob(nullptr, false) {}
        void Paint(CDrawDC& dc, const CRectV& clip) override { Draw_FillRect(0xE0E0E0, dc, clip); }
    };

    ResModule* resources = nullptr;
    WindowId window = 0;
    std::unique_ptr<CGrobDispatcher> dispatcher;
    std::unique_ptr<Root> root;
};

}  // namespace velmor::test
