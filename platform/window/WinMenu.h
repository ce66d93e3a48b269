// Popup menus of the window layer: a model of our own behind handles, holding items with
// a command id, text, item data, type, check and enable state, and submenus. UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmor {

// A popup menu; 0 is none.
using MenuHandle = uintptr_t;

// Item flags, with the system's values.
inline constexpr uint32_t kMfString = 0x0000;
inline constexpr uint32_t kMfByCommand = 0x0000;
inline constexpr uint32_t kMfEnabled = 0x0000;
inline constexpr uint32_t kMfUnchecked = 0x0000;
inline constexpr uint32_t kMfGrayed = 0x0001;
inline constexpr uint32_t kMfDisabled = 0x0002;
inline constexpr uint32_t kMfChecked = 0x0008;
inline constexpr uint32_t kMfPopup = 0x0010;
inline constexpr uint32_t kMfOwnerDraw = 0x0100;
inline constexpr uint32_t kMfByPosition = 0x0400;
inline constexpr uint32_t kMfSeparator = 0x0800;
// Marks the last item of a level in menu templates.
inline constexpr uint32_t kMfEnd = 0x0080;

// One item as the menu holds it.
struct MenuItemInfo {
    uint32_t flags = 0;     // kMfSeparator, kMfPopup, kMfOwnerDraw, kMfChecked, kMfGrayed
    uint32_t id = 0;        // the command; 0 for separators and submenus
    MenuHandle subMenu = 0;  // kMfPopup items only
    uintptr_t data = 0;
    std::u16string text;
};

MenuHandle Menu_CreatePopup();
// Destroys the menu and every submenu it holds. False for an unknown handle.
bool Menu_Destroy(MenuHandle menu);
bool Menu_IsMenu(MenuHandle menu);
// Appends an item: a command (idOrSub is the id), a separator, or with kMfPopup a submenu
// the menu then owns (a menu already held elsewhere, or the menu itself, is refused).
bool Menu_Append(MenuHandle menu, uint32_t flags, uintptr_t idOrSub, const char16_t* text);
// -1 for an unknown handle.
int32_t Menu_GetItemCount(MenuHandle menu);
// Items by position, or by command id searched through the submenus too; a submenu's
// item answers to the submenu's handle as its command.
bool Menu_GetItem(MenuHandle menu, uint32_t item, bool byPosition, MenuItemInfo& info);
bool Menu_SetItemData(MenuHandle menu, uint32_t item, bool byPosition, uintptr_t data);
// Sets the given bits of an item's flags (kMfOwnerDraw, kMfChecked, kMfGrayed) to value.
bool Menu_SetItemFlags(MenuHandle menu, uint32_t item, bool byPosition, uint32_t bits, bool value);
// The previous check (kMfChecked) or enable (kMfGrayed | kMfDisabled) state, or -1 when
// there is no such item.
int32_t Menu_CheckItem(MenuHandle menu, uint32_t id, bool checked);
int32_t Menu_EnableItem(MenuHandle menu, uint32_t id, bool enabled);

// Builds a menu from the bytes of a menu template (the MENU resource): a header of
// version 0 and its extra size, then per item a word of flags (kMfPopup items are
// followed by their own items, kMfEnd marks a level's last), a word of command id for
// other items, and a zero-terminated UTF-16 text; an item with no flags, id or text is
// a separator. 0 for bytes that are no such template; a damaged one leaves nothing.
MenuHandle Menu_LoadTemplate(std::span<const uint8_t> bytes);

}  // namespace velmor
