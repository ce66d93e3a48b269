#include "installer/InstallFlow.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/AppVersion.h"
#include "foundation/Framework.h"
#include "foundation/Str.h"
#include "foundation/SysInfo.h"
#include "installer/InstallEvents.h"
#include "installer/InstallMaintenance.h"
#include "installer/InstallPackageWnd.h"
#include "installer/InstallProgressWnd.h"
#include "installer/InstallQueries.h"
#include "installer/InstallSkin.h"
#include "installer/InstallWaits.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/package/Package.h"

extern char** environ;

namespace velmor {
namespace {

std::mutex g_folderLock;
std::string g_controllerFolder;

void Box(WindowId owner, const char* caption, const CStr& text, uint32_t style)
{
    MessageBoxRequest request;
    request.owner = owner;
    request.caption = caption;
    request.text = text.ToUtf8();
    request.style = style;
    Dialogs_Host().MessageBox(request);
}

void Warn(WindowId owner, const char16_t* text) { Box(owner, kInstallAppName, CStr(text), kMbSystemModal | kMbIconWarning); }
void Inform(WindowId owner, const CStr& text) { Box(owner, kInstallAppName, text, kMbSystemModal | kMbIconInformation); }

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Root's and nobody else's to change: owned by root, writable by no group or other user,
// except a sticky folder, where nobody can move or replace root's entries.
bool RootOnly(const struct stat& st, bool stickyPasses)
{
    if (st.st_uid != 0) return false;
    if (!(st.st_mode & (S_IWGRP | S_IWOTH))) return true;
    return stickyPasses && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

// The package layer's user interface is process-wide: the flow's own sink goes before the
// flow returns.
class CUiReset {
public:
    CUiReset() : m_level(Pkg_SetInternalUI(kPkgUiFull, nullptr)) { Pkg_SetInternalUI(m_level, nullptr); }
    ~CUiReset() { Pkg_SetInternalUI(m_level, nullptr); }

private:
    int32_t m_level;
};

struct UserRecord {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string name, home;
};

bool ReadUser(uid_t uid, UserRecord& user)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    user.uid = uid;
    user.gid = entry.pw_gid;
    user.name = entry.pw_name ? entry.pw_name : "";
    user.home = entry.pw_dir ? entry.pw_dir : "";
    int count = 64;
    user.groups.resize(size_t(count));
    if (getgrouplist(user.name.c_str(), user.gid, user.groups.data(), &count) < 0) {
        user.groups.resize(size_t(count));
        if (getgrouplist(user.name.c_str(), user.gid, user.groups.data(), &count) < 0) return false;
    }
    user.groups.resize(size_t(count));
    return true;
}

}  // namespace

std::string Install_GetControllerFolder()
{
    {
        std::lock_guard<std::mutex> guard(g_folderLock);
        if (!g_controllerFolder.empty()) return g_controllerFolder;
    }
    char path[PATH_MAX + 1];
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return std::string();
    std::string exe(path, size_t(length));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
}

void Install_SetControllerFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(g_folderLock);
    g_controllerFolder = folder;
}

bool Install_HasRights()
{
    if (geteuid() == 0) return true;
    const PkgScope scope = Pkg_DefaultScope();
    namespace fs = std::filesystem;
    for (const fs::path& folder : {fs::path(scope.registryFolder), fs::path(scope.defaultTarget).parent_path(),
                                   fs::path(scope.applicationsFolder)}) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error || !IsFolder(folder.string()) || access(folder.c_str(), W_OK | X_OK) != 0) return false;
    }
    return true;
}

bool Install_IsBundleTrusted(const std::string& folder)
{
    if (geteuid() != 0) return true;
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return false;
    std::string path = resolved;
    // The folder itself may not be sticky and open: anyone could add a missing file.
    bool stickyPasses = false;
    for (;;) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !RootOnly(st, stickyPasses)) return false;
        if (path == "/") break;
        const size_t slash = path.rfind('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
        stickyPasses = true;
    }
    for (const char* name : {kInstallPackageName, kInstallRuntimeSetup, kInstallMediaSetup}) {
        struct stat st {};
        const std::string file = std::string(resolved) + "/" + name;
        if (lstat(file.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;  // reported when it is needed
            return false;
        }
        if (!S_ISREG(st.st_mode) || !RootOnly(st, false)) return false;
    }
    return true;
}

bool Install_LaunchAsUser(const std::string& program)
{
    const InstallUser user = Install_GetUser();
    UserRecord record;
    if (user.onBehalf && !ReadUser(user.uid, record)) return false;

    // Everything the child needs is made before the fork: after it only plain system calls.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (key == "PKEXEC_UID" || key.rfind("SUDO_", 0) == 0) continue;
        if (user.onBehalf && (key == "HOME" || key == "USER" || key == "LOGNAME" || key.rfind("XDG_", 0) == 0 ||
                              key == "MAIL"))
            continue;
        env.push_back(entry);
    }
    if (user.onBehalf) {
        env.push_back("HOME=" + record.home);
        env.push_back("USER=" + record.name);
        env.push_back("LOGNAME=" + record.name);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};
    const char* home = user.onBehalf && !record.home.empty() ? record.home.c_str() : nullptr;

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        close(report[0]);
        // Its own session: the program outlives the controller. No second fork here: in
        // a child of a threaded process only plain system calls are safe.
        setsid();
        int error = 0;
        if (user.onBehalf) {
            // Groups, then gid, then uid; and root must be out of reach afterwards.
            if (setgroups(record.groups.size(), record.groups.data()) != 0 || setgid(record.gid) != 0 ||
                setuid(record.uid) != 0 || getuid() != record.uid || geteuid() != record.uid ||
                getgid() != record.gid || getegid() != record.gid || setuid(0) == 0)
                error = EPERM;
            if (!error && home && chdir(home) != 0 && chdir("/") != 0) error = errno;
        }
        if (!error) {
            const int null = open("/dev/null", O_RDONLY);
            if (null >= 0 && null != 0) {
                dup2(null, 0);
                close(null);
            }
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != report[1]) close(fd);
            execve(argv[0], argv, envp.data());
            error = errno;
        }
        if (write(report[1], &error, sizeof error) < 0) {
        }
        _exit(127);
    }
    close(report[1]);
    // The pipe closes at the exec (nothing read) or carries why it failed.
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // Reaped in the background, so it never stays a zombie while the controller runs.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return got == 0;
}

CStr Install_PackageFault(const std::string& folder, uint32_t& version)
{
    CStr text;
    const CStr name(kInstallPackageName), where(folder.c_str());
    const std::string path = folder + "/" + kInstallPackageName;
    struct stat st {};
    if (folder.empty()) {
        text.Format(u"The installer cannot tell which folder it was started from, so the package \"%s\" cannot be "
                    u"found.",
                    name.GetString());
    } else if (stat(path.c_str(), &st) != 0) {
        text.Format(u"The package \"%s\" was not found in the installer's folder \"%s\". Start the installer from "
                    u"the folder that holds the package.",
                    name.GetString(), where.GetString());
    } else if (!Install_IsBundleTrusted(folder)) {
        text.Format(u"The package \"%s\" in \"%s\" is not used: run as root, the installer takes only a folder and "
                    u"files that belong to root and that nobody else can change.",
                    name.GetString(), where.GetString());
    } else if (!Install_GetPackageVersion(path, version)) {
        text.Format(u"The package \"%s\" in \"%s\" could not be read: it is damaged or is not a VelmorPC package.",
                    name.GetString(), where.GetString());
    }
    return text;
}

int32_t Install_Run(WindowId background, int32_t updateFlag, CInstallProgressWnd* status)
{
    if (status) status->Show(false);
    CUiReset uiReset;
    // The package layer reports to its window; without one it installs without a user
    // interface of its own.
    CInstallPackageWnd* packageUi = status ? status->GetPackageWindow() : nullptr;

    // 2, 3: the machine and the user's rights; both end without the failure box.
    if (!SysInfo_HasSse2()) {
        Box(0, "VelmorPC",
            CStr(u"Velmor will only run on a computer whose microprocessor supports the SSE2 instruction set, (At "
                 u"least a Pentium 4 or AMD K8-based CPU)."),
            kMbIconError);
        return 0;
    }
    if (!Install_HasRights()) {
        Warn(background, u"You must be logged on with administrator rights to run this installer package.");
        return 0;
    }

    // 4, 5: the installed product, and in update mode its folder and the program's exit.
    const std::string productCode = Install_FindInstalledProduct();
    const bool installedBefore = !productCode.empty();
    int32_t result = 1;
    std::string installedFolder;
    uint32_t packageVersion = 0;
    std::string controllerFolder, packagePath;
    if (updateFlag) {
        if (installedBefore) installedFolder = Install_FindInstalledApp(productCode);
        if (!installedFolder.empty() && !IsFolder(installedFolder)) installedFolder.clear();
        if (installedFolder.empty()) {
            Warn(background, u"Cannot perform update: Cannot find current app installation.");
            result = 0;
        } else {
            int32_t cancelled = 0;
            if (Install_WaitForAppExit(installedFolder, cancelled, status)) {
                Pkg_SetInternalUI(kPkgUiProgressOnly, packageUi);
            } else {
                if (!cancelled) Warn(background, u"Cannot perform update as the app is still running.");
                result = 0;
            }
        }
    }
    if (result == 0) goto failed;

    // 7: the package beside the controller. As root the bundle must be root's alone, so
    // nothing of it can change between this check and its use.
    controllerFolder = Install_GetControllerFolder();
    packagePath = controllerFolder + "/" + kInstallPackageName;
    if (const CStr fault = Install_PackageFault(controllerFolder, packageVersion); !fault.IsEmpty()) {
        Box(background, kInstallAppName, fault, kMbSystemModal | kMbIconError);
        result = 0;
        goto failed;
    }

    // 8: an installed version.
    if (installedBefore) {
        result = Install_CheckExistingVersion(productCode, packageVersion, updateFlag, background) ? 1 : 0;
        if (result == 0) goto failed;
    }

    // 9: the program's runtime libraries. A setup that ran but left them missing would
    // leave a program that cannot start, so the probe is asked again.
    if (!Install_HasRuntime(packagePath)) {
        const bool ran = Install_RunProcess(controllerFolder + "/" + kInstallRuntimeSetup, {"/q"},
                                            CStr(u"Please wait... Installing VC 9.0 runtimes. \r\n\r\n"), status);
        if (!ran || !Install_HasRuntime(packagePath)) {
            Inform(background, CStr(u"Failed to install the VC 9.0 runtimes"));
            result = 0;
            goto failed;
        }
    }

    // 10: the package; the folder goes as a property of its own, never parsed from text.
    {
        std::map<std::string, std::string> properties;
        if (updateFlag)
            properties["TARGETDIR"] = installedFolder;
        else
            Pkg_SetInternalUI(kPkgUiFull, packageUi);
        const uint32_t installed = Pkg_InstallProduct(Pkg_DefaultScope(), packagePath, properties);
        if (installed != kPkgSuccess) {
            result = 0;
            goto failed;
        }
    }
    // 11: the media libraries, asked again after their setup as the runtime's are.
    if (!Install_HasWmf11(packagePath)) {
        const bool ran = Install_RunProcess(controllerFolder + "/" + kInstallMediaSetup, {"/Q:A"},
                                            CStr(u"Please wait... Installing Windows Media Format library. \r\n\r\n"
                                                 u"Depending on your computer this may take quite a \r\nfew minutes "
                                                 u"to complete."),
                                            status);
        if (!ran || !Install_HasWmf11(packagePath)) {
            Inform(background, CStr(u"Failed to install the Windows Media Format library"));
            result = 0;
            goto failed;
        }
    }

    // 12: never below 9.0 here; kept for the warning's sake.
    if (GetDirectXVersion() < 0x900)
        Inform(background, CStr(u"Velmor is designed to operate with DirectX version 9.0 or later.\r\nIt seems that a "
                                u"earlier version of DirectX is presently installed on your computer.\r\nBefore "
                                u"running Velmor download the latest version of the DirectX runtime from the "
                                u"Microsoft website."));

    // 13: maintenance, then the end of a normal run.
    Install_PostInstallMaintenance(status);
    if (!updateFlag) {
        if (installedBefore) {
            CStr text;
            text.Format(u"Velmor has been successfully updated to version %s", FormatVersion(packageVersion).GetString());
            Inform(background, text);
        }
        return result;
    }

    // 15: the updated program, as the user who runs it, never elevated.
    {
        CStr launching;
        launching.Format(u"Launching Updated App (Version %s)", FormatVersion(packageVersion).GetString());
        Install_Wait(status, launching, 3000);
        if (Install_LaunchAsUser(installedFolder + "/" + kInstallMainProgram))
            Install_Wait(status, CStr(u"Monitoring App Launch"), 5000);
    }
    return result;

failed:
    Inform(background, CStr(u"Velmor did not install correctly."));
    return result;
}

}  // namespace velmor
