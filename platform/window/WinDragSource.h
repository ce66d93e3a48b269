// Drags the program starts: the data goes out through the platform's drag, to our own
// windows and to other programs, while the program's queued messages keep being
// dispatched. Headless runs play a scripted drag over the layer's windows instead.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/Window.h"

namespace velmor {

// One step of a scripted drag: the mouse over a window's client point with the key
// state held (kKeyState* bits, WinMessages.h), or Escape pressed.
struct WinDragStep {
    WindowId window = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t keyState = 0;
    bool escape = false;
};

// The next drag plays these steps instead of following the mouse. As with the mouse,
// Escape cancels, a step without the left button drops there, and steps with it move
// over their window; a script that ends with the button held cancels.
void WinDrag_SetScript(std::vector<WinDragStep> steps);

// The layer's start and stop connect it as the program's drag runner (ClipDrag.h).
void WinDrag_Connect(bool connect);

}  // namespace velmor
