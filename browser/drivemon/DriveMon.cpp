#include "browser/drivemon/DriveMon.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <string>

#include "foundation/CritSection.h"
#include "foundation/DirEnum.h"
#include "platform/fs/Mounts.h"

namespace velmor {

namespace {

// Plain strings: notices still queued at exit outlive the program's string manager.
struct QueuedNotice {
    std::u16string path;
    int32_t code;
};

CCritSection g_noticeLock;
std::vector<QueuedNotice> g_notices;
DriveMonListener g_listener = nullptr;  // UI thread only

}  // namespace

void DriveMon_QueueFileEvent(const CStr& path, int32_t code)
{
    CCritLock lock(g_noticeLock);
    g_notices.push_back(QueuedNotice{std::u16string(path.GetString(), size_t(path.GetLength())), code});
}

void DriveMon_TakeFileEvents(std::vector<DriveMonFileEvent>& events)
{
    events.clear();
    std::vector<QueuedNotice> taken;
    {
        CCritLock lock(g_noticeLock);
        taken.swap(g_notices);
    }
    for (const QueuedNotice& notice : taken) events.push_back(DriveMonFileEvent{CStr(notice.path.c_str()), notice.code});
}

void DriveMon_OnVolumeChange(const CStr& mountPoint, bool arrival)
{
    DriveMon_QueueFileEvent(mountPoint, arrival ? kDriveMonVolumeArrived : kDriveMonVolumeRemoved);
}

void DriveMon_SetListener(DriveMonListener listener) { g_listener = listener; }

int32_t DriveMon_DispatchEvents()
{
    std::vector<DriveMonFileEvent> events;
    DriveMon_TakeFileEvents(events);
    if (g_listener)
        for (const DriveMonFileEvent& event : events) g_listener(event);
    return int32_t(events.size());
}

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

bool DriveMon_IsDiskSpaceLow(const CStr& path)
{
    constexpr uint64_t kLowBytes = 50000000;
    std::string local = path.ToUtf8();
    if (local.size() >= 2 && local[0] == '/' && local[1] == '/') local = Mount_ResolveShare(local);
    struct statvfs st;
    if (local.empty() || statvfs(local.c_str(), &st) != 0) return false;
    return uint64_t(st.f_bavail) * uint64_t(st.f_frsize) < kLowBytes;
}

}  // namespace velmor
