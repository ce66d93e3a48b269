// The procedure of the hidden main window "VelmorPC": closing runs the close guards and
// ends the message loop, error texts of other threads are shown in a box, and the open
// requests of later starts are interpreted and their documents opened.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"

namespace velmor {

// A later start asked this instance to come to the front.
inline constexpr uint32_t kMsgInstanceRaise = 0x0400 + 0x40;

// The window procedure of the main window class.
intptr_t WndProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// WndProc as the procedure a window of the layer is made with.
class CMainWndProc : public WinProcedure {
public:
    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        return WndProc(window, message, wParam, lParam);
    }
};

// The application object's handling, offered every message the procedure does not take
// itself (null: none); true when it handled the message.
using MainWndAppHook = bool (*)(uint32_t message, uintptr_t wParam, intptr_t lParam);
void MainWnd_SetAppHook(MainWndAppHook hook);

// Set while the start's message loop runs: a close that comes before (a question of the
// start is open) is ignored.
void App_SetLoopRunning(bool running);

}  // namespace velmor
