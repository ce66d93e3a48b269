#include "platform/shell/Trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folders/Folders.h"
#include "platform/fs/Mounts.h"
#include "platform/shell/FileTree.h"
#include "platform/shell/OpenFd.h"

namespace velmor {
namespace {

constexpr const char* kInfoSuffix = ".trashinfo";
constexpr size_t kNameMax = 255;

// Makes every missing folder of an absolute path user-only; the levels that exist are
// taken as they are (the user's own data root may well be a link).
bool MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// Opens, or first makes user-only, a trash folder below parent. It must be a real folder
// (a link in its place is refused, never followed), the user's own, writable by no one else.
int OpenTrashFolder(int parent, const char* name, COpenFd& out)
{
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return errno;
        fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return (errno == ELOOP || errno == ENOTDIR) ? kTrashUnsafe : errno;
    out.Reset(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) return kTrashUnsafe;
    return 0;
}

std::string DeletionDate()
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool WriteAll(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Where an entry on the file system of device goes: the home trash, or the top
// directory trash of its mount. pathField is what the record stores as its path.
int FindTrash(dev_t device, const std::string& absolute, COpenFd& trash, std::string& pathField)
{
    std::string home = Folder_Get(FolderKind::Data);
    if (!MakeFolders(home)) return errno;
    COpenFd data(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat ds;
    if (!data.Valid() || fstat(data.Get(), &ds) != 0) return errno;
    if (ds.st_dev == device) {
        pathField = absolute;
        return OpenTrashFolder(data.Get(), "Trash", trash);
    }

    std::string top = Mount_FindRoot(absolute);
    COpenFd topFd(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat ts;
    if (!topFd.Valid() || fstat(topFd.Get(), &ts) != 0) return errno;
    // The mount table and the file itself must agree, or a rename could never land.
    if (ts.st_dev != device) return EXDEV;
    // Relative to the top, so that the record holds wherever the medium is mounted next.
    // A mount point itself never moves into the trash of its own file system.
    const size_t cut = top == "/" ? 1 : top.size() + 1;
    if (absolute.size() <= cut) return EBUSY;
    pathField = absolute.substr(cut);
    std::string name = ".Trash-" + std::to_string(geteuid());
    return OpenTrashFolder(topFd.Get(), name.c_str(), trash);
}

}  // namespace

std::string Trash_EscapePath(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                     c == '.' || c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

int Trash_Put(int dir, const std::string& name)
{
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    std::string folder = Fs_FolderPath(dir);
    if (folder.empty() || folder[0] != '/') return ENOENT;
    const std::string absolute = (folder == "/" ? std::string() : folder) + "/" + name;

    COpenFd trash;
    std::string pathField;
    if (int error = FindTrash(st.st_dev, absolute, trash, pathField)) return error;
    COpenFd files, info;
    if (int error = OpenTrashFolder(trash.Get(), "files", files)) return error;
    if (int error = OpenTrashFolder(trash.Get(), "info", info)) return error;

    const bool folderEntry = S_ISDIR(st.st_mode);
    const std::string record =
        "[Trash Info]\nPath=" + Trash_EscapePath(pathField) + "\nDeletionDate=" + DeletionDate() + "\n";
    for (int n = 0; n <= kFsMaxNumberedName; ++n) {
        const std::string trashName = Fs_NumberedName(name, n, folderEntry, kNameMax - std::string(kInfoSuffix).size());
        const std::string infoName = trashName + kInfoSuffix;
        // The record first, exclusively: a name taken by anything, a planted link
        // included, is passed over.
        COpenFd recordFd(openat(info.Get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!recordFd.Valid()) {
            if (errno == EEXIST) continue;
            return errno;
        }
        struct stat left;
        if (fstatat(files.Get(), trashName.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0) {
            // An entry without its record from an earlier run keeps its name.
            unlinkat(info.Get(), infoName.c_str(), 0);
            continue;
        }
        int error = 0;
        if (!WriteAll(recordFd.Get(), record)) error = errno ? errno : EIO;
        recordFd.Reset(-1);
        if (!error && renameat2(dir, name.c_str(), files.Get(), trashName.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            // A file system without no-replace renames: the name was free a moment ago.
            if (error == EINVAL && renameat(dir, name.c_str(), files.Get(), trashName.c_str()) == 0) error = 0;
            if (error == EEXIST) {
                unlinkat(info.Get(), infoName.c_str(), 0);
                continue;
            }
        }
        if (error) {
            unlinkat(info.Get(), infoName.c_str(), 0);
            return error;
        }
        return 0;
    }
    return EEXIST;
}

}  // namespace velmor
