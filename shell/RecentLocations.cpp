/*
 * Edits a list of paths by copying it into a vector, changing the copy and writing everything
 * back. RecentLocations_ShowMenu joins the steps: it builds the menu, tracks it and passes the
 * command to RecentLocations_Take. Commands are positions plus one, which leaves 0 for the "Empty"
 * item.
 */
#include "shell/RecentLocations.h"

#include <vector>

#include "foundation/CommonDialogs.h"
#include "foundation/FilePath.h"
#include "foundation/FileSys.h"
#include "platform/window/Window.h"
#include "shell/idstrarray/IdStrArray.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

std::vector<CStr> Entries(const CIdStrArray& list)
{
    std::vector<CStr> entries;
    for (int32_t i = 0; i < list.GetCount(); ++i) entries.push_back(list.GetAt(i));
    return entries;
}

void Refill(CIdStrArray& list, const std::vector<CStr>& entries)
{
    list.Destroy();
    for (const CStr& entry : entries) list.Add(entry);
}

}  // namespace

bool RecentLocations_Add(const CStr& path, CIdStrArray& list)
{
    CStr trimmed = path;
    trimmed.Trim();
    if (trimmed.IsEmpty()) return false;
    // A path that does not exist yet is accepted too, provided a file could be created there.
    if (!CFilePathPtr::Exists(CFilePathPtr(trimmed)) && !File_CanCreate(trimmed)) return false;
    std::vector<CStr> entries = Entries(list);
    // Paths name files exactly: another letter case is another file.
    std::erase_if(entries, [&](const CStr& entry) { return entry == trimmed; });
    entries.insert(entries.begin(), trimmed);
    // The list's id serves as its capacity. With capacity 3 and A, B, C stored, adding B gives B,
    // A, C, while adding D gives D, A, B and drops C. A negative id counts as 0.
    const size_t capacity = size_t(std::max(list.GetId(), 0));
    if (entries.size() > capacity) entries.resize(capacity);
    Refill(list, entries);
    return true;
}

void RecentLocations_BuildMenu(const CIdStrArray& list, CPopupMenu& menu)
{
    if (list.GetCount() == 0) {
        menu.AppendItem(0, u"Empty");
        return;
    }
    for (int32_t i = 0; i < list.GetCount(); ++i)
        menu.AppendItem(i + 1, CFilePathPtr(list.GetAt(i)).GetShortText().GetString());
}

CStr RecentLocations_Take(CIdStrArray& list, int32_t command, WindowId owner)
{
    // Command 0 ends here, so entries[command - 1] below stays in range.
    if (command < 1 || command > list.GetCount()) return CStr();
    std::vector<CStr> entries = Entries(list);
    CStr path = entries[size_t(command - 1)];
    entries.erase(entries.begin() + (command - 1));
    // The entry is removed before the check, so a location that has vanished is not offered again.
    Refill(list, entries);
    if (!CFilePathPtr::Exists(CFilePathPtr(path))) {
        CStr text;
        text.Format(u"The location \r\n\r\n %s \r\n\r\n no longer exists.", path.GetString());
        AppMessageBox(owner, text, kMbOk | kMbIconWarning);
        return CStr();
    }
    return path;
}

CStr RecentLocations_ShowMenu(CIdStrArray& list, WindowId window, const CPointV& point)
{
    CPopupMenu menu;
    RecentLocations_BuildMenu(list, menu);
    WinPoint screen{point.x, point.y};
    // Without a window the point is used as screen coordinates unchanged.
    if (window) Win_ClientToScreen(window, screen);
    const int32_t command = menu.Track(CPointV(screen.x, screen.y), window);
    return RecentLocations_Take(list, command, window);
}

}  // namespace velmor
