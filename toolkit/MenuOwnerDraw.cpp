/*
 * Gives popup menus their skinned look and relays the keys pressed while one is open.
 * Menu_BeginPopup records the menu and marks its whole tree as owner-drawn; measure requests are
 * then looked up in that recorded menu, while draw requests name their own. Measuring and drawing
 * share one font and one column formula, so a change to either has to be made in both. Separately,
 * MenuKeyHook_Proc offers each key to the registered procedures before it looks at the installed
 * flag.
 */
#include "toolkit/MenuOwnerDraw.h"

#include <utility>
#include <vector>

#include "platform/post/WindowPost.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobPromptSink.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

// Set by Menu_BeginPopup alone and not cleared when a menu closes, so it can name a menu that is
// no longer open.
MenuHandle g_currentPopup = 0;
bool g_menuKeyHook = false;

void SetOwnerDrawLevel(MenuHandle menu, int depth)
{
    // Menus cannot nest into themselves; the depth only bounds a damaged tree.
    if (depth > 64) return;
    const int32_t count = Menu_GetItemCount(menu);
    for (int32_t i = 0; i < count; ++i) {
        // Items are addressed by position here, which reaches separators and submenu items without
        // needing a command id for them.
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
    // A separator has a fixed size and must be caught before the text formula, which would give it
    // the height of a text row.
    if (Menu_GetItem(g_currentPopup, request.itemId, false, info) && (info.flags & kMfSeparator)) {
        request.itemWidth = 2;
        request.itemHeight = 4;
        return true;
    }
    const std::u16string text = Menu_GetItemText(request.itemId, g_currentPopup);
    const CPointV size = Draw_MeasureTextFont(GIDX_GetFont(kMenuFontIndex), text.c_str(), true, 8);
    // The width holds two square columns (icon and check mark) of text height plus 12, the text,
    // and 4 spare pixels. For a text of 100 by 16 that is 100 + 32 + 28 = 160, and the height is
    // 28; Menu_DrawItem then uses 28 + 28 for the columns and leaves 104 for the text.
    request.itemWidth = uint32_t(size.x + 2 * size.y + 28);
    request.itemHeight = uint32_t(size.y + 12);
    return true;
}

bool Menu_DrawItem(const MenuDrawRequest& request)
{
    if (request.ctlType != kOdtMenu || !request.dc) return false;
    CDrawDC& dc = *request.dc;
    const bool checked = (request.itemState & kOdsChecked) != 0;
    const bool greyed = (request.itemState & kOdsGrayed) != 0;
    // A greyed item is never shown highlighted, even when the request says it is selected.
    const bool highlighted = !greyed && (request.itemState & kOdsSelected) &&
                             (request.itemAction & (kOdaDrawEntire | kOdaSelect));
    const DrawColour textColour = highlighted ? GIDX_GetColour(kMenuColourHighText)
                                  : greyed    ? GIDX_GetColour(kMenuColourGreyed)
                                              : GIDX_GetColour(kMenuColourText);
    const std::u16string text = Menu_GetItemText(request.itemId, request.menu);
    const CFontHolder* font = GIDX_GetFont(kMenuFontIndex);
    const int32_t h = Draw_MeasureTextFont(font, text.c_str(), true, 8).y;
    const CRectV& r = request.rect;
    const int32_t column = h + 12;
    // A highlighted item's icon, mark and text move one pixel up and left, so they seem raised
    // from the gradient.
    const int32_t shift = highlighted ? -1 : 0;
    CRectV iconColumn(r.left, r.top, r.left + column, r.bottom);
    CRectV checkColumn(r.left + column, r.top, r.left + 2 * column, r.bottom);
    CRectV textArea(r.left + 2 * column, r.top, r.right, r.bottom);

    if (highlighted) {
        Draw_FrameRect(1, dc, r, GIDX_GetColour(kMenuColourFrame), false);
        CRectV inner = r;
        inner.Deflate(1, 1);
        Draw_GradientRect(inner, dc, inner, GIDX_GetColour(kMenuColourHighFrom), GIDX_GetColour(kMenuColourHighTo),
                          kGradientVertical);
        iconColumn.Offset(shift, shift);
        checkColumn.Offset(shift, shift);
        textArea.Offset(shift, shift);
    } else {
        // The whole rectangle is filled, which also wipes the frame and gradient left from when
        // the item was highlighted.
        Draw_FillRect(GIDX_GetColour(kMenuColourBack), dc, r);
    }

    // Nonzero item data takes precedence over the item id as the command to look up for icon and
    // prompt.
    const uint32_t command = request.itemData != 0 ? uint32_t(request.itemData) : request.itemId;
    int32_t icon = 0, prompt = 0;
    if (GIDX_LookupCommand(int32_t(command), icon, prompt)) {
        if (const GrobPromptSink* sink = Grob_GetPromptSink(); sink && sink->setMenuPrompt)
            sink->setMenuPrompt(highlighted ? prompt : 0);
        if (icon != 0) GIDX_DrawIcon(icon, iconColumn, CPointV(16, 16), dc, !greyed);
    }
    if (checked) {
        CRectV mark = checkColumn;
        mark.Deflate(4, 4);
        GIDX_DrawImage(mark, kMenuCheckImage, dc, 0, false, false);
    }

    MenuItemInfo info;
    // Separators leave here, after the background is painted but before any text is drawn.
    if (Menu_GetItem(request.menu, request.itemId, false, info) && (info.flags & kMfSeparator)) {
        CRectV line = r;
        Draw_Edge(dc, line, kEdgeEtched, kBorderBottom);
        return true;
    }
    CTextFormat format;
    format.colour = textColour;
    format.verticalCentre = true;
    format.prefix = true;
    format.expandTabs = true;
    format.tabLength = 8;
    Draw_TextFmt(format, font, dc, text.c_str(), textArea);
    return true;
}

void MenuKeyHook_Install() { g_menuKeyHook = true; }

void MenuKeyHook_Remove() { g_menuKeyHook = false; }

bool MenuKeyHook_IsInstalled() { return g_menuKeyHook; }

namespace {

std::vector<std::pair<MenuKeyProc, void*>>& MenuKeyProcs()
{
    // A local static is built on first use, so procedures can be added from any initialiser
    // without depending on its order.
    static std::vector<std::pair<MenuKeyProc, void*>> procs;
    return procs;
}

}  // namespace

void MenuKeyHook_AddProc(MenuKeyProc proc, void* user)
{
    if (proc) MenuKeyProcs().emplace_back(proc, user);
}

void MenuKeyHook_RemoveProc(MenuKeyProc proc, void* user)
{
    // Removes every equal pair, so a procedure added twice with the same user pointer is gone
    // after one call.
    std::erase(MenuKeyProcs(), std::make_pair(proc, user));
}

bool MenuKeyHook_Proc(uint32_t virtualKey, bool keyDown)
{
    // A copy: a procedure may post messages, never change the list, but stay safe.
    for (const auto& [proc, user] : std::vector<std::pair<MenuKeyProc, void*>>(MenuKeyProcs()))
        proc(user, virtualKey, keyDown);
    if (!g_menuKeyHook || !keyDown || virtualKey != kVkF11) return false;
    const WindowId main = Post_GetMainWindow();
    // Without a main window the key counts as not passed on, and the result is false.
    return main != 0 && Post_Message(main, kMsgMenuKeyF11, 0, 0);
}

}  // namespace velmor
