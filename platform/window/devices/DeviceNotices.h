// The source of device notices: when the set of sound devices or cameras changes, a mount point
// appears or goes, or the disc in a CD drive changes, the program's main window gets
// kMsgDeviceChange as the system broadcasts it (DeviceNotice.h). Each watch runs on a
// thread of its own.
#pragma once

#include <string>
#include <vector>

#include "platform/post/WindowPost.h"
#include "platform/window/DeviceNotice.h"

namespace velmor {

// Starts both watches; false when neither could be started. Notices go to the window
// of Post_GetMainWindow at the time they happen.
bool DeviceNotices_Start();
void DeviceNotices_Stop();
// Windows besides the main window that hear when device nodes come or go (the
// recording dialog's device lists).
void DeviceNotices_AddListener(WindowId window);
void DeviceNotices_RemoveListener(WindowId window);

struct MountChange {
    std::string mountPoint;
    bool arrival;
};
// The mount points that appeared in after (arrivals) and went from before, in that
// order, each list in the order of its table.
std::vector<MountChange> DeviceNotices_Diff(const std::vector<std::string>& before,
                                            const std::vector<std::string>& after);
class CCdDrive;
// Posts a volume arrival (a readable disc) or removal when the drive's medium changed
// since it was last asked; true when it posted.
bool DeviceNotices_CheckDisc(CCdDrive& drive);

// The record of a mount point, kept for the whole run so that a queued notice can
// point at it.
const DevVolumeRecord* DeviceNotices_Record(const std::string& mountPoint);

}  // namespace velmor
