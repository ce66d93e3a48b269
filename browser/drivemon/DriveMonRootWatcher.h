// The root watcher: media files created, deleted and renamed at the roots of the drives
// (each mount root alone) and anywhere below the user's media folders (recursively, new
// subfolders joining), reported through one inotify descriptor that a once-a-second
// task drains without blocking.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/CritSection.h"
#include "foundation/Str.h"

namespace velmor {

// The changes the filter judges.
enum class DriveMonAction : int32_t { Added = 1, Removed = 2, Modified = 3, RenamedOld = 4, RenamedNew = 5 };

// The most folders the recursive watches take together.
inline constexpr size_t kDriveMonMaxTreeFolders = 8192;

class CDriveMonRootWatcher {
public:
    // Registers the task with the periodic maintenance unless registerTask is false
    // (tests call Task themselves).
    explicit CDriveMonRootWatcher(bool registerTask);
    ~CDriveMonRootWatcher();
    CDriveMonRootWatcher(const CDriveMonRootWatcher&) = delete;
    CDriveMonRootWatcher& operator=(const CDriveMonRootWatcher&) = delete;

    void SetMonitoring(bool local, bool network);
    bool GetMonitorLocal();
    bool GetMonitorNetwork();

    // Watches a root; nothing when it is watched already. A root that cannot be watched
    // keeps its record and never reports. The local path is where the root is read (a
    // share's mount point); notices name the root's own path.
    void Start(const CStr& root, const std::string& localPath, bool network, bool recursive);
    void Remove(const CStr& root);
    bool IsWatched(const CStr& root);
    // The folders watched under a root (1 for a root alone; 0 when it could not be).
    size_t GetFolderCount(const CStr& root);

    // Drains every waiting change through the filter into the notice queue.
    void Task();

    // The notice code of one change (0: nothing), as the filter judges it.
    int32_t FilterChange(bool network, DriveMonAction action, const CStr& path, bool folder);

private:
    struct Root {
        CStr root;
        std::string local;
        bool network = false;
        bool recursive = false;
        size_t folders = 0;
    };
    struct Wd {
        int root;           // key in m_roots
        std::string local;  // the watched folder
    };

    Root* FindRoot(const CStr& root, int* key);
    void AddTree(int rootKey, const std::string& folder);
    bool AddFolder(int rootKey, const std::string& folder);
    size_t TreeFolders() const;
    CStr NoticePath(const Root& root, const std::string& local) const;

    CCritSection m_lock;
    int32_t m_monitorLocal = 1;
    int32_t m_monitorNetwork = 0;
    bool m_registered = false;
    int m_fd = -1;
    bool m_capLogged = false;
    std::map<int, Root> m_roots;
    int m_nextRoot = 1;
    std::map<int, Wd> m_wds;  // by watch descriptor
};

}  // namespace velmor
