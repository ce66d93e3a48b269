// The drive monitor: the drive list (volumes, the user's media folders, the program's
// media folder and the network shares the helper Drovik reports), the root watches that
// report media files created, deleted and renamed, the folder watches that views poll,
// and the notice queue that hands every change to the listeners on the UI thread. It
// also answers the free-space questions of the render, recording, parsing and upload code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/FilePath.h"
#include "foundation/Str.h"

namespace velmor {

class CBinArchive;

// Notice codes.
inline constexpr int32_t kDriveMonFileAdded = 1;
inline constexpr int32_t kDriveMonFileRemoved = 2;
inline constexpr int32_t kDriveMonFileModified = 3;
inline constexpr int32_t kDriveMonDriveAdded = 4;
inline constexpr int32_t kDriveMonDriveRemoved = 5;

struct CDriveMonNotice {
    CFilePathPtr item;
    int32_t code = 0;
};

// Implemented by the panes that show folders; called on the UI thread. A listener may
// remove itself, or another, from inside the call.
class CDriveMonListener {
public:
    virtual ~CDriveMonListener() = default;
    virtual void OnDriveMonEvent(const CDriveMonNotice& notice) = 0;
};

// What the explorer draws beside an entry.
enum class DriveMonIcon : int32_t { Disk, Removable, Network, Music, Pictures, Videos, Media };

// File-system kinds: 0 where folder times cannot be trusted (FAT and network shares:
// rescanned every poll), 1 where a folder's time follows its entries, 2 otherwise.
inline constexpr uint8_t kDriveMonFsFat = 0;
inline constexpr uint8_t kDriveMonFsNtfs = 1;
inline constexpr uint8_t kDriveMonFsOther = 2;
uint8_t DriveMon_FsKind(const std::string& fsType);

// One entry of the drive list.
struct CDriveMonDrive {
    CStr root;         // mount point, folder path, or "//server/share"
    CFilePathPtr item;
    CStr displayName;
    CStr extra;        // the provider of a network share
    DriveMonIcon icon = DriveMonIcon::Disk;
    int32_t special = 0;  // the user's folders and the program's media folder
    int32_t network = 0;  // a share: the root begins with "//"
    uint8_t fsKind = kDriveMonFsOther;
};

// ---- the module ----

// Creates the folder-watch worker, the root watcher and the network scanner, loads
// "DriveMon_3" and builds the drive list. Always 1.
int DriveMon_Init();
// Saves "DriveMon_3", ends the scanner, removes every drive (listeners hear code 5 for
// each), ends the worker and the root watcher. Always 1.
int DriveMon_Term();

// The two options, for the folder watches and the root watches alike.
void DriveMon_SetMonitoring(bool local, bool network);
void DriveMon_SetMonitorLocal(bool on);
void DriveMon_SetMonitorNetwork(bool on);
bool DriveMon_GetMonitorLocal();
bool DriveMon_GetMonitorNetwork();

// UI thread. Adding an added listener does nothing.
void DriveMon_AddListener(CDriveMonListener* listener);
void DriveMon_RemoveListener(CDriveMonListener* listener);

// The settings record "DriveMon_3" (what Init loads and Term saves).
int DriveMon_Serialize(CBinArchive& archive);

// ---- the drive list (UI thread) ----

// Adds the volumes mounted now (root first), then the music, pictures and videos
// folders and the program's media folder; volumes no longer mounted are removed.
void DriveMon_BuildDriveList();
// The main window's volume notice: the mount point is added or removed at the next
// one-second dispatch, when the mount table has caught up. Callable from any thread.
void DriveMon_UpdateDrives(const CStr& mountPoint, bool arrival);
// Adds a volume's mount point (special 0) or a folder (special 1); nothing when the
// root is listed already or cannot be read. True when an entry was added.
bool DriveMon_AddLocalEntry(const CStr& path, int32_t special);
// Adds a network share as the scanner reported it; nothing when it is listed already.
bool DriveMon_AddDrive(const CStr& remoteName, const CStr& displayName, const CStr& provider);
// Removes the entry of the root (share names ignore case); listeners hear code 5.
void DriveMon_RemoveDrive(const CStr& root);

// The entry of a root, or null (valid until the list next changes).
const CDriveMonDrive* DriveMon_FindDrive(const CStr& root);
std::vector<const CDriveMonDrive*> DriveMon_GetDrives();
// The root of the first entry of that display name (case ignored); empty for none.
CStr DriveMon_GetDriveRootByName(const CStr& displayName);

// ---- notices ----

// Queues a notice for the path; callable from any thread.
void DriveMon_QueueFileEvent(const CStr& path, int32_t code);

struct DriveMonFileEvent {
    CStr path;
    int32_t code = 0;
};
// Moves the queued notices, oldest first, into the list (emptied first).
void DriveMon_TakeFileEvents(std::vector<DriveMonFileEvent>& events);

// UI thread, every tick: hands every queued notice, oldest first, to every listener;
// with the one-second flag it then applies the volume notices and the shares the
// scanner found and lost. The number of notices handed.
int32_t DriveMon_DispatchEvents(bool oneSecond);

// ---- folders ----

// Watches a folder for the views that show it and fills the list with its media files
// and subfolders (hidden entries left out). A folder watched twice is released twice.
// False, with the list empty, when the path is not a readable folder.
bool DriveMon_WatchFolder(const CFilePathPtr& folder, std::vector<CFilePathPtr>& entries, bool watchAlways);
void DriveMon_UnwatchFolder(const CFilePathPtr& folder);
// Unwatches the folder and empties the holder.
void DriveMon_ReleaseFolder(CFilePathPtr& holder);
// Sets the holder to the folder, watches it and lists it, sorted by name ignoring case
// when asked. The caller releases the holder with DriveMon_ReleaseFolder.
bool DriveMon_ListFolder(std::vector<CFilePathPtr>& entries, CFilePathPtr& holder, const CStr& folder,
                         bool sortByName, bool watchAlways);

// ---- disk space ----

// The bytes available to this user on the volume holding the path ("//server/share"
// paths through their mount); 0 when it cannot be read.
uint64_t DriveMon_GetFreeSpace(const CStr& path);
// Whether that is below 50,000,000 bytes; false when it cannot be read.
bool DriveMon_IsDiskSpaceLow(const CStr& path);
// Replaces the volume's answer to both (tests: a drive that runs low); null restores it.
using DriveMonFreeSpaceQuery = uint64_t (*)(const CStr& path);
void DriveMon_SetFreeSpaceQuery(DriveMonFreeSpaceQuery query);

}  // namespace velmor
