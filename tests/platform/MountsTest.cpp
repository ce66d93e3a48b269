/*
 * Checks how mount lines become entries and how paths are matched to them. Most cases run on a
 * fixed table: it is parsed, then a path is looked up for its mount point, or a share name is
 * built from an entry and resolved back to a local path. The last test compares the lookup on the
 * running system with stat.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fs/Mounts.h"

using namespace velmor;

namespace {

// Ten lines, of which one is no mount line, so nine entries come out and the indexes after it move
// up: m[7] is the inner disk and m[8] the IPv6 share. The octal \040 stands for a space, the
// optional fields before the dash number from none to two, and the last line has no line feed.
const char kMountInfo[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "40 22 8:17 / /media/My\\040Disk rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "41 22 0:50 / /mnt/nas rw - cifs //NAS/Music rw\n"
    "42 22 0:51 / /mnt/exp rw - nfs4 nas2:/export//video/ rw\n"
    "43 22 0:52 / /mnt/ssh rw - fuse.sshfs me@box:/data rw\n"
    "44 22 0:53 / /mnt/dav rw - fuse https://dav.example.com:8443/remote.php/files rw\n"
    "not a mount line\n"
    "45 40 8:33 / /media/My\\040Disk/inner rw - ext4 /dev/sdc1 rw\n"
    "46 22 0:54 / /mnt/v6 rw - nfs [fe80::1]:/srv rw";

// The mount point that stat(1) reports for a path.
std::string StatMountPoint(const std::string& path)
{
    // If the command cannot run, the result is empty, which the caller asserts against.
    std::string command = "stat -c %m '" + path + "'";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

TEST(Mounts, ParsesAndUnescapesMountInfo)
{
    std::vector<MountEntry> m = Mount_ParseInfo(kMountInfo);
    ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(m[2].mountPoint, "/media/My Disk");
    EXPECT_EQ(m[2].fsType, "vfat");
    EXPECT_EQ(m[3].source, "//NAS/Music");
    EXPECT_EQ(m[8].mountPoint, "/mnt/v6");
}

TEST(Mounts, RootIsTheDeepestMountPointByComponents)
{
    std::vector<MountEntry> m = Mount_ParseInfo(kMountInfo);
    EXPECT_EQ(Mount_FindRoot(m, "/media/My Disk/a.mp3"), "/media/My Disk");
    EXPECT_EQ(Mount_FindRoot(m, "/media/My Disk//inner/x"), "/media/My Disk/inner");
    // A plain prefix comparison would match the disk here; whole components do not.
    EXPECT_EQ(Mount_FindRoot(m, "/media/My Diskette/x"), "/");
    EXPECT_EQ(Mount_FindRoot(m, "/proc"), "/proc");
    EXPECT_EQ(Mount_FindRoot(m, "/home/me"), "/");
    EXPECT_EQ(Mount_FindRoot({}, "/home/me"), "/");
}

TEST(Mounts, NetworkMountsAreNamedAndResolvedAsShares)
{
    std::vector<MountEntry> m = Mount_ParseInfo(kMountInfo);
    EXPECT_EQ(Mount_ShareName(m[0]), "");
    EXPECT_EQ(Mount_ShareName(m[3]), "//NAS/Music");
    // The colon form becomes a share path, with the doubled slash and the one at the end removed.
    EXPECT_EQ(Mount_ShareName(m[4]), "//nas2/export/video");
    EXPECT_EQ(Mount_ShareName(m[5]), "//box/data");
    EXPECT_EQ(Mount_ShareName(m[6]), "//dav.example.com/remote.php/files");
    EXPECT_EQ(Mount_ShareName(m[8]), "//[fe80::1]/srv");
    EXPECT_EQ(Mount_ShareName({"/mnt/w", "cifs", "\\\\srv\\share"}), "//srv/share");

    // The host matches without regard to case, and the rest of the path is put after the mount
    // point.
    EXPECT_EQ(Mount_ResolveShare(m, "//nas/Music/a/b.mp3"), "/mnt/nas/a/b.mp3");
    EXPECT_EQ(Mount_ResolveShare(m, "//NAS/Music"), "/mnt/nas");
    EXPECT_EQ(Mount_ResolveShare(m, "//nas2/export/video/x"), "/mnt/exp/x");
    EXPECT_EQ(Mount_ResolveShare(m, "//nas2/export"), "");
    EXPECT_EQ(Mount_ResolveShare(m, "//NAS/Musicals/x"), "");
    EXPECT_EQ(Mount_ResolveShare(m, "//other/Music"), "");
    EXPECT_EQ(Mount_ResolveShare(m, "///NAS/Music"), "");
    EXPECT_EQ(Mount_ResolveShare(m, "/NAS/Music"), "");
}

TEST(Mounts, RootsAgreeWithStat)
{
    char real[PATH_MAX];
    ASSERT_NE(realpath(std::getenv("VELMOR_HOME"), real), nullptr);
    for (std::string path : {std::string(real), std::string("/proc/self"), std::string("/")}) {
        std::string expected = StatMountPoint(path);
        ASSERT_FALSE(expected.empty()) << path;
        EXPECT_EQ(Mount_FindRoot(path), expected) << path;
    }
}
