// Folder listings: the entries of a folder with their attributes, sizes and times, and
// the network shares of a server as the network file systems mounted from it now.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/Mounts.h"
#include "platform/fs/fileio/FileIo.h"

namespace velmor {

// The file system compresses the file's data (beside the bits of FileAttributes.h).
inline constexpr uint32_t kFileAttrCompressed = 0x800;

struct FsDirEntry {
    std::string name;
    uint32_t attributes = 0;  // kFileAttr* bits, as Fs_GetAttributes derives them
    int64_t size = 0;         // 0 for a folder
    FileTime creationTime = 0;
    FileTime accessTime = 0;
    FileTime writeTime = 0;
};

// Reads the entries of one folder in the order the file system gives them, "." and
// ".." included. Symbolic links are described by what they point to.
class FsDirReader {
public:
    FsDirReader() = default;
    FsDirReader(const FsDirReader&) = delete;
    FsDirReader& operator=(const FsDirReader&) = delete;
    ~FsDirReader() { Close(); }

    // A "//server/share/..." folder is reached through its mounted share.
    bool Open(const std::string& folder);
    // False at the end, and on a read error, which ends the listing.
    bool Next(FsDirEntry& entry);
    void Close();

private:
    DIR* m_dir = nullptr;
};

// The shares of a server (compared without case) among the mounts (those mounted now
// by default), as the path below "//server/" of each: "music" for //nas/music,
// "export/music" for an nfs export nas:/export/music, so that "//server/" + share
// names the mounted folder. Each once, in mount order; a mount of a server's root
// names no share.
std::vector<std::string> Fs_ListShares(const std::vector<MountEntry>& mounts, std::string_view server);
std::vector<std::string> Fs_ListShares(std::string_view server);

}  // namespace velmor
