// CRecentFilesPane: the media files used most recently, each with the time of its last
// use; the media browser's recent-files tab shows them.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

struct RecentFileRecord {
    CStr path;
    int64_t time = 0;  // seconds since 1970, UTC
};

class CRecentFilesPane {
public:
    // Records a use of the file now: listed again with the new time when it is listed
    // already. Always 1. Any thread.
    static int32_t AddFile(const CStr& path);
    // The records in the order they were first added.
    static std::vector<RecentFileRecord> GetFiles();
    static void Clear();
};

}  // namespace velmor
