/*
 * Copies and removes files, links and whole folders, and builds the numbered names used when a
 * name is taken. Entries are reached through an open folder's descriptor plus a name, and links
 * are handled as links, not followed. A copy goes through MakeEntry, which picks a routine by file
 * type; folders come back to it through CopyEntry for their children. A failure to create the
 * target is returned as an errno, so the top level can try another name, while other failures are
 * recorded at once with the path to show and end the operation.
 */
#include "platform/shell/FileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/shell/OpenFd.h"

namespace velmor {
namespace {

// Serves as both the request size for copy_file_range and the size of the read buffer.
constexpr size_t kCopyBlock = 1 << 20;

// Always returns false, so a caller can record the failure and leave in one statement.
bool Fail(FsTreeFailure& failure, const std::string& path, int error)
{
    failure.path = path;
    failure.error = error;
    return false;
}

// Builds the path that failures report; file access does not use it.
std::string Child(const std::string& shown, const std::string& name) { return shown + "/" + name; }

// The names in an open folder, read before anything in it changes.
bool ListNames(int dir, std::vector<std::string>& names, int& error)
{
    // closedir closes the descriptor its stream was given, so the stream gets a duplicate and the
    // caller's stays open.
    int copy = dup(dir);
    if (copy < 0) {
        error = errno;
        return false;
    }
    DIR* stream = fdopendir(copy);
    if (!stream) {
        error = errno;
        close(copy);
        return false;
    }
    // A duplicate shares its read position with the original, which may already have been read.
    rewinddir(stream);
    errno = 0;
    while (dirent* entry = readdir(stream)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
        // readdir returns null both at the end and on an error; only an errno cleared before the
        // call tells them apart.
        errno = 0;
    }
    error = errno;
    closedir(stream);
    return error == 0;
}

// Permission bits a copy keeps: never set-user or set-group id.
mode_t CopiedMode(mode_t mode) { return mode & 01777; }

bool CopyBytes(int in, int out, int& error)
{
    // The kernel copies within and between most file systems; plain reads otherwise.
    for (;;) {
        // Null offsets make the call use and advance both files' own positions, which lets the
        // loop below carry on where this one stops.
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, kCopyBlock, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) break;
        error = errno;
        return false;
    }
    // Whatever copy_file_range moved already stays; go on from the current offsets.
    auto buffer = std::make_unique<char[]>(kCopyBlock);
    for (;;) {
        ssize_t got = read(in, buffer.get(), kCopyBlock);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0) return true;
        // write may take fewer bytes than asked, so the rest is offered again.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(out, buffer.get() + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                // A write of zero bytes sets no errno, so EIO stands in and the loop cannot spin.
                error = put < 0 ? errno : EIO;
                return false;
            }
            done += put;
        }
    }
}

bool CopyEntry(int fromDir, const std::string& name, const struct stat& st, int toDir, const std::string& toName,
               const std::string& shown, FsTreeFailure& failure);

// Each Make* returns 0, or the errno of creating the target (EEXIST lets the caller try
// another name), or -2 after a failure recorded in failure.
constexpr int kRecorded = -2;

int MakeFile(int fromDir, const std::string& name, int toDir, const std::string& toName, const std::string& shown,
             FsTreeFailure& failure)
{
    // No blocking on a pipe that took the file's place; never through a link.
    COpenFd in(openat(fromDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    // Looks at the file actually opened, since the name may have changed hands after the caller's
    // fstatat.
    if (!in.Valid() || fstat(in.Get(), &st) != 0) {
        Fail(failure, shown, errno);
        return kRecorded;
    }
    if (!S_ISREG(st.st_mode)) {
        Fail(failure, shown, kFsTreeSpecialFile);
        return kRecorded;
    }
    int flags = fcntl(in.Get(), F_GETFL);
    // O_NONBLOCK was wanted only for the open; the copy itself uses ordinary reads.
    if (flags >= 0) fcntl(in.Get(), F_SETFL, flags & ~O_NONBLOCK);

    // O_EXCL makes creation itself the test for a free name, so an existing file is never
    // overwritten. Mode 0600 keeps the contents private until the copy is complete.
    COpenFd out(openat(toDir, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.Valid()) return errno;
    int error = 0;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (CopyBytes(in.Get(), out.Get(), error)) {
        // Comes after the last write, because writing would change the modification time again.
        if (fchmod(out.Get(), CopiedMode(st.st_mode)) != 0 || futimens(out.Get(), times) != 0) error = errno;
    }
    // Closing can report a write error that came late; an earlier error takes precedence.
    if (out.Close() != 0 && error == 0) error = errno;
    if (error != 0) {
        // A partial copy is no copy.
        unlinkat(toDir, toName.c_str(), 0);
        Fail(failure, shown, error);
        return kRecorded;
    }
    return 0;
}

int MakeLink(int fromDir, const std::string& name, const struct stat& st, int toDir, const std::string& toName,
             const std::string& shown, FsTreeFailure& failure)
{
    // One byte more than the expected length: readlinkat cuts off silently, so only a result
    // shorter than the buffer is known to be whole. A 5-byte target gets 6 bytes.
    std::string target(size_t(st.st_size > 0 ? st.st_size : 64) + 1, '\0');
    for (;;) {
        ssize_t n = readlinkat(fromDir, name.c_str(), target.data(), target.size());
        if (n < 0) {
            Fail(failure, shown, errno);
            return kRecorded;
        }
        if (size_t(n) < target.size()) {
            target.resize(size_t(n));
            break;
        }
        target.resize(target.size() * 2);  // changed meanwhile: read it whole
    }
    // The target text is copied as it stands, so a relative link is resolved from its new place.
    if (symlinkat(target.c_str(), toDir, toName.c_str()) != 0) return errno;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(toDir, toName.c_str(), times, AT_SYMLINK_NOFOLLOW);  // not every file system keeps a link's time
    return 0;
}

int MakeFolder(int fromDir, const std::string& name, int toDir, const std::string& toName, const std::string& shown,
               FsTreeFailure& failure)
{
    COpenFd from(openat(fromDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!from.Valid() || fstat(from.Get(), &st) != 0) {
        Fail(failure, shown, errno);
        return kRecorded;
    }
    std::vector<std::string> names;
    int error = 0;
    // Listed before the target is made, so a folder that cannot be read leaves no empty copy
    // behind, and a target created directly inside it is not in the list.
    if (!ListNames(from.Get(), names, error)) {
        Fail(failure, shown, error);
        return kRecorded;
    }
    // User-only while it fills; the source's bits once it is complete.
    if (mkdirat(toDir, toName.c_str(), 0700) != 0) return errno;
    COpenFd to(openat(toDir, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to.Valid()) {
        Fail(failure, shown, errno);
        return kRecorded;
    }
    for (const std::string& child : names) {
        struct stat cs;
        if (fstatat(from.Get(), child.c_str(), &cs, AT_SYMLINK_NOFOLLOW) != 0) {
            Fail(failure, Child(shown, child), errno);
            return kRecorded;
        }
        // Children keep their names; a name already taken in the new folder is a failure here, not
        // a reason to number.
        if (!CopyEntry(from.Get(), child, cs, to.Get(), child, Child(shown, child), failure)) return kRecorded;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // Must follow the children: adding them changes the folder's time, and a source mode without
    // write permission would keep them out.
    if (fchmod(to.Get(), CopiedMode(st.st_mode)) != 0 || futimens(to.Get(), times) != 0) {
        Fail(failure, shown, errno);
        return kRecorded;
    }
    return 0;
}

int MakeEntry(int fromDir, const std::string& name, const struct stat& st, int toDir, const std::string& toName,
              const std::string& shown, FsTreeFailure& failure)
{
    if (S_ISDIR(st.st_mode)) return MakeFolder(fromDir, name, toDir, toName, shown, failure);
    if (S_ISLNK(st.st_mode)) return MakeLink(fromDir, name, st, toDir, toName, shown, failure);
    if (S_ISREG(st.st_mode)) return MakeFile(fromDir, name, toDir, toName, shown, failure);
    // Pipes, sockets and devices are refused.
    Fail(failure, shown, kFsTreeSpecialFile);
    return kRecorded;
}

bool CopyEntry(int fromDir, const std::string& name, const struct stat& st, int toDir, const std::string& toName,
               const std::string& shown, FsTreeFailure& failure)
{
    int result = MakeEntry(fromDir, name, st, toDir, toName, shown, failure);
    if (result == 0) return true;
    // An errno from creating the target is still unrecorded here; kRecorded means the failure
    // already names its path, possibly a deeper one.
    if (result != kRecorded) Fail(failure, shown, result);
    return false;
}

}  // namespace

std::string Fs_NumberedName(const std::string& name, int n, bool folder, size_t maxBytes)
{
    std::string stem = name;
    std::string ext;
    // A leading dot starts a hidden name, not an extension.
    size_t dot = folder ? std::string::npos : name.rfind('.');
    // "report.txt" with 2 gives "report (2).txt", and ".profile" with 1 gives ".profile (1)".
    // Folders are not split at a dot.
    if (dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    std::string number = n > 0 ? " (" + std::to_string(n) + ")" : std::string();
    const size_t fixed = number.size() + ext.size();
    if (stem.size() + fixed > maxBytes) {
        // An extension that would leave no room for the stem is dropped, so that the number
        // survives.
        if (fixed >= maxBytes) {
            ext.clear();
        }
        // "abcdef.txt" with 1 and a limit of 10: number and extension take 4 bytes each, so 2
        // remain and the result is "ab (1).txt".
        size_t keep = maxBytes > number.size() + ext.size() ? maxBytes - number.size() - ext.size() : 0;
        if (keep < stem.size()) {
            // Never cut inside a UTF-8 sequence.
            while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
            stem.resize(keep);
        }
    }
    return stem + number + ext;
}

bool FsTree_Copy(int fromDir, const std::string& name, int toDir, const FsNameFor& nameFor, const std::string& shown,
                 std::string& madeName, FsTreeFailure& failure)
{
    struct stat st;
    if (fstatat(fromDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(failure, shown, errno);
    // Tries to create each name in turn instead of asking first whether it exists, so another
    // program taking the name in between only leads to the next number.
    for (int n = 0; n <= kFsMaxNumberedName; ++n) {
        std::string candidate = nameFor(n);
        int result = MakeEntry(fromDir, name, st, toDir, candidate, shown, failure);
        if (result == 0) {
            madeName = candidate;
            return true;
        }
        // The failure is already recorded, and another name would not help.
        if (result == kRecorded) return false;
        if (result != EEXIST) return Fail(failure, shown, result);
    }
    return Fail(failure, shown, EEXIST);
}

bool FsTree_Remove(int dir, const std::string& name, const std::string& shown, FsTreeFailure& failure)
{
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(failure, shown, errno);
    // A link to a folder comes here as well, so the link goes and what it points to stays.
    if (!S_ISDIR(st.st_mode)) {
        // A folder that took the name meanwhile fails here (EISDIR) rather than being entered.
        if (unlinkat(dir, name.c_str(), 0) != 0) return Fail(failure, shown, errno);
        return true;
    }
    {
        // The block closes the descriptor before the folder itself is removed.
        COpenFd sub(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.Valid()) return Fail(failure, shown, errno);
        std::vector<std::string> names;
        int error = 0;
        // The names are read in full first, as removing entries during a listing could upset it.
        if (!ListNames(sub.Get(), names, error)) return Fail(failure, shown, error);
        for (const std::string& child : names)
            if (!FsTree_Remove(sub.Get(), child, Child(shown, child), failure)) return false;
    }
    // Works only on an empty folder, so an entry added since the listing makes it fail.
    if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return Fail(failure, shown, errno);
    return true;
}

std::string Fs_FolderPath(int dir)
{
    // The kernel shows each open descriptor here as a link to its current path.
    std::string link = "/proc/self/fd/" + std::to_string(dir);
    std::string path(4096, '\0');
    ssize_t n;
    while ((n = readlink(link.c_str(), path.data(), path.size())) == ssize_t(path.size())) path.resize(path.size() * 2);
    // readlink adds no terminator and does not report cutting off, so the loop above repeats with
    // twice the room while the buffer comes back full. A failure gives an empty path.
    if (n <= 0) return std::string();
    path.resize(size_t(n));
    return path;
}

}  // namespace velmor
