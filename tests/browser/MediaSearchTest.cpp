// The media search over folder trees made by the test: pattern lists, exact names,
// hidden and linked folders, and cancelling a running walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "TestHome.h"
#include "browser/mediasearch/MediaSearch.h"
#include "media/FileTypes.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Runs CMediaSearch on real folder trees and compares the paths it reports with literal lists.
// Each test builds its tree with Touch, starts a search by constructing it, and passes it to
// Finish, which polls until the walk ends and collects the results. The cancelling test instead
// destroys searches early and counts leftover threads through SearchThreads. The trees stay on
// disk after a test, and SetUp clears them on the next run.
class MediaSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(FileTypes_Init(), 1);
        root = TestHome() / ("search-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { FileTypes_Clear(); }

    void Touch(const fs::path& relative)
    {
        // An ofstream does not create missing folders, so the parents have to exist first.
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "x";
    }

    // Waits for the walk to end and returns what it found, sorted.
    static std::vector<std::string> Finish(CMediaSearch& search)
    {
        // Gives up after 20000 sleeps of 1 ms, at least 20 seconds, so a stuck walk fails the next
        // check instead of polling forever.
        for (int i = 0; i < 20000 && search.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(search.IsRunning());
        CGrowArray<CFilePathPtr> items;
        search.GetFoundItems(items);
        std::vector<std::string> paths;
        for (const CFilePathPtr& item : items) paths.push_back(item.GetText().ToUtf8());
        // Folder enumeration has no fixed order. Expected lists must therefore be written in byte
        // order, as "sub/b.WAV" before "sub/deeper/c.mp4".
        std::sort(paths.begin(), paths.end());
        CGrowArray<CFilePathPtr> again;
        EXPECT_FALSE(search.GetFoundItems(again)) << "found items are handed over once";
        return paths;
    }

    std::string P(const char* relative) const { return (root / relative).string(); }

    fs::path root;
};

// Search threads of this process. A thread whose body has ended may take a moment to
// leave the list: a short bounded wait lets it.
int SearchThreads()
{
    int count = 0;
    for (int i = 0; i < 2000; ++i) {
        count = 0;
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::string name;
            // The thread name is read without its newline. A thread that exits between the listing
            // and the open gives an empty name and is not counted.
            std::getline(std::ifstream(task.path() / "comm"), name);
            count += name == "CMediaSearch";
        }
        if (!count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return count;
}

TEST_F(MediaSearchTest, PatternTextsAreSplitAndNormalised)
{
    CStrArray patterns;
    // Both ";" and "," split. ".wav" and "mp3" become extension patterns, while "song*" and
    // "take." are names that gain any extension. The blank piece and the two empty ones after it
    // yield a single "*.*" between them.
    CMediaSearch::NormalisePatterns(CStr(u" .wav; mp3 ,song*,take.;   ;;"), patterns);
    const char16_t* expected[] = {u"*.wav", u"*.mp3", u"song*.*", u"take.*", u"*.*"};
    ASSERT_EQ(patterns.GetCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(patterns[i], CStr(expected[i])) << i;
    patterns.RemoveAll();
    CMediaSearch::NormalisePatterns(CStr(u"notes"), patterns);
    ASSERT_EQ(patterns.GetCount(), 1);
    EXPECT_EQ(patterns[0], CStr(u"notes.*"));
}

TEST_F(MediaSearchTest, WalksEverySubfolderForMatchingMediaFilesOnly)
{
    Touch("a.wav");
    Touch("sub/b.WAV");
    Touch("sub/deeper/c.mp4");
    Touch("sub/deeper/readme.txt");
    Touch(".hidden/d.wav");
    Touch("sub/.e.wav");
    CMediaSearch search(CStr((root.string() + "/").c_str()), CStr(u"*.wav;mp4"));
    EXPECT_EQ(search.GetRoot(), CStr(root.c_str())) << "the trailing separator goes";
    // The upper-case "b.WAV" matches "*.wav", while the file in the hidden folder and the hidden
    // file ".e.wav" are both left out.
    EXPECT_EQ(Finish(search), (std::vector<std::string>{P("a.wav"), P("sub/b.WAV"), P("sub/deeper/c.mp4")}));
    EXPECT_FALSE(search.GetCurrentFolder().IsEmpty());

    CMediaSearch all(CStr(root.c_str()), CStr());
    EXPECT_EQ(all.GetPatterns().GetCount(), 0);
    EXPECT_TRUE(Finish(all).empty()) << "an empty list matches nothing";
}

TEST_F(MediaSearchTest, AnExactNameIsOneNameWithItsWildcardsAndSeparatorsAsTheyStand)
{
    Touch("x/a;b,c.wav");
    Touch("y/a.wav");
    Touch("y/b.wav");
    Touch("y/song1.wav");
    Touch("z/song*.wav");
    // Split at its separators, this text would give the pieces "a", "b" and "c.wav"; y/a.wav and
    // y/b.wav are there to reveal that.
    CMediaSearch odd(CStr(root.c_str()), CStr(u"a;b,c.wav"), MediaSearchMatch::ExactName);
    EXPECT_EQ(Finish(odd), (std::vector<std::string>{P("x/a;b,c.wav")}));
    CMediaSearch star(CStr(root.c_str()), CStr(u"song*.wav"), MediaSearchMatch::ExactName);
    EXPECT_EQ(Finish(star), (std::vector<std::string>{P("z/song*.wav")}));
}

TEST_F(MediaSearchTest, LinksToFoldersAreNotEnteredAndLinksToFilesAreFound)
{
    Touch("music/a.wav");
    // The link points back at the root, so a walk that entered it would meet music/a.wav again
    // under music/loop.
    fs::create_directory_symlink(root, root / "music" / "loop");
    fs::create_symlink(root / "music" / "a.wav", root / "alias.wav");
    CMediaSearch search(CStr(root.c_str()), CStr(u"*.wav"));
    EXPECT_EQ(Finish(search), (std::vector<std::string>{P("alias.wav"), P("music/a.wav")}));
}

TEST_F(MediaSearchTest, DestroyingARunningSearchStopsAndJoinsItsThread)
{
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) Touch("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f.wav");
    // Round 0 destroys the search at once, and rounds 1 to 4 after that many milliseconds, to hit
    // the walk at different stages. Only round 0 checks IsRunning, since a later walk may already
    // be over.
    for (int round = 0; round < 5; ++round) {
        auto search = std::make_unique<CMediaSearch>(CStr(root.c_str()), CStr(u"*.wav"));
        if (round) std::this_thread::sleep_for(std::chrono::milliseconds(round));
        if (!round) {
            EXPECT_TRUE(search->IsRunning());
        }
        search.reset();
        EXPECT_EQ(SearchThreads(), 0);
    }
    CMediaSearch whole(CStr(root.c_str()), CStr(u"f.wav"));
    EXPECT_EQ(Finish(whole).size(), 1600u);
}

}  // namespace

// The kernel's process view bound inside the tree is not entered (root only: it binds).
TEST_F(MediaSearchTest, APseudoFileSystemInsideTheTreeIsNotEntered)
{
    Touch("a.wav");
    fs::create_directories(root / "proc");
    if (geteuid() != 0 || std::system(("mount --bind /proc '" + P("proc") + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "binding /proc needs root";
    CMediaSearch search(CStr(root.c_str()), CStr(u"*"));
    const std::vector<std::string> found = Finish(search);
    // Unmounted only after Finish has seen the walk end. TearDown does not do it, and a mount left
    // behind would be in the way of the next SetUp's remove_all.
    std::system(("umount '" + P("proc") + "'").c_str());
    EXPECT_EQ(found, std::vector<std::string>{P("a.wav")});
}
