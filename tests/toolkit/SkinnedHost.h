// A 340 × 220 host window with the skin of the program's resource library, for tests of
// the skinned controls driven by synthetic input.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GrobProbe.h"
#include "TestHostWindow.h"
#include "platform/input/KeyState.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/GdiHolders.h"

namespace velmor::test {

// Keeps only the low byte of each UTF-16 unit and stops at the terminator, so it suits ASCII
// captions; U+0141 would come out as 'A'.
inline std::string Narrow(const CStr& s)
{
    std::string out;
    for (const char16_t* p = s.GetString(); *p; ++p) out += char(*p);
    return out;
}

class SkinnedHost : public ::testing::Test {
public:
    // The members are built before this body runs, so the host window already exists when the skin
    // is loaded and the root gets its size.
    SkinnedHost()
    {
        resources = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(resources);
        root.colour = 0x808080;
        root.OnWindowSize(CRectV(0, 0, 340, 220));
    }
    // Members of a derived fixture are destroyed before this body, so the controls of a test are
    // gone when the skin graphics and then their module are freed.
    ~SkinnedHost() override
    {
        GIDX_Kill();
        Res_FreeModule(resources);
    }
    void Paint() { root.PaintWindow(); }
    uint32_t Pixel(int32_t x, int32_t y) { return DrawBitmap_GetPixel(root.GetHost()->backBuffer->GetSelectedBitmap(), x, y); }
    void Mouse(WinMouseAction action, int32_t x, int32_t y, uint32_t keys, WinMouseButton button = WinMouseButton::None)
    {
        WinInject_Mouse(host.window, action, button, x, y, keys);
        Pump();
    }
    // The release no longer carries the left button in its key state, while the press does, as
    // Windows reports them.
    void Click(int32_t x, int32_t y, uint32_t keys = 0)
    {
        Mouse(WinMouseAction::Press, x, y, kKeyStateLButton | keys, WinMouseButton::Left);
        Mouse(WinMouseAction::Release, x, y, keys, WinMouseButton::Left);
    }
    // Ctrl among the modifiers is pressed before the key and released after it.
    void Key(uint32_t vk, uint32_t modifiers = 0, bool autoRepeat = false)
    {
        bool control = (modifiers & kKeyStateControl) != 0;
        if (control) WinInject_Key(host.window, kVkControl, true, kKeyStateControl);
        WinInject_Key(host.window, vk, true, modifiers, {}, autoRepeat);
        WinInject_Key(host.window, vk, false, modifiers);
        if (control) WinInject_Key(host.window, kVkControl, false, 0);
        Pump();
    }
    // Saves the back buffer for a person to look at.
    void SavePng(const char* name)
    {
        Paint();
        std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        std::string path = (dir / name).string();
        // A failed assertion only leaves this function; the calling test runs on, marked as
        // failed.
        ASSERT_TRUE(DrawBitmap_SavePng(root.GetHost()->backBuffer->GetSelectedBitmap(), path));
        std::printf("%s\n", path.c_str());
    }

    ResModule* resources = nullptr;
    TestClock clock;
    ProbeLog log;
    // Comes after log, whose reference it takes, and before root, which is bound to its member.
    Host host{log, WinRect{100, 50, 340, 220}};
    Probe& root = host.root;
};

}  // namespace velmor::test
