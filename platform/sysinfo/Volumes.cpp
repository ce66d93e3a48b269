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

std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// udev names the links of /dev/disk/by-label with "\xHH" for unsafe bytes.
std::string DecodeLabel(std::string_view name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            char hex[3] = {name[i + 2], name[i + 3], 0};
            char* end = nullptr;
            long v = std::strtol(hex, &end, 16);
            if (end == hex + 2) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += name[i];
    }
    return out;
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
        labels[RealPath(folder + "/" + e->d_name)] = DecodeLabel(name);
    }
    closedir(dir);
    return labels;
}

bool IsLocalDisk(const MountEntry& m)
{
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
        v.freeBytes = uint64_t(s.f_bavail) * s.f_frsize;
    }
    return v;
}

}  // namespace

std::vector<VolumeInfo> Volume_List()
{
    std::vector<MountEntry> mounts = Mount_List();
    std::map<std::string, std::string> labels = Labels();

    // What is mounted last at a point hides what was mounted there before.
    const MountEntry* root = nullptr;
    for (const MountEntry& m : mounts) {
        if (m.mountPoint == "/") root = &m;
    }
    std::vector<VolumeInfo> volumes{Describe("/", root, labels)};

    // A device mounted at several points (bind mounts, subvolumes) counts once.
    std::set<std::string> seen;
    if (root) seen.insert(root->source);
    for (const MountEntry& m : mounts) {
        if (m.mountPoint == "/" || !IsLocalDisk(m) || !seen.insert(m.source).second) continue;
        volumes.push_back(Describe(m.mountPoint, &m, labels));
    }
    return volumes;
}

}  // namespace velmor
