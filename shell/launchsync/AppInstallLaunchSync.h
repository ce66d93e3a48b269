// The two events of the update hand-over between the program and the install
// controller. Both are manual reset and start not signalled; one that a living process
// already holds is opened with its state.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/instance/NamedEvent.h"

namespace velmor {

inline constexpr const char* kEvAppUpdateName = "VelmorPC::CAppInstallLaunchSync::m_evAppUpdate";
inline constexpr const char* kEvInstallerRunningName = "VelmorPC::CAppInstallLaunchSync::m_evInstallerRunning";

class CAppInstallLaunchSync {
public:
    // In this user's runtime folder.
    CAppInstallLaunchSync();
    // In another user's runtime folder (the controller run as root for that user).
    CAppInstallLaunchSync(const std::string& folder, uid_t uid);
    ~CAppInstallLaunchSync();
    CAppInstallLaunchSync(const CAppInstallLaunchSync&) = delete;
    CAppInstallLaunchSync& operator=(const CAppInstallLaunchSync&) = delete;

    PlatNamedEvent m_evAppUpdate;
    PlatNamedEvent m_evInstallerRunning;
};

}  // namespace velmor
