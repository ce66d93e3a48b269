#include "installer/InstallEvents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/folders/Folders.h"

namespace velmor {
namespace {

// A uid as the launchers write it: decimal digits only, in range.
bool ParseUid(const char* text, uid_t& uid)
{
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != 0 || text[0] < '0' || text[0] > '9') return false;
    if (value >= static_cast<unsigned long long>(static_cast<uid_t>(-1))) return false;
    uid = static_cast<uid_t>(value);
    return true;
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

InstallUser Install_GetUser()
{
    InstallUser user;
    user.uid = geteuid();
    if (user.uid != 0) return user;
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
        uid_t uid = 0;
        if (!ParseUid(std::getenv(name), uid)) continue;
        if (uid == 0) return user;
        user.uid = uid;
        user.onBehalf = true;
        return user;
    }
    return user;
}

std::string Install_RuntimeFolderFor(uid_t uid)
{
    // A moved home (tests, portable runs) holds every user's folders.
    if (const char* velmorHome = std::getenv("VELMOR_HOME"); velmorHome && *velmorHome) return Folder_Runtime();
    const std::string userRun = "/run/user/" + std::to_string(uid);
    if (IsDirectory(userRun)) return userRun + "/" + kProductFolder;
    return Folder_Get(FolderKind::Temp) + "/" + kProductFolder + "-" + std::to_string(uid);
}

std::unique_ptr<CAppInstallLaunchSync> Install_OpenLaunchSync()
{
    const InstallUser user = Install_GetUser();
    if (!user.onBehalf) return std::make_unique<CAppInstallLaunchSync>();
    return std::make_unique<CAppInstallLaunchSync>(Install_RuntimeFolderFor(user.uid), user.uid);
}

int32_t Install_SignalStart(CAppInstallLaunchSync& sync)
{
    // First, before any check: a waiting main program goes on even if the flow refuses.
    sync.m_evInstallerRunning.Set();
    return sync.m_evAppUpdate.IsOpen() && sync.m_evAppUpdate.Wait(0) ? 1 : 0;
}

}  // namespace velmor
