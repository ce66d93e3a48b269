// The volumes of this machine that play the part of drives: the root file system first,
// then every other mounted local disk once, with its label, file system and sizes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct VolumeInfo {
    std::string mountPoint;
    std::string label;   // the file system's label; empty when it has none
    std::string fsType;  // "ext4", "vfat", "ntfs3" ...
    bool sizesKnown = false;
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;  // free to this user
};

// Network file systems are left out: asking an unreachable server for its sizes can
// block for minutes. Read-only loop images (snaps) are left out too.
std::vector<VolumeInfo> Volume_List();

// The label a link name of /dev/disk/by-label stands for: udev writes bytes outside its
// safe set as "\xHH".
std::string Volume_DecodeLabel(std::string_view name);

}  // namespace velmor
