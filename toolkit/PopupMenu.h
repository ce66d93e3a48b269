// Owner of a popup menu that views build item by item for their context menus; every
// item carries its command id as item data, so a command can be found by position.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/window/WinMenu.h"
#include "platform/window/Window.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

class CGrob;

class CPopupMenu {
public:
    CPopupMenu() = default;
    ~CPopupMenu();
    CPopupMenu(const CPopupMenu&) = delete;
    CPopupMenu& operator=(const CPopupMenu&) = delete;

    // A negative id adds nothing and returns false.
    bool AppendItem(int32_t command, const char16_t* text);
    // Only after an item that is not a separator; true also when nothing was added.
    bool AppendSeparator();
    // The returned holder does not own the submenu: the parent menu does. Null on failure.
    std::unique_ptr<CPopupMenu> AppendSubMenu(uintptr_t itemData, const char16_t* title);
    bool IsSeparator(uint32_t item, bool byPosition) const;
    int32_t GetItemCount() const;
    void CheckItem(int32_t command, bool checked);
    void EnableItem(int32_t command, bool enabled);

    // Opens the menu at the point (screen coordinates) over the owner, right button
    // allowed, and returns the chosen command; 0 when nothing was chosen.
    int32_t Track(const CPointV& point, WindowId owner);
    // The same over the grob's window, for a grob that acts on the choice: 0 also when
    // the grob was destroyed while the menu was open (its window's tab closed), when the
    // caller must touch nothing of it.
    int32_t TrackFor(CGrob* grob, const CPointV& point);
    // Builds the menu from the MENU resource of the program's resource library, in place
    // of the one held. False when there is no such resource or its bytes are damaged.
    bool Load(uint32_t resourceId);

    // Takes a menu without owning it.
    void Attach(MenuHandle menu);
    MenuHandle Detach();
    MenuHandle GetHandle() const { return m_menu; }

private:
    void EnsureMenu();

    MenuHandle m_menu = 0;
    int32_t m_attached = 0;
};

}  // namespace velmor
