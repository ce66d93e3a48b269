/*
 * Opens the lock file through Fs_OpenOwned and takes the flock on that descriptor, which m_fd then
 * keeps open for as long as the lock is to last.
 */
#include "platform/instance/InstanceLock.h"

#include <sys/file.h>

#include <cerrno>

#include "platform/fs/fileio/OwnedFile.h"

namespace velmor {

InstanceLockResult CInstanceLock::Take(const std::string& path)
{
    // A flock belongs to the open file, so a second Take would otherwise collide with this
    // object's own lock and report Held.
    Release();
    FsOpenRequest request;
    request.access = kFsAccessRead | kFsAccessWrite;
    request.share = kFsShareRead | kFsShareWrite;  // the flock below is the exclusion
    request.create = FsCreate::OpenAlways;
    request.mode = kFsOwnFileMode;
    request.refuseLinks = true;
    FsOpened opened = Fs_OpenOwned(path, request);
    if (opened.status == FsStatus::Link || opened.status == FsStatus::SharingViolation) return InstanceLockResult::Held;
    if (opened.status != FsStatus::Ok || opened.fd < 0) return InstanceLockResult::Failed;
    int result;
    do {
        result = flock(opened.fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Read before Fs_Close, which may change errno.
        const bool busy = errno == EWOULDBLOCK;
        Fs_Close(opened.fd);
        return busy ? InstanceLockResult::Held : InstanceLockResult::Failed;
    }
    m_fd = opened.fd;
    return InstanceLockResult::Taken;
}

void CInstanceLock::Release()
{
    if (m_fd < 0) return;
    Fs_Close(m_fd);  // closing the last descriptor drops the flock
    m_fd = -1;
}

}  // namespace velmor
