// Post-install maintenance on folders below the test's home: the Vmc renames, the cache
// emptied without following links, the tree deletion, and the work done as the user
// when run as root for another user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/InstallMaintenance.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Runs the post-install maintenance and the tree deletion on real files and checks what is left on
// disk. The fixture makes a fresh folder, points VELMOR_HOME at it and only then asks for the Vmc
// and cache folders, so both lie inside it. A test plants files with Write, makes the call and
// looks with Read, which gives a file's first line, or an empty string when the file is missing; a
// match with non-empty text therefore also proves that the file exists.
std::string Read(const fs::path& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

class InstallMaintenance : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = std::getenv("VELMOR_HOME");
        std::string folder = m_savedHome + "/maint.XXXXXX";
        // mkdtemp overwrites the six X in place, so folder holds the real name from here on.
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        home = folder;
        setenv("VELMOR_HOME", folder.c_str(), 1);
        // Left over from a run under sudo, this would make the maintenance work as another user
        // than the test.
        unsetenv("SUDO_UID");
        unsetenv("PKEXEC_UID");
        vmc = Install_GetVmcFolder();
        cache = Install_GetCacheFolder();
        fs::create_directories(vmc);
        fs::create_directories(cache);
    }
    void TearDown() override
    {
        unsetenv("SUDO_UID");
        setenv("VELMOR_HOME", m_savedHome.c_str(), 1);
    }

    fs::path home, vmc, cache;

private:
    std::string m_savedHome;
};

TEST_F(InstallMaintenance, FoldersAreBelowTheUsersConfigAndCacheRoots)
{
    EXPECT_EQ(vmc, home / "config/Corvelund/VelmorPC/Vmc");
    EXPECT_EQ(cache, home / "cache/Corvelund/VelmorPC/Cache");
}

TEST_F(InstallMaintenance, VmcFilesOfTheOldSchemeTakeTheirNewNamesWithoutReplacingAny)
{
    // The renamed rows start with a capital letter, two digits and an underscore. The other rows
    // break that pattern in one respect: a small letter, a dash, a single digit, and two non-ASCII
    // bytes where the digits would be, with the underscore still the fourth byte.
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"A12_Song.vmc", "Song.vmc"}, {"O12_Tune.vmc", "Tune.vmc"}, {"a12_Low.vmc", "a12_Low.vmc"},
        {"A12-Dash.vmc", "A12-Dash.vmc"}, {"A1_.vmc", "A1_.vmc"}, {"A\xC3\xA9_x.vmc", "A\xC3\xA9_x.vmc"},
    };
    for (const auto& c : cases) Write(vmc / c.before, c.before);
    // Without its prefix this name would be Kept.vmc, which is taken, so both files must stay as
    // they are.
    Write(vmc / "A12_Kept.vmc", "old");
    Write(vmc / "Kept.vmc", "new");
    Install_PostInstallMaintenance(nullptr);
    for (const auto& c : cases) EXPECT_EQ(Read(vmc / c.after), c.before) << c.before;
    EXPECT_FALSE(fs::exists(vmc / "A12_Song.vmc"));
    EXPECT_EQ(Read(vmc / "A12_Kept.vmc"), "old");
    EXPECT_EQ(Read(vmc / "Kept.vmc"), "new");
}

TEST_F(InstallMaintenance, TheCacheLosesItsFilesAndLinksButNotSubFoldersOrLinkTargets)
{
    const fs::path outside = home / "outside.txt";
    Write(outside, "mine");
    Write(cache / "a.vac", "x");
    Write(cache / "b.vvc", "y");
    fs::create_symlink(outside, cache / "link.vac");
    fs::create_directories(cache / "sub");
    Write(cache / "sub" / "kept.vac", "z");
    Install_PostInstallMaintenance(nullptr);
    EXPECT_FALSE(fs::exists(cache / "a.vac"));
    EXPECT_FALSE(fs::exists(cache / "b.vvc"));
    // is_symlink looks at the link itself; exists would follow it and answer for outside.txt.
    EXPECT_FALSE(fs::is_symlink(cache / "link.vac"));
    EXPECT_EQ(Read(outside), "mine");
    EXPECT_EQ(Read(cache / "sub" / "kept.vac"), "z");
}

TEST_F(InstallMaintenance, TreeDeletionRemovesLinksButNothingTheyPointAt)
{
    const fs::path keep = home / "keep";
    fs::create_directories(keep / "deep");
    Write(keep / "deep" / "file", "kept");
    const fs::path tree = home / "tree";
    fs::create_directories(tree / "a" / "b");
    Write(tree / "a" / "b" / "f", "1");
    Write(tree / "top", "2");
    fs::create_directory_symlink(keep, tree / "a" / "dirlink");
    fs::create_symlink(keep / "deep" / "file", tree / "filelink");
    EXPECT_EQ(Install_DeleteFolderTree(tree.string()), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(Read(keep / "deep" / "file"), "kept");
    // A link in the folder's own place goes; its target stays.
    fs::create_directory_symlink(keep, home / "placelink");
    EXPECT_EQ(Install_DeleteFolderTree((home / "placelink").string()), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "placelink")));
    EXPECT_TRUE(fs::exists(keep / "deep" / "file"));
    // A folder that is not there counts as deleted.
    EXPECT_EQ(Install_DeleteFolderTree((home / "missing").string()), 1);
}

TEST_F(InstallMaintenance, AsRootForAUserTheWorkRunsAsThatUser)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    // The user reaches its folders through ours.
    for (fs::path p = vmc; p != home.parent_path().parent_path(); p = p.parent_path()) chmod(p.c_str(), 0755);
    // Renaming needs write access to the folder, so the user must own Vmc; the cache folder stays
    // with root.
    ASSERT_EQ(chown(vmc.c_str(), 65534, 65534), 0);
    Write(vmc / "A12_Song.vmc", "song");
    ASSERT_EQ(chown((vmc / "A12_Song.vmc").c_str(), 65534, 65534), 0);
    Write(cache / "root.vac", "root's");  // in a root-owned folder: the user cannot delete it
    setenv("SUDO_UID", "65534", 1);
    Install_PostInstallMaintenance(nullptr);
    EXPECT_EQ(Read(vmc / "Song.vmc"), "song");
    EXPECT_EQ(Read(cache / "root.vac"), "root's");
    struct stat st {};
    ASSERT_EQ(stat((vmc / "Song.vmc").c_str(), &st), 0);
    // A rename keeps the owner, whereas a copy written by root would belong to root.
    EXPECT_EQ(st.st_uid, 65534u);
}

}  // namespace
}  // namespace velmor
