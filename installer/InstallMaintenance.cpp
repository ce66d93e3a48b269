/*
 * Tidies two per-user folders after an install and deletes whole folder trees. MaintainFolders is
 * the tidying work, and Install_RunAsUser runs it either directly or in a forked child that has
 * taken on the user's identity. The folder paths are looked up inside that work, because they
 * depend on the user and environment of the process that asks. Deletions go through an open folder
 * descriptor and entry names, so a path changed meanwhile does not redirect them. A file that
 * cannot be handled is passed over and the rest goes on.
 */
#include "installer/InstallMaintenance.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/Str.h"
#include "installer/InstallEvents.h"
#include "installer/InstallProgressWnd.h"
#include "platform/folders/Folders.h"

namespace velmor {
namespace {

std::string ProductFolder(FolderKind kind, const char* leaf)
{
    // An unknown base must give an empty result, which callers test for; joined regardless, the
    // path would start at the root folder.
    const std::string base = Folder_Get(kind);
    if (base.empty()) return std::string();
    return base + "/" + kMakerFolder + "/" + kProductFolder + "/" + leaf;
}

// The names in an open folder, "." and ".." left out.
std::vector<std::string> Names(int dirFd)
{
    // The list is complete before a caller deletes or renames, since readdir leaves open whether
    // entries changed during a scan still appear. A folder that cannot be listed looks empty.
    std::vector<std::string> names;
    // closedir also closes the descriptor it was given, and the caller still needs dirFd for the
    // entries.
    const int listFd = dup(dirFd);
    if (listFd < 0) return names;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return names;
    }
    rewinddir(dir);  // the duplicate shares the folder's offset
    while (dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

// Fails when the last component is a link or no folder; links earlier in the path are followed.
int OpenFolder(int atFd, const char* path)
{
    return openat(atFd, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Empties the open folder on the device; a sub-folder on another device is left, and
// with it the folders above it.
void DeleteContent(int dirFd, dev_t device)
{
    for (const std::string& name : Names(dirFd)) {
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A different device number means something is mounted here.
            if (st.st_dev != device) continue;
            const int child = OpenFolder(dirFd, name.c_str());
            if (child < 0) continue;
            DeleteContent(child, device);
            close(child);
            // Works only on an empty folder, so the child is emptied first; if anything stayed in
            // it, this fails and the folder remains.
            unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dirFd, name.c_str(), 0);
        }
    }
}

void RenameVmcFiles(const std::string& folder)
{
    const int dirFd = OpenFolder(AT_FDCWD, folder.c_str());
    if (dirFd < 0) return;
    for (const std::string& name : Names(dirFd)) {
        // The extension matches in any case, so "A12_Song.VMC" counts too.
        if (name.size() < 4 || CStr(name.c_str()).Right(4).CompareNoCase(u".vmc") != 0) continue;
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        Install_RenameVmcFile(folder + "/" + name);
    }
    close(dirFd);
}

// Deletes every entry of the folder that is not a folder; links go, their targets stay.
void DeleteCacheFiles(const std::string& folder)
{
    const int dirFd = OpenFolder(AT_FDCWD, folder.c_str());
    if (dirFd < 0) return;
    for (const std::string& name : Names(dirFd)) {
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        unlinkat(dirFd, name.c_str(), 0);
    }
    close(dirFd);
}

// Has the signature Install_RunAsUser expects; the context is unused.
void MaintainFolders(void*)
{
    const std::string cache = Install_GetCacheFolder();
    const std::string vmc = Install_GetVmcFolder();
    if (!vmc.empty()) RenameVmcFiles(vmc);
    if (!cache.empty()) DeleteCacheFiles(cache);
}

}  // namespace

std::string Install_GetVmcFolder() { return ProductFolder(FolderKind::Config, "Vmc"); }

std::string Install_GetCacheFolder() { return ProductFolder(FolderKind::Cache, "Cache"); }

void Install_RenameVmcFile(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The last dot splits the name: "O07_Mix.b.vmc" has the title "O07_Mix.b" and becomes
    // "Mix.b.vmc".
    const size_t dot = name.rfind('.');
    const std::string title = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    // Characters, not bytes: a title may hold any UTF-8.
    const CStr wide(title.c_str());
    // The length is tested first, so that characters 0 and 3 exist when they are read.
    if (wide.GetLength() < 4 || (wide.GetAt(0) != u'A' && wide.GetAt(0) != u'O') || wide.GetAt(3) != u'_') return;
    const std::string target = folder + "/" + wide.Mid(4).ToUtf8() + extension;
    // Never over an existing name, as the move this stands for never replaces.
    renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
}

int32_t Install_DeleteFolderTree(const std::string& folder)
{
    // An empty path, which Install_GetCacheFolder gives for an unknown base, opens nothing and so
    // deletes nothing.
    const int dirFd = OpenFolder(AT_FDCWD, folder.c_str());
    if (dirFd < 0) {
        // A link in the folder's place is removed, its target left alone.
        struct stat st {};
        if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(folder.c_str());
        return 1;
    }
    struct stat st {};
    // The top folder's device is the limit for the whole tree.
    if (fstat(dirFd, &st) == 0) DeleteContent(dirFd, st.st_dev);
    close(dirFd);
    rmdir(folder.c_str());
    return 1;
}

bool Install_RunAsUser(void (*work)(void*), void* context)
{
    const InstallUser user = Install_GetUser();
    if (!user.onBehalf) {
        work(context);
        return true;
    }
    const passwd* entry = getpwuid(user.uid);
    if (!entry) return false;
    // Copied at once, because getpwuid returns storage that a later lookup may overwrite.
    const std::string name = entry->pw_name ? entry->pw_name : "";
    const std::string home = entry->pw_dir ? entry->pw_dir : "";
    const gid_t gid = entry->pw_gid;
    // The switch happens in a child because it cannot be undone: setuid gives up the root rights
    // that initgroups and setgid need, which is also why it comes last. What work changes in
    // memory stays in the child.
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Never as root in the user's folders: groups, then gid, then uid, or nothing.
        if (initgroups(name.c_str(), gid) != 0 || setgid(gid) != 0 || setuid(user.uid) != 0 || getuid() != user.uid ||
            geteuid() != user.uid)
            _exit(2);
        setenv("HOME", home.c_str(), 1);
        // These would take precedence over HOME and lead back to the folders of the user who
        // started the process.
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            unsetenv(variable);
        // The child already is the invoking user, so the variables in which sudo and pkexec name
        // that user are dropped.
        unsetenv("SUDO_UID");
        unsetenv("PKEXEC_UID");
        work(context);
        // _exit skips the exit handlers and stream buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed switch (status 2) and a child ended by a signal both give false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Install_PostInstallMaintenance(CInstallProgressWnd* status)
{
    if (status) {
        status->Show(true);
        status->SetStatusText(CStr(u"Running Post Install Maintenance..."));
        status->SetButtonText(CStr(u"Cancel Install"));
    }
    // Returns after the work has ended, in a child too, so the window hides only then. The result
    // is dropped: tidying does not decide the install.
    Install_RunAsUser(MaintainFolders, nullptr);
    if (status) status->Show(false);
}

}  // namespace velmor
