// Popup menus drawn by the program: the menu about to open becomes the current popup
// menu, the one whose items the measure and draw requests refer to. UI thread only.
#pragma once

#include <cstdint>

namespace velmor {

// A popup menu of the window layer, as kMsgInitMenuPopup names it in wParam; 0 is none.
using MenuHandle = uintptr_t;

// A popup menu (not a window menu) is about to open.
void Menu_BeginPopup(MenuHandle menu);
// The menu that opened last; 0 before any did.
MenuHandle Menu_GetCurrentPopup();

}  // namespace velmor
