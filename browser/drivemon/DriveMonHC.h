// The folder-watch worker: every two seconds it compares each watched folder with what
// it knew and queues notices for media files and subfolders added (1), removed (2) and
// changed (3), and a removal for a watched folder that disappeared.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CritSection.h"
#include "foundation/FilePath.h"
#include "foundation/ThreadBase.h"
#include "platform/fs/fileio/FileIo.h"

namespace velmor {

class CDriveMonHC : public CThreadBase {
public:
    // The thread starts at the lowest priority unless startThread is false (tests step
    // Poll themselves).
    explicit CDriveMonHC(bool startThread);
    ~CDriveMonHC() override;

    void SetMonitoring(bool local, bool network);
    bool GetMonitorLocal();
    bool GetMonitorNetwork();

    // See DriveMon_WatchFolder and DriveMon_UnwatchFolder.
    bool Watch(const CFilePathPtr& folder, std::vector<CFilePathPtr>& entries, bool watchAlways);
    void Unwatch(const CFilePathPtr& folder);
    // The number of views watching the folder; 0 when it has no watch.
    int32_t GetUseCount(const CStr& folder);

    // One round over every watch.
    void Poll();

    // Whether a listed name enters the folder's entries: no dots or hidden names, and
    // files only of a readable media type.
    static bool PassesFilter(const CStr& name, bool folder);

protected:
    void Tick(ThreadTickCtx& ctx) override;

private:
    struct Entry {
        FileTime writeTime = 0;
        uint32_t attributes = 0;
        int32_t seen = 0;
    };
    // A new file counts once its size and time held still over two polls: the file may
    // still be being written.
    struct Pending {
        FileTime writeTime = 0;
        int64_t size = -1;
    };
    struct FolderWatch {
        CCritSection lock;  // held while the watch is scanned or read
        CStr path;
        int32_t useCount = 1;
        int32_t watchAlways = 0;
        int32_t network = 0;      // a "//server/share" folder, or one on a network mount
        int32_t everyPoll = 0;    // a mount root or a folder on a FAT or network drive
        FileTime folderTime = 0;  // 0 forces a rescan
        std::map<std::u16string, Entry> entries;
        std::map<std::u16string, Pending> pending;
    };

    std::shared_ptr<FolderWatch> Find(const CStr& path);
    // Scans the folder: false when it is gone.
    bool Rescan(FolderWatch& watch);
    static void List(FolderWatch& watch, bool initial);

    CCritSection m_listLock;
    int32_t m_monitorLocal = 1;
    int32_t m_monitorNetwork = 0;
    std::vector<std::shared_ptr<FolderWatch>> m_watches;
};

}  // namespace velmor
