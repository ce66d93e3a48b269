/*
 * Reads a folder one entry at a time and, separately, derives a server's share names from the
 * mount table. Next yields entries only after a successful Open; it takes one name from the
 * directory stream, queries it relative to that open directory, and converts the result to
 * attribute bits and 1601-based times. The share functions keep no state and need no reader.
 */
#include "platform/fs/dirlist/DirList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs/FileAttributes.h"
#include "platform/text/AsciiText.h"

namespace velmor {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600;

FileTime ToFileTime(const statx_timestamp& t)
{
    // An earlier time would turn negative and wrap in the unsigned result.
    if (t.tv_sec < -kEpochDelta) return 0;
    // The start of 1970 gives 11644473600 * 10000000 = 116444736000000000.
    return FileTime(t.tv_sec + kEpochDelta) * 10000000u + FileTime(t.tv_nsec / 100);
}

// The same rules as Fs_GetAttributes, from what one statx call gave.
uint32_t AttributesOf(int dirFd, const char* name, const struct statx& sx)
{
    uint32_t attr = 0;
    if (S_ISDIR(sx.stx_mode)) attr |= kFileAttrDirectory;
    else if (!S_ISREG(sx.stx_mode)) attr |= kFileAttrSystem;
    std::string_view n(name);
    if (n.size() > 1 && n[0] == '.' && n != "..") attr |= kFileAttrHidden;
    // Only a refusal of write access counts: a dangling link fails with ENOENT and is not marked
    // read-only.
    if (faccessat(dirFd, name, W_OK, 0) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        attr |= kFileAttrReadOnly;
    if ((sx.stx_attributes_mask & STATX_ATTR_COMPRESSED) && (sx.stx_attributes & STATX_ATTR_COMPRESSED))
        attr |= kFileAttrCompressed;
    return attr ? attr : kFileAttrNormal;
}

}  // namespace

bool FsDirReader::Open(const std::string& folder)
{
    Close();
    bool network = folder.size() > 2 && folder[0] == '/' && folder[1] == '/' && folder[2] != '/';
    std::string local = network ? Mount_ResolveShare(folder) : folder;
    if (local.empty()) return false;
    int fd = open(local.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    m_dir = fdopendir(fd);
    // fdopendir owns the descriptor only on success; after that closedir closes it.
    if (!m_dir) close(fd);
    return m_dir != nullptr;
}

bool FsDirReader::Next(FsDirEntry& entry)
{
    if (!m_dir) return false;
    errno = 0;
    const dirent* d = readdir(m_dir);
    if (!d) return false;
    const int dirFd = dirfd(m_dir);
    struct statx sx;
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    // A link that points nowhere is still listed, described by the link itself.
    if (statx(dirFd, d->d_name, 0, mask, &sx) != 0 && statx(dirFd, d->d_name, AT_SYMLINK_NOFOLLOW, mask, &sx) != 0)
        sx = {};
    entry.name = d->d_name;
    // If both queries failed, sx is all zero: the entry is still returned, as a system file of
    // size 0 dated 1970.
    entry.attributes = AttributesOf(dirFd, d->d_name, sx);
    entry.size = S_ISDIR(sx.stx_mode) ? 0 : int64_t(sx.stx_size);
    entry.writeTime = ToFileTime(sx.stx_mtime);
    entry.accessTime = ToFileTime(sx.stx_atime);
    entry.creationTime = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime) : entry.writeTime;
    return true;
}

void FsDirReader::Close()
{
    if (m_dir) closedir(m_dir);
    // Makes a second Close harmless and a later Next return false.
    m_dir = nullptr;
}

std::vector<std::string> Fs_ListShares(const std::vector<MountEntry>& mounts, std::string_view server)
{
    std::vector<std::string> shares;
    if (server.empty()) return shares;
    for (const MountEntry& mount : mounts) {
        std::string name = Mount_ShareName(mount);  // "//host/path..." or empty
        if (name.size() < 3) continue;
        // For "//nas/export/music" the search starts past the leading slashes and finds 5, giving
        // server "nas" and share "export/music".
        size_t slash = name.find('/', 2);
        if (slash == std::string::npos || slash + 1 >= name.size()) continue;
        if (!Ascii_EqualNoCase(std::string_view(name).substr(2, slash - 2), server)) continue;
        std::string share = name.substr(slash + 1);
        // Shares compare with case, so "Music" and "music" both stay.
        if (std::find(shares.begin(), shares.end(), share) == shares.end()) shares.push_back(std::move(share));
    }
    return shares;
}

std::vector<std::string> Fs_ListShares(std::string_view server) { return Fs_ListShares(Mount_List(), server); }

}  // namespace velmor
