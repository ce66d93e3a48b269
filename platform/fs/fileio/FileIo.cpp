#include "platform/fs/fileio/FileIo.h"

#include "platform/fs/Mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <vector>

namespace velmor {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600;

FileTime ToFileTime(int64_t seconds, int64_t nanoseconds)
{
    if (seconds < -kEpochDelta) return 0;
    return FileTime(seconds + kEpochDelta) * 10000000u + FileTime(nanoseconds / 100);
}

timespec ToTimespec(FileTime time)
{
    timespec ts{};
    ts.tv_sec = time_t(int64_t(time / 10000000u) - kEpochDelta);
    ts.tv_nsec = long(time % 10000000u) * 100;
    return ts;
}

// The path to hand to the system: a network path through its mounted share.
bool LocalPath(const std::string& path, std::string& local)
{
    if (path.size() < 2 || path[0] != '/' || path[1] != '/') {
        local = path;
        return true;
    }
    local = Mount_ResolveShare(path);
    return !local.empty();
}

int OpenNoIntr(const char* path, int flags, mode_t mode)
{
    int fd;
    do fd = open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Reaches an existing file as it is (links included unless flags hold O_NOFOLLOW); a
// missing one is made only with O_EXCL, which never follows a link, so a planted link
// cannot redirect the creation. CreateNew skips the first look.
int OpenOrCreate(const std::string& path, int flags, FsCreate create, mode_t mode, bool& created)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (create != FsCreate::CreateNew) {
            int fd = OpenNoIntr(path.c_str(), flags, 0);
            if (fd >= 0) {
                created = false;
                return fd;
            }
            if (errno != ENOENT || create == FsCreate::OpenExisting) return -1;
        }
        int fd = OpenNoIntr(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            created = true;
            return fd;
        }
        // EEXIST: made by someone else in between, or a link to nowhere; look again.
        if (errno != EEXIST || create == FsCreate::CreateNew) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Share modes are kept with open-file-description read locks on four bytes far beyond
// any data: each open marks the access it has and the sharing it refuses, then looks
// for another open's mark that conflicts. Read locks never conflict with each other, so
// taking the marks cannot block; two conflicting openers racing may both fail, never
// both succeed. The kernel drops the marks when the description closes or the process
// dies.
constexpr off_t kLockBase = std::numeric_limits<off_t>::max() - 8;
enum LockMark { kMarkRead, kMarkWrite, kMarkDenyRead, kMarkDenyWrite, kMarkCount };

flock MarkRange(LockMark mark, short type)
{
    flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase + mark;
    fl.l_len = 1;
    return fl;
}

bool PutMark(int fd, LockMark mark)
{
    flock fl = MarkRange(mark, F_RDLCK);
    int rc;
    do rc = fcntl(fd, F_OFD_SETLK, &fl);
    while (rc < 0 && errno == EINTR);
    return rc == 0;
}

bool OthersHoldMark(int fd, LockMark mark)
{
    flock fl = MarkRange(mark, F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

FsStatus TakeShareMarks(int fd, uint32_t access, uint32_t share)
{
    bool mine[kMarkCount] = {
        (access & kFsAccessRead) != 0,
        (access & kFsAccessWrite) != 0,
        (share & kFsShareRead) == 0,
        (share & kFsShareWrite) == 0,
    };
    for (int m = 0; m < kMarkCount; ++m) {
        // A file system without such locks cannot keep share modes; the open goes on.
        if (mine[m] && !PutMark(fd, LockMark(m))) return FsStatus::Ok;
    }
    const LockMark opposite[kMarkCount] = {kMarkDenyRead, kMarkDenyWrite, kMarkRead, kMarkWrite};
    for (int m = 0; m < kMarkCount; ++m) {
        if (mine[m] && OthersHoldMark(fd, opposite[m])) return FsStatus::SharingViolation;
    }
    return FsStatus::Ok;
}

FsStatus StatusOf(int err)
{
    return (err == ENOENT || err == ENOTDIR) ? FsStatus::NotFound : FsStatus::Failed;
}

// Why an open of one of the program's own files failed: a link under the name (ELOOP
// from O_NOFOLLOW, or EEXIST from O_EXCL on a link) is told apart from other failures.
FsStatus StatusOf(int err, const std::string& path, const FsOpenRequest& request)
{
    if (err == EEXIST || (err == ELOOP && request.refuseLinks)) {
        struct stat st;
        if (request.refuseLinks && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return FsStatus::Link;
        if (err == EEXIST && request.create == FsCreate::CreateNew) return FsStatus::Exists;
    }
    return StatusOf(err);
}

FsOpened Fail(int fd, FsStatus status)
{
    if (fd >= 0) close(fd);
    FsOpened r;
    r.status = status;
    return r;
}

void ApplyHints(int fd, uint32_t hints)
{
    if (hints & kFsHintNoBuffering) {
        // Where the file system refuses direct I/O the file stays buffered.
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0) fcntl(fd, F_SETFL, fl | O_DIRECT);
    }
    if (hints & kFsHintRandomAccess) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    if (hints & kFsHintSequentialScan) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

}  // namespace

FsOpened Fs_Open(const std::string& path, const FsOpenRequest& request)
{
    std::string local;
    if (path.empty()) return Fail(-1, FsStatus::NotFound);
    if (!LocalPath(path, local)) return Fail(-1, FsStatus::NoShare);
    bool write = (request.access & kFsAccessWrite) != 0;
    bool writeOnly = write && !(request.access & kFsAccessRead);
    // O_NONBLOCK keeps a FIFO from stalling the open; it is cleared once the file is
    // known to be a regular one. A write-only open still reads where permitted, as the
    // share marks are read locks.
    int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (request.hints & kFsHintWriteThrough) flags |= O_DSYNC;
    if (request.refuseLinks) flags |= O_NOFOLLOW;
    const mode_t mode = mode_t(request.mode & 07777);

    bool created = false;
    bool markable = true;
    int fd = OpenOrCreate(local, flags, request.create, mode, created);
    if (fd < 0 && errno == EACCES && writeOnly) {
        flags = (flags & ~O_RDWR) | O_WRONLY;
        fd = OpenOrCreate(local, flags, request.create, mode, created);
        markable = false;
    }
    if (fd < 0) return Fail(-1, StatusOf(errno, local, request));

    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(fd, FsStatus::Failed);
    // The status flags are the ones just opened with: no need to ask for them.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    if (markable) {
        FsStatus share = TakeShareMarks(fd, request.access, request.share);
        if (share != FsStatus::Ok) return Fail(fd, share);
    }
    if (request.create == FsCreate::CreateAlways && !created && ftruncate(fd, 0) != 0)
        return Fail(fd, FsStatus::Failed);
    ApplyHints(fd, request.hints);

    FsOpened r;
    r.status = FsStatus::Ok;
    r.fd = fd;
    r.created = created;
    r.size = int64_t(st.st_size);
    r.writeTime = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return r;
}

FsOpened Fs_CreateTemp(const std::string& folder, const char* prefix, std::string& path)
{
    std::string name = folder + "/" + prefix + "XXXXXX.tmp";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    int fd = mkostemps(buf.data(), 4, O_CLOEXEC);
    if (fd < 0) return Fail(-1, StatusOf(errno));
    path.assign(buf.data());
    // Nobody else can hold a name that did not exist; the marks keep later openers out.
    TakeShareMarks(fd, kFsAccessRead | kFsAccessWrite, 0);
    FsOpened r;
    r.status = FsStatus::Ok;
    r.fd = fd;
    r.created = true;
    return r;
}

void Fs_Close(int fd)
{
    if (fd >= 0) close(fd);
}

size_t Fs_Read(int fd, void* buffer, size_t n)
{
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t r = read(fd, p + done, std::min<size_t>(n - done, SSIZE_MAX));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
    }
    return done;
}

size_t Fs_Write(int fd, const void* buffer, size_t n)
{
    auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t r = write(fd, p + done, std::min<size_t>(n - done, SSIZE_MAX));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
    }
    return done;
}

size_t Fs_ReadAt(int fd, void* buffer, size_t n, int64_t offset)
{
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < n && offset >= 0) {
        ssize_t r = pread(fd, p + done, std::min<size_t>(n - done, SSIZE_MAX), off_t(offset) + off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
    }
    return done;
}

size_t Fs_WriteAt(int fd, const void* buffer, size_t n, int64_t offset)
{
    auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < n && offset >= 0) {
        ssize_t r = pwrite(fd, p + done, std::min<size_t>(n - done, SSIZE_MAX), off_t(offset) + off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
    }
    return done;
}

int64_t Fs_Seek(int fd, int64_t offset, int origin)
{
    static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return -1;
    off_t r = lseek(fd, off_t(offset), whence[origin]);
    return r < 0 ? -1 : int64_t(r);
}

int64_t Fs_GetSize(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

bool Fs_SetSize(int fd, int64_t size)
{
    if (size < 0) return false;
    int rc;
    do rc = ftruncate(fd, off_t(size));
    while (rc < 0 && errno == EINTR);
    return rc == 0;
}

bool Fs_Sync(int fd) { return fsync(fd) == 0; }

bool Fs_GetInfo(int fd, FsFileInfo& info)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    info.isFolder = S_ISDIR(st.st_mode);
    info.size = info.isFolder ? 0 : int64_t(st.st_size);
    info.writeTime = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    info.creationTime = info.writeTime;
    return true;
}

FileTime Fs_GetWriteTime(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    return ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

bool Fs_SetWriteTime(int fd, FileTime time)
{
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = ToTimespec(time);
    return futimens(fd, times) == 0;
}

bool Fs_Remove(const std::string& path)
{
    std::string local;
    return LocalPath(path, local) && unlink(local.c_str()) == 0;
}

bool Fs_Stat(const std::string& path, FsFileInfo& info)
{
    std::string local;
    struct statx sx;
    if (path.empty() || !LocalPath(path, local) ||
        statx(AT_FDCWD, local.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    info.isFolder = S_ISDIR(sx.stx_mode);
    info.size = info.isFolder ? 0 : int64_t(sx.stx_size);
    info.writeTime = ToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    info.creationTime = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                                    : info.writeTime;
    return true;
}

}  // namespace velmor
