/*
 * Holds the install flow back until a process ends, a time has passed or a folder's programs are
 * no longer in use. The three waits share one shape: Begin shows the status window, a loop
 * alternates Install_Pause with a check, and End hides the window again. The folder check first
 * collects the device and inode of the candidate files, then tries to open the executables for
 * writing, and last searches the memory maps of other processes. A null status window is accepted
 * throughout and means that no abort can be seen.
 */
#include "installer/InstallWaits.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "foundation/SysTimer.h"
#include "installer/InstallProgressWnd.h"
#include "platform/process/Launch.h"

namespace velmor {
namespace {

using FileKey = std::pair<dev_t, ino_t>;

// "libx.so.6.1" passes: the rest ".6.1" loses ".6", then ".1", and ends empty. "a.sock" fails
// because "ck" does not start with a dot, and "x.so.conf" because no digit follows the dot.
bool IsSharedLibraryName(std::string_view name)
{
    const size_t at = name.find(".so");
    if (at == std::string_view::npos || at == 0) return false;
    std::string_view rest = name.substr(at + 3);
    // ".so" alone or followed by ".N" version parts.
    while (!rest.empty()) {
        if (rest[0] != '.' || rest.size() < 2) return false;
        size_t digits = 1;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
        if (digits == 1) return false;
        rest = rest.substr(digits);
    }
    return true;
}

// The programs and libraries of the folder (not its sub-folders; links not followed).
std::set<FileKey> Candidates(const std::string& folder, int& dirFd)
{
    std::set<FileKey> keys;
    // The descriptor goes back to the caller, who closes it even when the set is empty. Every
    // later stat and open is relative to it, so they stay in the same folder if its path is
    // renamed meanwhile.
    dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return keys;
    // closedir also closes the descriptor it was given, so the listing works on a duplicate and
    // dirFd survives.
    const int listFd = dup(dirFd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        return keys;
    }
    while (dirent* entry = readdir(dir)) {
        struct stat st {};
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if ((st.st_mode & 0111) || IsSharedLibraryName(entry->d_name)) keys.insert({st.st_dev, st.st_ino});
    }
    closedir(dir);
    return keys;
}

// Running: the kernel refuses writers of an executing file.
bool AnyRunning(int dirFd)
{
    const int listFd = dup(dirFd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        return false;
    }
    rewinddir(dir);  // the duplicate shares the offset an earlier listing left at the end
    bool running = false;
    while (dirent* entry = readdir(dir)) {
        struct stat st {};
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!(st.st_mode & 0111)) continue;
        // Opened without O_TRUNC, so the probe leaves the content alone. O_NONBLOCK keeps it from
        // hanging if the name has become a FIFO since the stat.
        const int fd = openat(dirFd, entry->d_name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) close(fd);
        else if (errno == ETXTBSY) {
            running = true;
            break;
        }
    }
    closedir(dir);
    return running;
}

// Mapped by any process we may look at.
bool AnyMapped(const std::set<FileKey>& keys)
{
    // Needed besides AnyRunning because a library that is only mapped does not make a write open
    // fail with ETXTBSY.
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool mapped = false;
    char line[4096];
    while (!mapped) {
        dirent* entry = readdir(proc);
        if (!entry) break;
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        const std::string maps = std::string("/proc/") + entry->d_name + "/maps";
        FILE* file = std::fopen(maps.c_str(), "re");
        // A process that has ended since the listing, or whose maps may not be read, is passed
        // over.
        if (!file) continue;
        while (!mapped && std::fgets(line, sizeof line, file)) {
            unsigned major = 0, minor = 0;
            unsigned long long inode = 0;
            // address perms offset dev inode path
            if (std::sscanf(line, "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) != 3 || inode == 0) continue;
            // The device numbers in maps are hexadecimal; joined by makedev they compare with the
            // st_dev collected by Candidates. Inode 0, skipped above, marks memory without a file.
            mapped = keys.count({makedev(major, minor), static_cast<ino_t>(inode)}) != 0;
        }
        std::fclose(file);
    }
    closedir(proc);
    return mapped;
}

void Begin(CInstallProgressWnd* status, const CStr& text, const char16_t* button)
{
    if (!status) return;
    status->Show(true);
    status->SetStatusText(text);
    status->SetButtonText(CStr(button));
}

void End(CInstallProgressWnd* status)
{
    if (status) status->Show(false);
}

bool Aborted(const CInstallProgressWnd* status) { return status && status->IsAborted() != 0; }

}  // namespace

// Waits on the shared clock, with real time as a second way out except in test mode, where only
// the stepped clock ends the pause.
void Install_Pause()
{
    const double target = SysTimer_GetSeconds() + kInstallStepMs / 1000.0;
    const auto realStart = std::chrono::steady_clock::now();
    for (;;) {
        const double now = SysTimer_GetSeconds();
        // The small tolerance lets a clock stepped by exactly 0.05 s reach the target despite
        // floating-point rounding.
        if (now >= target - 1e-9) return;
        if (SysTimer_IsTestMode()) {
            // A test steps the clock: look often.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        // The clock follows real time; without its thread the real time still ends the pause.
        if (std::chrono::steady_clock::now() - realStart >= std::chrono::milliseconds(kInstallStepMs)) return;
        const auto left = std::chrono::microseconds(static_cast<int64_t>((target - now) * 1e6));
        // Sleeps in slices of 1 to 10 ms, so the clock is looked at again several times: with 50
        // ms left it sleeps 10 ms, with 0.2 ms left it sleeps 1 ms.
        std::this_thread::sleep_for(std::clamp(left, std::chrono::microseconds(1000), std::chrono::microseconds(10000)));
    }
}

bool Install_RunProcess(const std::string& program, const std::vector<std::string>& args, const CStr& statusText,
                        CInstallProgressWnd* status)
{
    const int pid = Process_Start(program, args);
    if (pid < 0) return false;
    Begin(status, statusText, u"Cancel Install");
    bool ended = false;
    for (;;) {
        int exitCode = 0;
        const int polled = Process_Poll(pid, exitCode);
        // 0 means still running and 1 means ended; any other answer also stops the loop but
        // returns false.
        if (polled != 0) {
            ended = polled == 1;
            break;
        }
        Install_Pause();
    }
    End(status);
    return ended;
}

bool Install_Wait(CInstallProgressWnd* status, const CStr& statusText, int32_t ms)
{
    Begin(status, statusText, u"Cancel");
    // Whole steps only: 120 ms gives 2 steps, or 100 ms, and anything under 50 ms returns false
    // without a pause.
    const int32_t steps = ms / kInstallStepMs;
    bool aborted = false;
    for (int32_t i = 0; i < steps && !aborted; ++i) {
        Install_Pause();
        aborted = Aborted(status);
    }
    End(status);
    return aborted;
}

bool Install_FolderInUse(const std::string& folder)
{
    int dirFd = -1;
    const std::set<FileKey> keys = Candidates(folder, dirFd);
    bool inUse = false;
    // With no candidate files the scans are skipped. AnyRunning goes first because a hit there
    // saves the walk through /proc.
    if (dirFd >= 0 && !keys.empty()) inUse = AnyRunning(dirFd) || AnyMapped(keys);
    if (dirFd >= 0) close(dirFd);
    return inUse;
}

// Each pass pauses before it looks, so even a free folder costs one step. 6000 passes of 50 ms
// make 300 s, plus the time the scans take.
bool Install_WaitForAppExit(const std::string& folder, int32_t& cancelled, CInstallProgressWnd* status)
{
    cancelled = 0;
    Begin(status, CStr(u"Waiting for the app to shut down..."), u"Cancel Install");
    bool free = false;
    for (int32_t pass = 0; pass < kInstallAppExitSteps && !free; ++pass) {
        Install_Pause();
        // Tested before the folder, so an abort wins even if the files were released during the
        // same pause.
        if (Aborted(status)) {
            cancelled = 1;
            break;
        }
        free = !Install_FolderInUse(folder);
    }
    End(status);
    return free;
}

}  // namespace velmor
