#include "platform/fs/fileio/OwnedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace velmor {
namespace {

FsOpened Failed(int fd, FsStatus status)
{
    Fs_Close(fd);
    FsOpened r;
    r.status = status;
    return r;
}

}  // namespace

FsOpened Fs_OpenOwned(const std::string& path, const FsOpenRequest& request)
{
    FsOpened opened = Fs_Open(path, request);
    if (opened.status != FsStatus::Ok) return opened;
    // The open itself may have followed a link; the name must be the file itself.
    struct stat named, held;
    if (lstat(path.c_str(), &named) != 0 || S_ISLNK(named.st_mode) || fstat(opened.fd, &held) != 0 ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return Failed(opened.fd, FsStatus::Failed);
    if (opened.created && fchmod(opened.fd, S_IRUSR | S_IWUSR) != 0) return Failed(opened.fd, FsStatus::Failed);
    return opened;
}

FsOpened Fs_CreateNew(const std::string& path)
{
    int fd;
    do fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, S_IRUSR | S_IWUSR);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Failed(-1, errno == ENOENT ? FsStatus::NotFound : FsStatus::Failed);
    // The umask may have taken bits away, never added any; make the mode exact.
    fchmod(fd, S_IRUSR | S_IWUSR);
    FsOpened r;
    r.status = FsStatus::Ok;
    r.fd = fd;
    r.created = true;
    return r;
}

bool Fs_Replace(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

}  // namespace velmor
