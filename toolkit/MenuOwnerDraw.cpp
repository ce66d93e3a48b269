#include "toolkit/MenuOwnerDraw.h"

#include "platform/post/WindowPost.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "shell/SkinGraphics.h"
#include "toolkit/DrawHelpers.h"

namespace velmor {
namespace {

MenuHandle g_currentPopup = 0;
bool g_menuKeyHook = false;

void SetOwnerDrawLevel(MenuHandle menu, int depth)
{
    // Menus cannot nest into themselves; the depth only bounds a damaged tree.
    if (depth > 64) return;
    const int32_t count = Menu_GetItemCount(menu);
    for (int32_t i = 0; i < count; ++i) {
        Menu_SetItemFlags(menu, uint32_t(i), true, kMfOwnerDraw, true);
        MenuItemInfo info;
        if (Menu_GetItem(menu, uint32_t(i), true, info) && (info.flags & kMfPopup))
            SetOwnerDrawLevel(info.subMenu, depth + 1);
    }
}

}  // namespace

void Menu_BeginPopup(MenuHandle menu)
{
    g_currentPopup = menu;
    Menu_SetOwnerDraw(menu);
}

MenuHandle Menu_GetCurrentPopup() { return g_currentPopup; }

void Menu_SetOwnerDraw(MenuHandle menu) { SetOwnerDrawLevel(menu, 0); }

std::u16string Menu_GetItemText(uint32_t command, MenuHandle menu)
{
    MenuItemInfo info;
    if (!Menu_GetItem(menu, command, false, info)) return {};
    return info.text;
}

bool Menu_MeasureItem(MenuMeasureRequest& request)
{
    if (request.ctlType != kOdtMenu || g_currentPopup == 0) return false;
    MenuItemInfo info;
    if (Menu_GetItem(g_currentPopup, request.itemId, false, info) && (info.flags & kMfSeparator)) {
        request.itemWidth = 2;
        request.itemHeight = 4;
        return true;
    }
    const std::u16string text = Menu_GetItemText(request.itemId, g_currentPopup);
    const CPointV size = Draw_MeasureTextFont(GIDX_GetFont(kMenuFontIndex), text.c_str(), true, 8);
    request.itemWidth = uint32_t(size.x + 2 * size.y + 28);
    request.itemHeight = uint32_t(size.y + 12);
    return true;
}

void MenuKeyHook_Install() { g_menuKeyHook = true; }

void MenuKeyHook_Remove() { g_menuKeyHook = false; }

bool MenuKeyHook_IsInstalled() { return g_menuKeyHook; }

bool MenuKeyHook_Proc(uint32_t virtualKey, bool keyDown)
{
    if (!g_menuKeyHook || !keyDown || virtualKey != kVkF11) return false;
    const WindowId main = Post_GetMainWindow();
    return main != 0 && Post_Message(main, kMsgMenuKeyF11, 0, 0);
}

}  // namespace velmor
