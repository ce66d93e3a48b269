/*
 * Keeps one process-wide list of used paths with their last use times; a mutex guards it, and
 * readers get a copy rather than a reference into it.
 */
#include "browser/drivemon/RecentFilesPane.h"

#include <mutex>

#include "foundation/TimeValues.h"

namespace velmor {

namespace {

std::mutex g_lock;
std::vector<RecentFileRecord>& Records()
{
    static std::vector<RecentFileRecord> records;
    return records;
}

}  // namespace

int32_t CRecentFilesPane::AddFile(const CStr& path)
{
    int64_t now = 0;
    Time64_Now(now);
    std::lock_guard<std::mutex> hold(g_lock);
    for (RecentFileRecord& record : Records()) {
        // Paths on this system are told apart by case.
        if (record.path == path) {
            // Only the time changes: the record keeps its place, so the list is not sorted by last
            // use.
            record.time = now;
            return 1;
        }
    }
    Records().push_back({path, now});
    return 1;
}

std::vector<RecentFileRecord> CRecentFilesPane::GetFiles()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return Records();
}

void CRecentFilesPane::Clear()
{
    std::lock_guard<std::mutex> hold(g_lock);
    Records().clear();
}

}  // namespace velmor
