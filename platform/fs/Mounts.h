// The mounted file systems, read from /proc/self/mountinfo. Mount points play the part
// of drive roots, and mounted network file systems the part of network shares, which
// the program names "//server/share".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct MountEntry {
    std::string mountPoint;  // absolute, unescaped
    std::string fsType;      // "ext4", "cifs", "nfs4", "fuse.sshfs" ...
    std::string source;      // "/dev/sda1", "//nas/music", "nas:/export" ...
};

// Parses the text of a mountinfo file; malformed lines are skipped.
std::vector<MountEntry> Mount_ParseInfo(std::string_view text);

// The mounts of this process now; empty when the table cannot be read.
std::vector<MountEntry> Mount_List();

// The mounts listed in a mountinfo file ("/proc/self/mountinfo" for this process);
// false, with the list empty, when the file cannot be read.
bool Mount_ReadTable(const std::string& path, std::vector<MountEntry>& mounts);

// The mount point that holds an absolute path: the longest mount point whose
// components begin the path's ("/" when no other does). Compares texts only.
std::string Mount_FindRoot(const std::vector<MountEntry>& mounts, std::string_view path);
std::string Mount_FindRoot(std::string_view path);

// The "//server/path" name of a network mount ("//nas/music" for cifs //nas/music,
// "//nas/export/music" for nfs nas:/export/music); empty for other file systems.
std::string Mount_ShareName(const MountEntry& mount);

// The local path of a "//server/share/..." path through the network mount whose name
// begins it (server names compare without case); empty when no such share is mounted.
std::string Mount_ResolveShare(const std::vector<MountEntry>& mounts, std::string_view uncPath);
std::string Mount_ResolveShare(std::string_view uncPath);

}  // namespace velmor
