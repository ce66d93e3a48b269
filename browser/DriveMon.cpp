#include "browser/DriveMon.h"

#include <algorithm>

#include "foundation/DirEnum.h"

namespace velmor {

bool DriveMon_ListFolder(std::vector<CFilePathPtr>& list, const CStr& folder, bool sortByName)
{
    list.clear();
    CFileDirEnum entries(folder);
    if (!entries.Open(CStr(u"*"))) return false;
    while (entries.Next()) {
        if (entries.IsDots()) continue;
        list.push_back(CFilePathPtr(entries.GetFullPath(), entries.GetAttributes()));
    }
    if (sortByName) {
        // Names that differ only in case keep one order on every file system.
        std::sort(list.begin(), list.end(), [](const CFilePathPtr& a, const CFilePathPtr& b) {
            const CStr nameA = a.GetLastName();
            const CStr nameB = b.GetLastName();
            const int order = nameA.CompareNoCase(nameB);
            return order != 0 ? order < 0 : nameA.Compare(nameB) < 0;
        });
    }
    return true;
}

}  // namespace velmor
