// Popup menus drawn by the program: the menu about to open becomes the current popup
// menu, the one whose items the measure and draw requests refer to. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/WinMenu.h"

namespace velmor {

// The skin rows menus are drawn with.
inline constexpr int32_t kMenuFontIndex = 7;

// Owner-drawn control type of menus in measure and draw requests.
inline constexpr uint32_t kOdtMenu = 1;

// A measure request (kMsgMeasureItem with wParam 0 for menus); width and height answer it.
struct MenuMeasureRequest {
    uint32_t ctlType = kOdtMenu;
    uint32_t ctlId = 0;
    uint32_t itemId = 0;  // the command id
    uint32_t itemWidth = 0;
    uint32_t itemHeight = 0;
    uintptr_t itemData = 0;
};

// A popup menu (not a window menu) is about to open: it becomes the current one and is
// owner-drawn at every level.
void Menu_BeginPopup(MenuHandle menu);
// The menu that opened last; 0 before any did.
MenuHandle Menu_GetCurrentPopup();
// Makes every item of the menu and of its submenus, at every level, owner-drawn.
void Menu_SetOwnerDraw(MenuHandle menu);
// The text of the item with the command id; empty when there is none.
std::u16string Menu_GetItemText(uint32_t command, MenuHandle menu);
// Answers a measure request for an item of the current popup menu; false for anything
// that is not a menu item, or before a menu opened.
bool Menu_MeasureItem(MenuMeasureRequest& request);

// While a menu is open its popup hands keys here: F11 pressed posts kMsgMenuKeyF11 to
// the main window, once per key-down, while the hook is installed.
void MenuKeyHook_Install();
void MenuKeyHook_Remove();
bool MenuKeyHook_IsInstalled();
// True when the key was passed on as the menu key.
bool MenuKeyHook_Proc(uint32_t virtualKey, bool keyDown);

}  // namespace velmor
