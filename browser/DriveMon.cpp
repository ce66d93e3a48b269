/*
 * Lists the entries of one folder and tests the free space under a path; the two functions share
 * no state.
 */
#include "browser/DriveMon.h"

#include <sys/statvfs.h>

#include <algorithm>

#include "foundation/DirEnum.h"
#include "platform/fs/Mounts.h"

namespace velmor {

bool DriveMon_ListFolder(std::vector<CFilePathPtr>& list, const CStr& folder, bool sortByName)
{
    // Emptied before the folder is opened, so a failure leaves no entries of an earlier call.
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

bool DriveMon_IsDiskSpaceLow(const CStr& path)
{
    constexpr uint64_t kLowBytes = 50000000;
    std::string local = path.ToUtf8();
    if (local.size() >= 2 && local[0] == '/' && local[1] == '/') local = Mount_ResolveShare(local);
    struct statvfs st;
    // A share that resolves to nothing, or a failing statvfs, counts as not low.
    if (local.empty() || statvfs(local.c_str(), &st) != 0) return false;
    // Counts the blocks open to ordinary users: 12000 blocks of 4096 bytes make 49152000, which is
    // below the limit and so low.
    return uint64_t(st.f_bavail) * uint64_t(st.f_frsize) < kLowBytes;
}

}  // namespace velmor
