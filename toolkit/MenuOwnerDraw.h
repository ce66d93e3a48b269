// Popup menus drawn by the program: the menu about to open becomes the current popup
// menu, the one whose items the measure and draw requests refer to. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/WinMenu.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CDrawDC;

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

// Skin colours of menus: text, greyed and highlighted text, background, the highlight
// gradient and its frame.
inline constexpr int32_t kMenuColourText = 56;
inline constexpr int32_t kMenuColourGreyed = 57;
inline constexpr int32_t kMenuColourHighText = 58;
inline constexpr int32_t kMenuColourBack = 59;
inline constexpr int32_t kMenuColourHighFrom = 62;
inline constexpr int32_t kMenuColourHighTo = 63;
inline constexpr int32_t kMenuColourFrame = 64;
inline constexpr int32_t kMenuCheckImage = 15;

inline constexpr uint32_t kOdaDrawEntire = 0x1;
inline constexpr uint32_t kOdaSelect = 0x2;
inline constexpr uint32_t kOdsSelected = 0x1;
inline constexpr uint32_t kOdsGrayed = 0x2;
inline constexpr uint32_t kOdsChecked = 0x8;

// A draw request (kMsgDrawItem with wParam 0 for menus).
struct MenuDrawRequest {
    uint32_t ctlType = kOdtMenu;
    uint32_t ctlId = 0;
    uint32_t itemId = 0;
    uint32_t itemAction = kOdaDrawEntire;
    uint32_t itemState = 0;
    MenuHandle menu = 0;
    CDrawDC* dc = nullptr;
    CRectV rect;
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

// Draws an item of the menu named in the request in the skin's menu colours and font,
// and hands the prompt of a highlighted listed command (0 for any other) to the prompt
// sink. False for anything that is not a menu item.
bool Menu_DrawItem(const MenuDrawRequest& request);

// While a menu is open its popup hands keys here: F11 pressed posts kMsgMenuKeyF11 to
// the main window, once per key-down, while the hook is installed.
void MenuKeyHook_Install();
void MenuKeyHook_Remove();
bool MenuKeyHook_IsInstalled();
// True when the key was passed on as the menu key. Every key, down and up, is first
// offered to the procedures added below, whether the hook is installed or not.
bool MenuKeyHook_Proc(uint32_t virtualKey, bool keyDown);
// Procedures that hear the keys of an open menu (a menu bar moving between its menus);
// added and removed around one menu's tracking.
using MenuKeyProc = void (*)(void* user, uint32_t virtualKey, bool keyDown);
void MenuKeyHook_AddProc(MenuKeyProc proc, void* user);
void MenuKeyHook_RemoveProc(MenuKeyProc proc, void* user);

}  // namespace velmor
