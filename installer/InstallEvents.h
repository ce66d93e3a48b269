// The controller's side of the update hand-over: the user it works for (the invoking user
// when run as root through pkexec or sudo) and that user's two named events.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "shell/launchsync/AppInstallLaunchSync.h"

namespace velmor {

struct InstallUser {
    uid_t uid = 0;
    bool onBehalf = false;  // root working for another user
};

// Root with a valid PKEXEC_UID (first) or SUDO_UID of another user: that user; else the
// process's own user.
InstallUser Install_GetUser();
// Where that user's main program keeps its events when run without our environment: the
// runtime folder under /run/user/<uid> when there is one, else the temporary folder's.
std::string Install_RuntimeFolderFor(uid_t uid);

// Opens the user's events: this user's own, or, on behalf of another user, that user's
// (only in a real 0700 folder of that user; else both handles stay empty). Never root's
// own for another user, where the waiting program would see nothing.
std::unique_ptr<CAppInstallLaunchSync> Install_OpenLaunchSync();

// Sets m_evInstallerRunning and reads m_evAppUpdate without waiting: 1 in update mode.
int32_t Install_SignalStart(CAppInstallLaunchSync& sync);

}  // namespace velmor
