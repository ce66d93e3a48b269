/*
 * Keeps an event's state as one character at offset 0 of a file, and the sign of a living holder
 * as a flock on the same descriptor. CreateOrOpen picks the user's runtime folder and hands over
 * to CreateOrOpenIn, which checks folder and file before m_fd is set. Set, Reset, IsSet and Wait
 * then work on that descriptor, not the name, and return false while there is none. Wait uses
 * inotify only to wake early; the byte alone decides its result.
 */
#include "platform/instance/NamedEvent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "platform/folders/Folders.h"

namespace velmor {

namespace {

constexpr char kSet = '1';
constexpr char kClear = '0';

int FlockRetry(int fd, int op)
{
    int result;
    do {
        result = flock(fd, op);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Checks the opened descriptor rather than the path, so the folder checked is the one openat later
// uses. Mode 0750 is refused, since 0750 & 077 leaves 050.
int OpenFolder(const std::string& folder, uid_t uid)
{
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return -1;
    struct stat st {};
    if (fstat(dfd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
        close(dfd);
        return -1;
    }
    return dfd;
}

// Opens the state file below dfd without following a link at its name; creates it
// (0600, owned by uid) when missing.
int OpenStateFile(int dfd, const std::string& file, uid_t uid, gid_t gid)
{
    // A file that appears between the failed open and the exclusive create sends the loop round to
    // open it, four tries at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = openat(dfd, file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) return fd;
        if (errno != ENOENT) return -1;
        fd = openat(dfd, file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) {
            // Only a caller running as another user has to hand the file over; if that fails, the
            // file is removed so that none with the wrong owner stays at the name.
            if (geteuid() != uid && fchown(fd, uid, gid) != 0) {
                close(fd);
                unlinkat(dfd, file.c_str(), 0);
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST) return -1;  // someone made it meanwhile: open it
    }
    return -1;
}

}  // namespace

// "a b/c" becomes "event-a_b_c". The 200-byte limit counts the prefix, so names that agree in
// their first 194 bytes share one file.
std::string PlatNamedEvent::FileName(const std::string& name)
{
    std::string file = "event-";
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        file += plain ? c : '_';
    }
    if (file.size() > 200) file.resize(200);
    return file;
}

bool PlatNamedEvent::CreateOrOpen(const std::string& name)
{
    Close();
    if (!Folder_MakeRuntime()) return false;
    return CreateOrOpenIn(Folder_Runtime(), geteuid(), name);
}

bool PlatNamedEvent::CreateOrOpenIn(const std::string& folder, uid_t uid, const std::string& name)
{
    // Dropping the old lock first matters when the same event is reopened: with no other holder it
    // then starts cleared.
    Close();
    if (name.empty()) return false;
    const int dfd = OpenFolder(folder, uid);
    if (dfd < 0) return false;
    struct stat dirStat {};
    fstat(dfd, &dirStat);
    const int fd = OpenStateFile(dfd, FileName(name), uid, dirStat.st_gid);
    close(dfd);
    if (fd < 0) return false;
    struct stat st {};
    // A link count other than 1 means the file has a second name or none at all, so it is not this
    // event's alone.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid || st.st_nlink != 1) {
        close(fd);
        return false;
    }
    // No living holder: whatever the file says was left by a process that is gone.
    if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
        // Leaves exactly one byte, whether the file was new and empty or longer.
        if (pwrite(fd, &kClear, 1, 0) != 1 || ftruncate(fd, 1) != 0) {
            close(fd);
            return false;
        }
    }
    // Converts an exclusive lock, or waits out another opener's brief exclusive one.
    if (FlockRetry(fd, LOCK_SH) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void PlatNamedEvent::Close()
{
    if (m_fd < 0) return;
    close(m_fd);  // drops the shared lock
    m_fd = -1;
}

// Writes the byte even when it does not change; the write itself is what wakes the watches in
// Wait.
bool PlatNamedEvent::WriteState(char state)
{
    if (m_fd < 0) return false;
    ssize_t written;
    do {
        written = pwrite(m_fd, &state, 1, 0);
    } while (written < 0 && errno == EINTR);
    return written == 1;
}

bool PlatNamedEvent::Set()
{
    return WriteState(kSet);
}

bool PlatNamedEvent::Reset()
{
    return WriteState(kClear);
}

bool PlatNamedEvent::IsSet() const
{
    if (m_fd < 0) return false;
    char state = 0;
    ssize_t got;
    do {
        got = pread(m_fd, &state, 1, 0);
    } while (got < 0 && errno == EINTR);
    // An empty file reads as 0 bytes and counts as not set.
    return got == 1 && state == kSet;
}

bool PlatNamedEvent::Wait(int32_t timeoutMs) const
{
    if (m_fd < 0) return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // The watch goes on the open file itself (through its descriptor), so a name swapped
    // after the open cannot divert it.
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        if (inotify_add_watch(watch, self.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB) < 0) {
            close(watch);
            watch = -1;
        }
    }
    bool signalled = false;
    for (;;) {
        // Checked with the watch already in place, so a Set between this read and the poll leaves
        // a queued event that ends the poll at once. Coming before the deadline test, it also
        // gives a timeout of 0 one look.
        if (IsSet()) {
            signalled = true;
            break;
        }
        int sliceMs = 250;  // a re-check now and then in case a change slipped past the watch
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            // A limit of 600 ms gives slices of about 250, 250 and 100 when nothing wakes the
            // poll.
            if (left < sliceMs) sliceMs = static_cast<int>(left);
        }
        if (watch >= 0) {
            pollfd pfd{watch, POLLIN, 0};
            if (poll(&pfd, 1, sliceMs) > 0) {
                char buffer[4096];
                // Drained until the non-blocking read finds nothing, or leftover events would make
                // the next poll return at once.
                while (read(watch, buffer, sizeof buffer) > 0) {
                }
            }
        } else {
            // Without a watch the byte is polled, at most 20 ms apart.
            const int step = sliceMs < 20 ? sliceMs : 20;
            usleep(static_cast<useconds_t>(step) * 1000);
        }
    }
    if (watch >= 0) close(watch);
    return signalled;
}

}  // namespace velmor
