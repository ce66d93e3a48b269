/*
 * Builds the volume list by joining the mount table with the labels that udev publishes as links.
 * Volume_List picks the mounts, and Describe adds label, type and sizes to those that remain, so
 * statvfs is not called for a mount that was filtered out. Both sides of the join go through
 * RealPath, because either may name a device by a link.
 */
#include "platform/sysinfo/Volumes.h"

#include <dirent.h>
#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "platform/fs/Mounts.h"

namespace velmor {
namespace {

// A path that cannot be resolved comes back unchanged, so it can still serve as a map key.
std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Device path (resolved) to file-system label.
std::map<std::string, std::string> Labels()
{
    std::map<std::string, std::string> labels;
    const std::string folder = "/dev/disk/by-label";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return labels;
    while (dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        labels[RealPath(folder + "/" + e->d_name)] = Volume_DecodeLabel(name);
    }
    closedir(dir);
    return labels;
}

bool IsLocalDisk(const MountEntry& m)
{
    // Network shares and virtual file systems such as tmpfs or proc have no source below /dev/.
    return m.source.starts_with("/dev/") && !m.source.starts_with("/dev/loop") && m.fsType != "squashfs";
}

VolumeInfo Describe(const std::string& mountPoint, const MountEntry* mount,
                    const std::map<std::string, std::string>& labels)
{
    VolumeInfo v;
    v.mountPoint = mountPoint;
    if (mount) {
        v.fsType = mount->fsType;
        if (mount->source.starts_with("/dev/")) {
            auto it = labels.find(RealPath(mount->source));
            if (it != labels.end()) v.label = it->second;
        }
    }
    struct statvfs s{};
    if (statvfs(mountPoint.c_str(), &s) == 0) {
        v.sizesKnown = true;
        v.totalBytes = uint64_t(s.f_blocks) * s.f_frsize;
        // f_bavail leaves out blocks reserved for privileged users, so total minus free can exceed
        // the space really used.
        v.freeBytes = uint64_t(s.f_bavail) * s.f_frsize;
    }
    return v;
}

}  // namespace

std::string Volume_DecodeLabel(std::string_view name)
{
    auto hex = [](char c) {
        return (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // Only two hex digits make an escape: a sign or a space is text, as udev never writes them.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 && hex(name[i + 3]) >= 0) {
            // "My\x20Disk" becomes "My Disk": 2 << 4 | 0 is 32, a space. A multi-byte UTF-8 letter
            // is rebuilt one escape at a time.
            out += char(hex(name[i + 2]) << 4 | hex(name[i + 3]));
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

std::vector<VolumeInfo> Volume_List()
{
    std::vector<MountEntry> mounts = Mount_List();
    std::map<std::string, std::string> labels = Labels();

    // What is mounted last at a point hides what was mounted there before.
    const MountEntry* root = nullptr;
    for (const MountEntry& m : mounts) {
        // root points into mounts, which must not change while it is in use.
        if (m.mountPoint == "/") root = &m;
    }
    // The root is listed whatever its type, even without an entry in the mount table; type and
    // label then stay empty.
    std::vector<VolumeInfo> volumes{Describe("/", root, labels)};

    // A device mounted at several points (bind mounts, subvolumes) counts once.
    std::set<std::string> seen;
    if (root) seen.insert(root->source);
    for (const MountEntry& m : mounts) {
        // The insertion comes last, so only local disks enter the set, and the first mount of a
        // device is the one listed.
        if (m.mountPoint == "/" || !IsLocalDisk(m) || !seen.insert(m.source).second) continue;
        volumes.push_back(Describe(m.mountPoint, &m, labels));
    }
    return volumes;
}

}  // namespace velmor
