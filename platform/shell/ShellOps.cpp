/*
 * Turns a list of wide-character paths into one copy, move or delete, worked entry by entry
 * through open folder descriptors. ShellOp_Run parses the list, asks for consent to a delete or
 * opens the destination of a copy or move, then splits a path into parent and name, looks the
 * entry up and hands it to CopyOne, MoveOne or DeleteOne. Those lean on the tree, trash and rename
 * calls and answer through Failed, which shows the message box itself, so a Failed result has
 * already been reported. No state outlives a call; the request is passed along unchanged for its
 * kind, owner and undo flag.
 */
#include "platform/shell/ShellOps.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dialogs/DialogHost.h"
#include "platform/fs/Mounts.h"
#include "platform/shell/FileTree.h"
#include "platform/shell/OpenFd.h"
#include "platform/shell/Trash.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

// Failures of our own beside the errno values and those of the tree and the trash.
constexpr int kIntoItself = -100;
constexpr int kNoShare = -101;
constexpr int kBadPath = -102;

// A source as the user named it, and where it lies.
struct Source {
    // Kept exactly as given, trailing slashes and network form included, because messages quote
    // it; parent and name come from the resolved local path instead.
    std::string shown;
    std::string parent;
    std::string name;
};

// The list u"/a\0/b\0\0" gives "/a" and "/b": the view stops at a NUL, p steps over it, and a NUL
// where the next path would begin ends the loop. An empty path therefore cannot be an item, and a
// list without its closing extra NUL would be read past its end.
std::vector<std::string> ParseList(const char16_t* list)
{
    std::vector<std::string> paths;
    if (!list) return paths;
    for (const char16_t* p = list; *p;) {
        std::u16string_view path(p);
        paths.push_back(Wide_ToAnsi(path));
        p += path.size() + 1;
    }
    return paths;
}

// Exactly two leading slashes followed by something else: "//server/share" counts, while "//" and
// "///tmp" are ordinary local paths.
bool IsNetworkPath(const std::string& path) { return path.size() > 2 && path[0] == '/' && path[1] == '/' && path[2] != '/'; }

// The path to hand to the system; empty for a network path whose share is not mounted.
std::string LocalPath(const std::string& path) { return IsNetworkPath(path) ? Mount_ResolveShare(path) : path; }

// Cuts the resolved path at its last slash: "/a/b/" loses the trailing slash and gives parent "/a"
// and name "b", "/b" gives parent "/", and a bare "b" gives parent ".". Returns 0 or one of the
// codes above; shown is filled in even on failure.
int SplitSource(const std::string& text, Source& source)
{
    source.shown = text;
    std::string local = LocalPath(text);
    if (local.empty()) return IsNetworkPath(text) ? kNoShare : kBadPath;
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    size_t slash = local.rfind('/');
    source.name = slash == std::string::npos ? local : local.substr(slash + 1);
    source.parent = slash == std::string::npos ? "." : slash == 0 ? "/" : local.substr(0, slash);
    // "/" leaves an empty name, and "." or ".." name a folder by its position rather than by an
    // entry in parent, so none of them can be renamed or removed as an entry.
    if (source.name.empty() || source.name == "." || source.name == "..") return kBadPath;
    return 0;
}

// The special codes are negative and errno values positive, so one int carries both without
// overlap.
std::string Reason(int error)
{
    switch (error) {
    case kIntoItself: return "The destination folder is inside the source folder.";
    case kNoShare: return "The network share is not connected.";
    case kBadPath: return "The name is not a file or folder that can be used here.";
    case kFsTreeSpecialFile: return "It is not a file, folder or link.";
    case kTrashUnsafe: return "The trash folder there is not a private folder of this user.";
    default: break;
    }
    char buffer[256];
    // This is the GNU strerror_r, which returns the text and may leave buffer unused, so the
    // return value must be read and not the buffer.
    return std::string(strerror_r(error, buffer, sizeof buffer)) + ".";
}

const char* Caption(ShellOpKind kind)
{
    switch (kind) {
    case ShellOpKind::Copy: return "Error Copying File or Folder";
    case ShellOpKind::Move: return "Error Moving File or Folder";
    case ShellOpKind::Delete: break;
    }
    return "Error Deleting File or Folder";
}

void Report(const ShellOpRequest& request, const std::string& text)
{
    MessageBoxRequest box;
    box.owner = request.owner;
    box.caption = Caption(request.kind);
    box.text = text;
    box.style = kMbOk | kMbIconError;
    Dialogs_Host().MessageBox(box);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

const char* Verb(const ShellOpRequest& request)
{
    switch (request.kind) {
    case ShellOpKind::Copy: return "copy";
    case ShellOpKind::Move: return "move";
    case ShellOpKind::Delete: break;
    }
    return "delete";
}

// Reports and returns the result in one step, so callers can write it as their return statement.
// shown may be an entry deep below the source, when a tree operation stopped there.
ShellOpResult Failed(const ShellOpRequest& request, const std::string& shown, int error)
{
    const bool toTrash = request.kind == ShellOpKind::Delete && request.allowUndo;
    const std::string text = toTrash ? "Cannot move " + Quoted(shown) + " to the Trash"
                                     : std::string("Cannot ") + Verb(request) + " " + Quoted(shown);
    Report(request, text + ": " + Reason(error));
    return ShellOpResult::Failed;
}

bool Confirm(const ShellOpRequest& request, const std::vector<std::string>& paths)
{
    MessageBoxRequest box;
    box.owner = request.owner;
    box.style = kMbYesNo | (request.allowUndo ? kMbIconQuestion : kMbIconWarning);
    if (paths.size() == 1) {
        Source source;
        // The return code is not needed here: a path that could not be resolved leaves name empty,
        // and the question then quotes the full path. The error itself comes up later, when
        // ShellOp_Run splits the path again.
        SplitSource(paths[0], source);
        struct stat st;
        const std::string local = LocalPath(paths[0]);
        const bool folder = !local.empty() && lstat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        box.caption = folder ? "Delete Folder" : "Delete File";
        const std::string name = Quoted(source.name.empty() ? paths[0] : source.name);
        box.text = request.allowUndo ? "Are you sure you want to move " + name + " to the Trash?"
                                     : "Are you sure you want to permanently delete " + name + "?";
    } else {
        box.caption = "Delete Multiple Items";
        const std::string count = std::to_string(paths.size());
        box.text = request.allowUndo ? "Are you sure you want to move these " + count + " items to the Trash?"
                                     : "Are you sure you want to permanently delete these " + count + " items?";
    }
    return Dialogs_Host().MessageBox(box) == kIdYes;
}

// Inode numbers are unique only within one file system, so the device has to match too.
bool SameNode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the open folder is the folder of st or lies below it, walking up through "..".
bool IsInside(int folder, const struct stat& st)
{
    // A duplicate, because the walk closes each descriptor it leaves and the caller's must stay
    // open. With folder at /a/b/c and st describing /a, the loop compares c, b, then a, and
    // returns true. Comparing nodes instead of path text also sees through links in the way the
    // path was spelled.
    int fd = dup(folder);
    for (int depth = 0; fd >= 0 && depth < 4096; ++depth) {
        struct stat here, up;
        if (fstat(fd, &here) != 0) break;
        if (SameNode(here, st)) {
            close(fd);
            return true;
        }
        int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = parent;
        // At the root ".." leads back to the root itself, so equal nodes mean there is nothing
        // further up.
        if (fd < 0 || fstat(fd, &up) != 0 || SameNode(up, here)) break;  // the root
    }
    if (fd >= 0) close(fd);
    return false;
}

// The lambda holds its own copies of name and folder, so it does not depend on the caller's
// variables.
FsNameFor NamesFor(const std::string& name, bool folder)
{
    return [name, folder](int n) { return Fs_NumberedName(name, n, folder); };
}

ShellOpResult CopyOne(const ShellOpRequest& request, int from, const Source& source, const struct stat& st, int to)
{
    if (S_ISDIR(st.st_mode) && IsInside(to, st)) return Failed(request, source.shown, kIntoItself);
    std::string made;
    FsTreeFailure failure;
    if (!FsTree_Copy(from, source.name, to, NamesFor(source.name, S_ISDIR(st.st_mode)), source.shown, made, failure))
        return Failed(request, failure.path, failure.error);
    return ShellOpResult::Done;
}

ShellOpResult MoveOne(const ShellOpRequest& request, int from, const Source& source, const struct stat& st, int to)
{
    const bool folder = S_ISDIR(st.st_mode);
    if (folder && IsInside(to, st)) return Failed(request, source.shown, kIntoItself);
    struct stat fromSt, toSt;
    // Already in the destination: without this check the entry would find its own name taken and
    // be renamed to "name (1)".
    if (fstat(from, &fromSt) == 0 && fstat(to, &toSt) == 0 && SameNode(fromSt, toSt)) return ShellOpResult::Done;

    for (int n = 0; n <= kFsMaxNumberedName; ++n) {
        const std::string candidate = Fs_NumberedName(source.name, n, folder);
        // The kernel tests for the name and renames in one step, so a name that appears in between
        // gives EEXIST instead of being overwritten. With "a.txt" and "a (1).txt" taken, the third
        // try, n = 2, lands.
        if (renameat2(from, source.name.c_str(), to, candidate.c_str(), RENAME_NOREPLACE) == 0) return ShellOpResult::Done;
        int error = errno;
        if (error == EINVAL) {
            // A file system without no-replace renames: look, then rename.
            struct stat there;
            if (fstatat(to, candidate.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) continue;
            if (renameat(from, source.name.c_str(), to, candidate.c_str()) == 0) return ShellOpResult::Done;
            error = errno;
        }
        if (error == EEXIST) continue;
        if (error != EXDEV) return Failed(request, source.shown, error);

        // Across file systems: the whole copy first, the original only once it is complete.
        std::string made;
        FsTreeFailure failure;
        // Names are tried afresh from n = 0 here, so made, not candidate, tells where the copy
        // went.
        if (!FsTree_Copy(from, source.name, to, NamesFor(source.name, folder), source.shown, made, failure))
            return Failed(request, failure.path, failure.error);
        if (!FsTree_Remove(from, source.name, source.shown, failure)) {
            // Removal stops part way, so the original may already be incomplete; the message says
            // where the full copy is.
            Report(request, "Cannot move " + Quoted(source.shown) + ": it was copied to " + Quoted(request.to + "/" + made) +
                                ", but " + Quoted(failure.path) + " could not be removed: " + Reason(failure.error));
            return ShellOpResult::Failed;
        }
        return ShellOpResult::Done;
    }
    return Failed(request, source.shown, EEXIST);
}

ShellOpResult DeleteOne(const ShellOpRequest& request, int from, const Source& source)
{
    if (request.allowUndo) {
        // A trash failure is reported and ends there; it never falls back to a permanent delete.
        int error = Trash_Put(from, source.name);
        return error ? Failed(request, source.shown, error) : ShellOpResult::Done;
    }
    FsTreeFailure failure;
    if (!FsTree_Remove(from, source.name, source.shown, failure)) return Failed(request, failure.path, failure.error);
    return ShellOpResult::Done;
}

}  // namespace

ShellOpResult ShellOp_Run(const ShellOpRequest& request)
{
    const std::vector<std::string> paths = ParseList(request.from);
    if (paths.empty()) return ShellOpResult::Done;

    // Stays invalid for a delete. For a copy or move it is opened once for the whole list, so
    // later entries land in the same folder even if its path is renamed meanwhile.
    COpenFd to;
    if (request.kind == ShellOpKind::Delete) {
        if (!Confirm(request, paths)) return ShellOpResult::Cancelled;
    } else {
        const std::string local = LocalPath(request.to);
        if (local.empty()) {
            Report(request, std::string("Cannot ") + Verb(request) + " to " + Quoted(request.to) + ": " +
                                Reason(IsNetworkPath(request.to) ? kNoShare : kBadPath));
            return ShellOpResult::Failed;
        }
        to.Reset(open(local.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!to.Valid()) {
            Report(request, std::string("Cannot ") + Verb(request) + " to " + Quoted(request.to) + ": " + Reason(errno));
            return ShellOpResult::Failed;
        }
    }

    for (const std::string& path : paths) {
        Source source;
        if (int error = SplitSource(path, source)) return Failed(request, path, error);
        COpenFd from(open(source.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        // Looked up without following links, so a link to a folder is treated as a link, not as a
        // folder, by the S_ISDIR tests further on.
        if (!from.Valid() || fstatat(from.Get(), source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Failed(request, path, errno);
        ShellOpResult result;
        switch (request.kind) {
        case ShellOpKind::Copy: result = CopyOne(request, from.Get(), source, st, to.Get()); break;
        case ShellOpKind::Move: result = MoveOne(request, from.Get(), source, st, to.Get()); break;
        default: result = DeleteOne(request, from.Get(), source); break;
        }
        if (result != ShellOpResult::Done) return result;
    }
    return ShellOpResult::Done;
}

}  // namespace velmor
