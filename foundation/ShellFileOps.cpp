/*
 * Carries out file and folder operations with POSIX and std::filesystem calls and reports plain 1
 * or 0 instead of throwing file system errors. Paths that go to those calls first pass through
 * LocalPath, which turns a "//server/share" path into its mounted location; an empty result means
 * the share is not mounted and ends the operation. A failure part way undoes nothing: files
 * already deleted and folders already made stay so.
 */
#include "foundation/ShellFileOps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/FileStream.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/Mounts.h"

namespace velmor {
namespace {

// Exactly two leading slashes with something after them: "//server" is a network path, "//" and
// "///x" are not.
bool IsNetworkPath(const std::string& path) { return path.size() > 2 && path[0] == '/' && path[1] == '/' && path[2] != '/'; }

// The path to hand to the system: a network path through its mounted share, empty
// when that share is not mounted.
std::string LocalPath(const CStr& path)
{
    std::string text = path.ToUtf8();
    return IsNetworkPath(text) ? Mount_ResolveShare(text) : text;
}

// The root counts as a component, but the two slashes of a network path do not: "/home/user" gives
// 3, "//server/share" gives 2, "name" gives 1. Repeated and trailing slashes add nothing.
int CountComponents(const std::string& path)
{
    int count = (!path.empty() && path[0] == '/' && !IsNetworkPath(path)) ? 1 : 0;  // the root
    size_t pos = 0;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        if (slash > pos) ++count;
        pos = slash + 1;
    }
    return count;
}

}  // namespace

std::unique_ptr<char16_t[]> MakeMultiSz(const CStrArray& strings)
{
    if (strings.IsEmpty()) return nullptr;
    // Starts at 1 for the final NUL. "ab" and "c" need 1 + 3 + 2 = 6 units: a, b, 0, c, 0, 0.
    size_t total = 1;
    for (const CStr& s : strings) total += size_t(s.GetLength()) + 1;
    auto buffer = std::make_unique<char16_t[]>(total);
    char16_t* out = buffer.get();
    for (const CStr& s : strings) {
        std::memcpy(out, s.GetString(), size_t(s.GetLength()) * sizeof(char16_t));
        out += s.GetLength();
        *out++ = 0;
    }
    *out = 0;
    return buffer;
}

int ShellDeleteFiles(const CStrArray& files)
{
    for (const CStr& file : files) {
        std::string local = LocalPath(file);
        struct stat st;
        // lstat looks at a link itself, so a link to a folder is unlinked below and its target
        // stays. A file that does not exist counts as a failure.
        if (local.empty() || lstat(local.c_str(), &st) != 0) return 0;
        if (S_ISDIR(st.st_mode)) {
            // remove_all deletes links inside the folder, never what they point to.
            std::error_code ec;
            std::filesystem::remove_all(local, ec);
            if (ec) return 0;
        } else if (unlink(local.c_str()) != 0) {
            return 0;
        }
    }
    return 1;
}

int ShellRenameFiles(const CStr& from, const CStr& to)
{
    std::string source = LocalPath(from);
    std::string target = LocalPath(to);
    if (source.empty() || target.empty()) return 0;
    // The kernel checks for the target and renames in one step, so a target that appears at the
    // last moment is not replaced.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 1;
    // EINVAL and ENOSYS can mean that the flag is not supported; any other error, such as an
    // existing target or another file system, is final.
    if (errno != EINVAL && errno != ENOSYS) return 0;
    // A file system without no-replace renames: look first, then rename.
    struct stat st;
    // lstat also finds a link whose target is gone, so such a link counts as taken.
    if (lstat(target.c_str(), &st) == 0) return 0;
    return rename(source.c_str(), target.c_str()) == 0 ? 1 : 0;
}

int File_Copy(const CStr& source, const CStr& target)
{
    std::string from = LocalPath(source);
    std::string to = LocalPath(target);
    if (from.empty() || to.empty()) return 0;
    std::error_code ec;
    // Fails rather than truncating when both name the same file.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? 0 : 1;
}

int Path_IsDirectory(const CStr& path)
{
    uint32_t attr = Fs_GetAttributes(path.ToUtf8());
    return (attr != kFileAttrInvalid && (attr & kFileAttrDirectory)) ? 1 : 0;
}

int CreateFolderPath(const CStr& path)
{
    if (path.GetLength() <= 1 || !Net_ConnectUncServer(path)) return 0;
    std::string local = LocalPath(path);
    if (local.empty()) return 0;
    // Grows by one component per round: "/a//b" makes built "/", then "/a", then "/a/b"; the empty
    // piece between the double slashes is skipped.
    std::string built = local[0] == '/' ? "/" : "";
    size_t pos = 0;
    while (pos < local.size()) {
        size_t slash = local.find('/', pos);
        if (slash == std::string::npos) slash = local.size();
        if (slash > pos) {
            if (!built.empty() && built.back() != '/') built += '/';
            built.append(local, pos, slash - pos);
            struct stat st;
            // stat follows links, so a link to a folder serves as a level of the path.
            if (stat(built.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return 0;
            } else if (mkdir(built.c_str(), 0777) != 0 && errno != EEXIST) {
                return 0;
            }
        }
        pos = slash + 1;
    }
    return 1;
}

int CreateUniqueFolder(const CStr& folderPath, CStr& result)
{
    // Trailing slashes must go before the split below, or base would come out empty.
    CStr path = folderPath;
    while (path.GetLength() > 1 && path.GetAt(path.GetLength() - 1) == u'/') path.SetLength(path.GetLength() - 1);
    // Two components guarantee a slash to split at, and keep the root itself and a bare server
    // name from being used as the folder.
    if (CountComponents(path.ToUtf8()) < 2) return 0;
    int slash = path.ReverseFind(u'/');
    CStr parent = path.Left(slash + 1);
    CStr base = path.Mid(slash + 1);
    // mkdir is the test and the creation in one step: a folder that exists, or appears
    // meanwhile, is never taken over.
    for (int n = 0; n < 999; ++n) {
        CStr candidate = parent;
        if (n == 0) {
            candidate.AppendStr(base);
        } else {
            CStr name;
            name.Format(u"%s (%d)", base.GetString(), n);
            candidate.AppendStr(name);
        }
        std::string local = LocalPath(candidate);
        if (local.empty()) return 0;
        if (mkdir(local.c_str(), 0777) == 0) {
            result = candidate;
            return 1;
        }
        // Only a taken name is worth another number; a missing parent or a denied right would fail
        // the same way each time.
        if (errno != EEXIST) return 0;
    }
    return 0;
}

}  // namespace velmor
