// The drive monitor's folder listings: the entries of a folder as path holders carrying
// the attributes the listing read. The document model's paste of a dropped folder reads
// folders through it; the parsing manager asks it whether the cache drive runs low. Jobs
// that write or remove files queue notices for it, drained on the UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/FilePath.h"
#include "foundation/Str.h"

namespace velmor {

// Fills the list with the folder's entries ("." and ".." left out), ordered by name
// ignoring case when sortByName is set. False, with the list empty, when the folder
// cannot be read.
bool DriveMon_ListFolder(std::vector<CFilePathPtr>& list, const CStr& folder, bool sortByName);

// Whether the volume holding the path has less than 50,000,000 bytes available to this
// user; false when its sizes cannot be read.
bool DriveMon_IsDiskSpaceLow(const CStr& path);

// File notice codes, those of directory-change notifications.
inline constexpr int32_t kDriveMonFileRemoved = 2;
inline constexpr int32_t kDriveMonFileModified = 3;

struct DriveMonFileEvent {
    CStr path;
    int32_t code = 0;
};

// Queues a notice for the path; callable from any thread.
void DriveMon_QueueFileEvent(const CStr& path, int32_t code);
// Moves the queued notices, oldest first, into the list (emptied first).
void DriveMon_TakeFileEvents(std::vector<DriveMonFileEvent>& events);

// Volume notices share the queue: the path is the mount point.
inline constexpr int32_t kDriveMonVolumeArrived = 0x8000;
inline constexpr int32_t kDriveMonVolumeRemoved = 0x8004;
// A mount point appeared (arrival) or went; queued like a file notice.
void DriveMon_OnVolumeChange(const CStr& mountPoint, bool arrival);
// Hears every dispatched notice on the UI thread (null removes it).
using DriveMonListener = void (*)(const DriveMonFileEvent& event);
void DriveMon_SetListener(DriveMonListener listener);
// UI thread: hands every queued notice, oldest first, to the listener; the number handed.
int32_t DriveMon_DispatchEvents();

}  // namespace velmor
