/*
 * Checks that new content reaches a file's name only at the commit. Begin takes the target and
 * gives a descriptor, Fs_Write fills it, and Commit puts the result in the target's place; an
 * object destroyed without a commit leaves the old file and nothing beside it. Permissions, links,
 * long names and folders are tried as targets.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestHome.h"
#include "ToolRun.h"
#include "platform/fs/fileio/FsReplacement.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Returns void because ASSERT macros need it. A short write fails the test but ends this helper
// alone, not its caller.
void WriteAll(CFsReplacement& replacement, const std::string& text)
{
    ASSERT_EQ(Fs_Write(replacement.Fd(), text.data(), text.size()), text.size());
}

std::string Text(const fs::path& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A path that stat cannot read gives 0. The mask keeps the set-uid, set-gid and sticky bits, so a
// stray one shows up.
mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

size_t Entries(const fs::path& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

TEST(FsReplacement, ReplacesOnlyWhenCommitted)
{
    ToolDir dir;
    const fs::path doc = dir / "doc.vmq";
    WriteBytes(doc, {'o', 'l', 'd'});
    chmod(doc.c_str(), 0640);

    {
        CFsReplacement abandoned;
        ASSERT_EQ(abandoned.Begin(doc.string()), FsStatus::Ok);
        WriteAll(abandoned, "half");
    }
    EXPECT_EQ(Text(doc), "old");
    EXPECT_EQ(Entries(dir / ""), 1u);

    CFsReplacement replacement;
    ASSERT_EQ(replacement.Begin(doc.string()), FsStatus::Ok);
    WriteAll(replacement, "new content");
    EXPECT_EQ(Text(doc), "old");
    ASSERT_TRUE(replacement.Commit());
    EXPECT_EQ(Text(doc), "new content");
    EXPECT_EQ(ModeOf(doc), 0640u);
    EXPECT_EQ(Entries(dir / ""), 1u);

    // A new file gets the usual permissions.
    const mode_t mask = umask(022);
    // The mask can be read only by setting it, so the old one goes back at once. A mask of 022
    // makes the new file 0666 & ~022 = 0644.
    umask(mask);
    CFsReplacement fresh;
    ASSERT_EQ(fresh.Begin((dir / "fresh.vmq").string()), FsStatus::Ok);
    ASSERT_TRUE(fresh.Commit());
    EXPECT_EQ(ModeOf(dir / "fresh.vmq"), 0666u & ~mask);

    // A name at the length limit still gets its replacement beside it.
    const fs::path longName = dir / (std::string(250, 'n') + ".vmq");
    // The name has 250 + 4 = 254 bytes. With the usual limit of 255, a temporary name formed by
    // adding a longer suffix to it could not be created.
    CFsReplacement longOne;
    ASSERT_EQ(longOne.Begin(longName.string()), FsStatus::Ok);
    ASSERT_TRUE(longOne.Commit());
    EXPECT_TRUE(fs::exists(longName));

    // A folder is never replaced.
    fs::create_directories(dir / "folder");
    CFsReplacement folder;
    EXPECT_EQ(folder.Begin((dir / "folder").string()), FsStatus::Failed);
}

TEST(FsReplacement, ALinkKeepsPointingAtTheNewContent)
{
    ToolDir dir;
    fs::create_directories(dir / "real");
    WriteBytes(dir / "real/doc.vmq", {'o', 'l', 'd'});
    fs::create_symlink("real/doc.vmq", dir / "link.vmq");
    CFsReplacement replacement;
    ASSERT_EQ(replacement.Begin((dir / "link.vmq").string()), FsStatus::Ok);
    WriteAll(replacement, "new");
    ASSERT_TRUE(replacement.Commit());
    EXPECT_TRUE(fs::is_symlink(dir / "link.vmq"));
    EXPECT_EQ(Text(dir / "real/doc.vmq"), "new");
    EXPECT_EQ(Entries(dir / "real"), 1u);

    // A link to itself is refused rather than followed for ever.
    fs::create_symlink("loop.vmq", dir / "loop.vmq");
    CFsReplacement loop;
    EXPECT_EQ(loop.Begin((dir / "loop.vmq").string()), FsStatus::Failed);
}

}  // namespace velmor
