/*
 * Creates or opens the two named events on construction, either in the default place or in a given
 * folder for a given user id, and closes them in reverse order on destruction.
 */
#include "shell/launchsync/AppInstallLaunchSync.h"

namespace velmor {

CAppInstallLaunchSync::CAppInstallLaunchSync()
{
    m_evAppUpdate.CreateOrOpen(kEvAppUpdateName);
    m_evInstallerRunning.CreateOrOpen(kEvInstallerRunningName);
}

CAppInstallLaunchSync::CAppInstallLaunchSync(const std::string& folder, uid_t uid)
{
    m_evAppUpdate.CreateOrOpenIn(folder, uid, kEvAppUpdateName);
    m_evInstallerRunning.CreateOrOpenIn(folder, uid, kEvInstallerRunningName);
}

CAppInstallLaunchSync::~CAppInstallLaunchSync()
{
    m_evInstallerRunning.Close();
    m_evAppUpdate.Close();
}

}  // namespace velmor
