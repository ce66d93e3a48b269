/*
 * Checks how the folder queries turn environment variables into paths: VELMOR_HOME moves the roots
 * together, the XDG variables and their fallbacks count once it is gone, and the program folder
 * comes out absolute. The tests share one process environment, so the test that removes
 * VELMOR_HOME sets it again at its end for whatever runs later.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/folders/Folders.h"

using namespace velmor;

TEST(Folders, VelmorHomeMovesEveryRoot)
{
    const char* home = std::getenv("VELMOR_HOME");
    ASSERT_NE(home, nullptr) << "tests run with a fresh VELMOR_HOME";
    std::string h = home;
    EXPECT_EQ(Folder_Get(FolderKind::Config), h + "/config");
    EXPECT_EQ(Folder_Get(FolderKind::Data), h + "/data");
    EXPECT_EQ(Folder_Get(FolderKind::Cache), h + "/cache");
    EXPECT_EQ(Folder_Get(FolderKind::Documents), h + "/Documents");
    EXPECT_EQ(Folder_Get(FolderKind::Music), h + "/Music");
    EXPECT_EQ(Folder_Get(FolderKind::Pictures), h + "/Pictures");
    EXPECT_EQ(Folder_Get(FolderKind::Videos), h + "/Videos");
    EXPECT_EQ(Folder_Get(FolderKind::Temp), h + "/tmp");
    EXPECT_EQ(Folder_RegistryFile(), h + "/config/Corvelund/VelmorPC/registry.sqlite");
    EXPECT_EQ(Folder_Runtime(), h + "/run");
}

TEST(Folders, XdgRootsWithoutVelmorHome)
{
    std::string saved = std::getenv("VELMOR_HOME");
    unsetenv("VELMOR_HOME");
    setenv("XDG_CONFIG_HOME", "/x/conf/", 1);
    // A relative XDG path does not count, so the cache falls back to .cache under HOME.
    setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    setenv("TMPDIR", "/scratch", 1);
    EXPECT_EQ(Folder_Get(FolderKind::Config), "/x/conf");
    EXPECT_EQ(Folder_Get(FolderKind::Cache), "/home/someone/.cache");
    setenv("XDG_MUSIC_DIR", "/media/tunes/", 1);
    EXPECT_EQ(Folder_Get(FolderKind::Music), "/media/tunes");
    unsetenv("XDG_MUSIC_DIR");
    EXPECT_EQ(Folder_Get(FolderKind::Videos), "/home/someone/Videos");
    EXPECT_EQ(Folder_Get(FolderKind::Temp), "/scratch");
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    // A null pointer cannot go into a string; the pointer itself still tells below whether there
    // is a value to put back.
    const std::string savedRun = run ? run : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/7/", 1);
    EXPECT_EQ(Folder_Runtime(), "/run/user/7/VelmorPC");
    unsetenv("XDG_RUNTIME_DIR");
    // The temporary folder may be shared, so the name carries the effective user id there.
    EXPECT_EQ(Folder_Runtime(), "/scratch/VelmorPC-" + std::to_string(geteuid()));
    if (run) setenv("XDG_RUNTIME_DIR", savedRun.c_str(), 1);
    setenv("VELMOR_HOME", saved.c_str(), 1);
}

TEST(Folders, ProgramFolderHoldsTheRunningBinary)
{
    std::string dir = Folder_Get(FolderKind::Program);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir[0], '/');
    EXPECT_NE(dir.back(), '/');
}
