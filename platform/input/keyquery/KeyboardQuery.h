// Reads the keys held at this moment from the display, once, for keys a person holds
// while the program starts (F8), before the program has a window that sees key events.
#pragma once

namespace velmor {

// Sets the state of F8 from the X11 display's keymap. False where the display cannot be
// asked (no X11 display, another window system): F8 then counts only once a window of
// the program has the focus.
bool KeyState_QueryKeyboard();

}  // namespace velmor
