// Synthetic input for tests and scripted runs: Qt events built as the window system
// delivers them, sent to the window's widget, so that they take the layer's real path.
// Points are in the window's client coordinates. An unknown window gets nothing:
// false, or no effect.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/window/Window.h"

namespace velmor {

enum class WinMouseAction { Move, Press, Release, DoubleClick };
enum class WinMouseButton { None, Left, Right, Middle };

// keyState: the kKeyState* bits (WinMessages.h) held after the event.
bool WinInject_Mouse(WindowId window, WinMouseAction action, WinMouseButton button, int32_t x, int32_t y,
                     uint32_t keyState);
// delta: 120 a notch, positive away from the user.
bool WinInject_Wheel(WindowId window, int32_t x, int32_t y, int32_t delta, uint32_t keyState);
// The mouse leaves the window.
bool WinInject_Leave(WindowId window);
// modifiers: kKeyStateShift, kKeyStateControl and kKeyStateAlt held with the key; text:
// what the key types (UTF-8). False also for a key code without a Qt key.
bool WinInject_Key(WindowId window, uint32_t virtualKey, bool down, uint32_t modifiers, std::string_view text = {},
                   bool autoRepeat = false);

// The window system asks the window to close (its close button).
bool WinInject_Close(WindowId window);
// The window system activates the shown window; 0: another program's window takes the
// activation from the layer's.
bool WinInject_Activate(WindowId window);
// The window system minimises the window, or restores it.
bool WinInject_Minimize(WindowId window, bool minimize);
// The user drags the window's frame to the outer rect (screen coordinates).
bool WinInject_Resize(WindowId window, const WinRect& outer);
// The size of the window's caption icon; false when it has none.
bool WinInject_GetIconSize(WindowId window, int32_t& width, int32_t& height);
// The bounding rect of what the window's widget repainted since the last call; false
// when it repainted nothing.
bool WinInject_TakePainted(WindowId window, WinRect& rect);

// A drag carrying one format: Enter starts it (and, as the window system does, moves
// over the point at once), Move, Leave and Drop play it on. Returns the effect the
// window answered (kDropEffect*, WinDragDrop.h); none after Leave or without a drag.
enum class WinDragAction { Enter, Move, Leave, Drop };
uint32_t WinInject_Drag(WindowId window, WinDragAction action, int32_t x, int32_t y, uint32_t keyState,
                        std::string_view mimeType = {}, std::string_view bytes = {});

}  // namespace velmor
