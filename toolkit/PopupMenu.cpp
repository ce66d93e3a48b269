/*
 * Builds a popup menu through the system-style menu calls and hands it to Menu_Track to be shown.
 * The menu handle is made on the first append, or comes from Load or Attach, and all later calls
 * work on that one handle. A flag beside it records whether the handle is borrowed, and it decides
 * whether the destructor, Load and Attach destroy the menu they let go.
 */
#include "toolkit/PopupMenu.h"

#include "foundation/Framework.h"
#include "platform/resources/ResModule.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobHost.h"
#include "toolkit/MenuTracker.h"

namespace velmor {

CPopupMenu::~CPopupMenu()
{
    if (m_menu != 0 && !m_attached) Menu_Destroy(m_menu);
}

void CPopupMenu::EnsureMenu()
{
    if (m_menu == 0) {
        m_menu = Menu_CreatePopup();
        m_attached = 0;
    }
}

bool CPopupMenu::AppendItem(int32_t command, const char16_t* text)
{
    if (command < 0) return false;
    EnsureMenu();
    const bool added = Menu_Append(m_menu, kMfString, uintptr_t(command), text);
    // Set by position because the new item is the last one: with three items it is position 2.
    if (added) Menu_SetItemData(m_menu, uint32_t(GetItemCount() - 1), true, uintptr_t(command));
    return added;
}

bool CPopupMenu::AppendSeparator()
{
    EnsureMenu();
    const int32_t count = GetItemCount();
    // A leading or doubled separator is skipped and still counts as success.
    if (count <= 0 || IsSeparator(uint32_t(count - 1), true)) return true;
    return Menu_Append(m_menu, kMfSeparator, 0, nullptr);
}

std::unique_ptr<CPopupMenu> CPopupMenu::AppendSubMenu(uintptr_t itemData, const char16_t* title)
{
    EnsureMenu();
    const MenuHandle sub = Menu_CreatePopup();
    // The submenu's handle travels in the id argument. Until the append succeeds no menu holds it,
    // so a failure must destroy it here.
    if (!Menu_Append(m_menu, kMfPopup, sub, title)) {
        Menu_Destroy(sub);
        return nullptr;
    }
    Menu_SetItemData(m_menu, uint32_t(GetItemCount() - 1), true, itemData);
    auto holder = std::make_unique<CPopupMenu>();
    // Attached means borrowed, so the holder may be destroyed before or after the parent.
    holder->Attach(sub);
    return holder;
}

bool CPopupMenu::IsSeparator(uint32_t item, bool byPosition) const
{
    MenuItemInfo info;
    return Menu_GetItem(m_menu, item, byPosition, info) && (info.flags & kMfSeparator) != 0;
}

int32_t CPopupMenu::GetItemCount() const
{
    const int32_t count = Menu_GetItemCount(m_menu);
    return count < 0 ? 0 : count;
}

void CPopupMenu::CheckItem(int32_t command, bool checked) { Menu_CheckItem(m_menu, uint32_t(command), checked); }

void CPopupMenu::EnableItem(int32_t command, bool enabled) { Menu_EnableItem(m_menu, uint32_t(command), enabled); }

int32_t CPopupMenu::Track(const CPointV& point, WindowId owner)
{
    if (m_menu == 0) return 0;
    return int32_t(Menu_Track(m_menu, kTpmReturnCmd | kTpmRightButton, point.x, point.y, owner));
}

int32_t CPopupMenu::TrackFor(CGrob* grob, const CPointV& point)
{
    CGrobHostWindow* window = grob ? grob->GetWindow() : nullptr;
    if (!window) return 0;
    // The watch must exist before tracking starts, because the menu's nested message loop can
    // destroy the grob.
    const CGrobWatch watch(grob);
    const int32_t command = Track(point, window->GetWindowId());
    return watch.IsGone() ? 0 : command;
}

bool CPopupMenu::Load(uint32_t resourceId)
{
    // Loaded before the old menu is let go, so a failed load leaves the current one in place.
    const MenuHandle loaded = Menu_LoadTemplate(Res_Find(Framework_GetResModule(), kResMenu, resourceId));
    if (loaded == 0) return false;
    if (m_menu != 0 && !m_attached) Menu_Destroy(m_menu);
    m_menu = loaded;
    m_attached = 0;
    return true;
}

void CPopupMenu::Attach(MenuHandle menu)
{
    if (m_menu != 0 && !m_attached && m_menu != menu) Menu_Destroy(m_menu);
    m_menu = menu;
    m_attached = 1;
}

MenuHandle CPopupMenu::Detach()
{
    // The flag is not handed over: a caller that needs to know whether the menu was borrowed must
    // remember it.
    const MenuHandle menu = m_menu;
    m_menu = 0;
    m_attached = 0;
    return menu;
}

}  // namespace velmor
