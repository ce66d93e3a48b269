/*
 * Keeps popup menus in one table that maps handles to their items. Menus refer to each other by
 * handle, downwards from an item to its submenu and upwards through the parent, so each step is a
 * fresh lookup that can find nothing. The calls that read or change an item share one search, by
 * position or by command. The template reader builds its menus through the same create, append and
 * destroy calls as other callers. The table has no lock.
 */
#include "platform/window/WinMenu.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace velmor {
namespace {

struct MenuData {
    std::vector<MenuItemInfo> items;
    // 0 while no menu holds this one.
    MenuHandle parent = 0;
};

struct MenuTable {
    std::unordered_map<MenuHandle, std::unique_ptr<MenuData>> menus;
    // Counts up and is never reused. Command ids in templates are 16-bit, so they stay below the
    // first handle and cannot be mistaken for a submenu's.
    MenuHandle next = 0x10000;
};

MenuTable& Table()
{
    static MenuTable table;
    return table;
}

MenuData* Find(MenuHandle menu)
{
    auto it = Table().menus.find(menu);
    return it == Table().menus.end() ? nullptr : it->second.get();
}

// A position counts in this menu alone; a command is searched depth first, and the first match in
// item order wins. The pointer leads into the items vector, so it must not be kept across an
// append to that menu or its destruction.
MenuItemInfo* FindItem(MenuHandle menu, uint32_t item, bool byPosition, int depth = 0)
{
    MenuData* data = Find(menu);
    if (!data || depth > 64) return nullptr;
    if (byPosition) return item < data->items.size() ? &data->items[item] : nullptr;
    for (MenuItemInfo& info : data->items) {
        if (!(info.flags & kMfPopup) && info.id == item) return &info;
        if (info.flags & kMfPopup) {
            // As the window system does, a submenu's handle is its item's command.
            if (info.subMenu == item) return &info;
            if (MenuItemInfo* inner = FindItem(info.subMenu, item, false, depth + 1)) return inner;
        }
    }
    return nullptr;
}

}  // namespace

MenuHandle Menu_CreatePopup()
{
    MenuTable& table = Table();
    const MenuHandle handle = table.next++;
    table.menus.emplace(handle, std::make_unique<MenuData>());
    return handle;
}

bool Menu_Destroy(MenuHandle menu)
{
    MenuData* data = Find(menu);
    if (!data) return false;
    // The submenu handles are copied first, because erasing the menu frees the items that hold
    // them.
    std::vector<MenuHandle> subs;
    for (const MenuItemInfo& info : data->items)
        if (info.flags & kMfPopup) subs.push_back(info.subMenu);
    Table().menus.erase(menu);
    for (MenuHandle sub : subs) Menu_Destroy(sub);
    return true;
}

bool Menu_IsMenu(MenuHandle menu) { return Find(menu) != nullptr; }

bool Menu_Append(MenuHandle menu, uint32_t flags, uintptr_t idOrSub, const char16_t* text)
{
    MenuData* data = Find(menu);
    if (!data) return false;
    MenuItemInfo info;
    // Bits that steer a call or a template, such as kMfByPosition and kMfEnd, are not stored.
    info.flags = flags & (kMfSeparator | kMfPopup | kMfOwnerDraw | kMfChecked | kMfGrayed | kMfDisabled);
    // A separator wins over kMfPopup, and its id and text are dropped.
    if (flags & kMfSeparator) {
        info.flags = kMfSeparator | (flags & kMfOwnerDraw);
    } else if (flags & kMfPopup) {
        MenuData* sub = Find(idOrSub);
        // A menu has one parent, and never holds itself or one of its holders.
        if (!sub || sub->parent != 0 || idOrSub == menu) return false;
        // A topmost menu has parent 0 and passes the check above, so the holders are climbed too:
        // with B inside A, appending A to B meets A as B's parent and is refused. Nothing has been
        // changed by then.
        for (MenuHandle up = data->parent; up != 0; up = Find(up) ? Find(up)->parent : 0)
            if (up == idOrSub) return false;
        sub->parent = menu;
        info.subMenu = idOrSub;
    } else {
        info.id = uint32_t(idOrSub);
    }
    if (text && !(flags & kMfSeparator)) info.text = text;
    data->items.push_back(std::move(info));
    return true;
}

int32_t Menu_GetItemCount(MenuHandle menu)
{
    MenuData* data = Find(menu);
    return data ? int32_t(data->items.size()) : -1;
}

bool Menu_GetItem(MenuHandle menu, uint32_t item, bool byPosition, MenuItemInfo& info)
{
    const MenuItemInfo* found = FindItem(menu, item, byPosition);
    if (!found) return false;
    info = *found;
    return true;
}

bool Menu_SetItemData(MenuHandle menu, uint32_t item, bool byPosition, uintptr_t data)
{
    MenuItemInfo* found = FindItem(menu, item, byPosition);
    if (!found) return false;
    found->data = data;
    return true;
}

bool Menu_SetItemFlags(MenuHandle menu, uint32_t item, bool byPosition, uint32_t bits, bool value)
{
    MenuItemInfo* found = FindItem(menu, item, byPosition);
    if (!found) return false;
    // The type bits are masked out, so a command cannot become a popup without a submenu.
    bits &= kMfOwnerDraw | kMfChecked | kMfGrayed | kMfDisabled;
    found->flags = value ? (found->flags | bits) : (found->flags & ~bits);
    return true;
}

int32_t Menu_CheckItem(MenuHandle menu, uint32_t id, bool checked)
{
    MenuItemInfo* found = FindItem(menu, id, false);
    if (!found) return -1;
    const int32_t before = int32_t(found->flags & kMfChecked);
    found->flags = checked ? (found->flags | kMfChecked) : (found->flags & ~kMfChecked);
    return before;
}

int32_t Menu_EnableItem(MenuHandle menu, uint32_t id, bool enabled)
{
    MenuItemInfo* found = FindItem(menu, id, false);
    if (!found) return -1;
    const int32_t before = int32_t(found->flags & (kMfGrayed | kMfDisabled));
    // Disabling leaves kMfGrayed alone: an item with kMfDisabled returns 2 and then holds 1.
    found->flags = enabled ? (found->flags & ~(kMfGrayed | kMfDisabled)) : ((found->flags & ~kMfDisabled) | kMfGrayed);
    return before;
}

namespace {

// Reads the items of one level; false when the bytes end early or nest too deep.
class CTemplateReader {
public:
    explicit CTemplateReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool Word(uint32_t& value)
    {
        // m_at never passes the size, so the subtraction cannot wrap. Words are little-endian:
        // bytes 10 00 give 0x0010, kMfPopup.
        if (m_bytes.size() - m_at < 2) return false;
        value = uint32_t(m_bytes[m_at] | m_bytes[m_at + 1] << 8);
        m_at += 2;
        return true;
    }
    bool Text(std::u16string& text)
    {
        for (uint32_t c = 0;;) {
            if (!Word(c)) return false;
            if (c == 0) return true;
            text.push_back(char16_t(c));
        }
    }
    bool Skip(size_t count)
    {
        if (m_bytes.size() - m_at < count) return false;
        m_at += count;
        return true;
    }
    bool Items(MenuHandle menu, int depth)
    {
        // Nesting deeper than any menu a person could use is damage, not a menu.
        if (depth > 32) return false;
        for (;;) {
            uint32_t flags = 0, id = 0;
            std::u16string text;
            if (!Word(flags)) return false;
            const uint32_t state = flags & (kMfGrayed | kMfDisabled | kMfChecked);
            if (flags & kMfPopup) {
                if (!Text(text)) return false;
                const MenuHandle sub = Menu_CreatePopup();
                // The submenu is read whole before it is attached. Until then the parent does not
                // own it, so a failure must destroy it here.
                if (!Items(sub, depth + 1) || !Menu_Append(menu, kMfPopup | state, sub, text.c_str())) {
                    Menu_Destroy(sub);
                    return false;
                }
            } else {
                if (!Word(id) || !Text(text)) return false;
                // kMfEnd is ignored in this test, so a blank item that ends its level is still a
                // separator.
                const bool separator = (flags & kMfSeparator) || ((flags & ~kMfEnd) == 0 && id == 0 && text.empty());
                if (!Menu_Append(menu, separator ? kMfSeparator : (kMfString | state), id, text.c_str())) return false;
            }
            // Tested after a popup's own items: flags 0x0090 reads the submenu first, then ends
            // this level.
            if (flags & kMfEnd) return true;
        }
    }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
};

}  // namespace

MenuHandle Menu_LoadTemplate(std::span<const uint8_t> bytes)
{
    CTemplateReader reader(bytes);
    uint32_t version = 0, extra = 0;
    // The extra size counts bytes between the header and the first item: with 4, items start at
    // offset 8.
    if (!reader.Word(version) || !reader.Word(extra) || version != 0 || !reader.Skip(extra)) return 0;
    const MenuHandle menu = Menu_CreatePopup();
    if (!reader.Items(menu, 0)) {
        Menu_Destroy(menu);
        return 0;
    }
    return menu;
}

}  // namespace velmor
