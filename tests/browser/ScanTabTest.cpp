// The "Scan" page on the offscreen platform: its results against GNU find on a generated
// tree, the empty pattern box, and the histories' rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BrowserUiEnv.h"
#include "PlainGrobHost.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "browser/BrowserPlayer.h"
#include "browser/ScanTab.h"
#include "browser/drivemon/DriveMon.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "platform/window/WinKeys.h"
#include "toolkit/GrobEvents.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "toolkit/GrobEdit.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Runs a real search page over a small generated tree and compares what it lists with what GNU
// find prints. Scan types a pattern and the tree's path into the boxes, starts the search, waits
// it out and hands back the listed paths; Find builds the expected list from a clause of find's
// own syntax. The page is built on the host's root and the player, so SetUp creates it last and
// TearDown removes it first, with the environment stopped at the very end.
class ScanTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Start asserts inside itself, and a fatal failure there only returns from Start. The
        // wrapper makes SetUp return as well, so no page is built on a half-started environment.
        ASSERT_NO_FATAL_FAILURE(env.Start(&dialogs, "scantab-"));
        host = std::make_unique<velmor::test::PlainGrobHost>(800, 600);
        player = new CBrowserPlayer(nullptr);
        tab = std::make_unique<CScanTab>(&host->root, player);
        tab->SetPlacement(CRectV(0, 0, 800, 600));
        tree = env.home / "tree";
        // The extensions come in three spellings, wav, WAV and Wav, so a case-sensitive match
        // would lose files. The text file and the file under a hidden folder must stay out of the
        // results.
        for (const char* name : {"a.wav", "B.WAV", "notes.txt", "x/c.mp4", "x/y/d.Wav", ".hidden/e.wav", "x/f.jpg"}) {
            fs::create_directories((tree / name).parent_path());
            WriteBytes(tree / name, {});
        }
        // This link leads back to the top of the tree, so a search that went through it would meet
        // the same files again and again. The second link points to a file and must be listed.
        fs::create_symlink(tree, tree / "x" / "loop");
        fs::create_symlink(tree / "a.wav", tree / "x" / "link.wav");
    }
    void TearDown() override
    {
        tab.reset();
        player->Close();
        player->Release();
        host.reset();
        env.Stop();
    }
    // Runs the search to its end and returns the listed paths, sorted.
    std::vector<std::string> Scan(const std::string& patterns)
    {
        tab->GetPatternBox().SetText(CStr(patterns.c_str()));
        tab->GetFolderBox().SetText(CStr(tree.c_str()));
        tab->StartFromBoxes();
        // Each poll collects what was found before it asks whether the search still runs. EXPECT
        // is used because an ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(::test::WaitFor([&] {
            tab->CollectFound();
            return !tab->IsSearching();
        }));
        // The view can still be busy when the search is over, so the paths are read only once both
        // are done.
        EXPECT_TRUE(::test::WaitFor([&] { return !tab->GetView().IsBusy(); }));
        CStrArray paths;
        tab->GetView().GetAllPaths(paths);
        std::vector<std::string> out;
        for (int32_t i = 0; i < paths.GetCount(); ++i) out.push_back(paths[i].ToUtf8());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> Find(const std::string& clause)
    {
        // The prune cuts off every name that starts with a dot, including the whole hidden folder.
        // The -xtype test looks at a link's target, so the link to a.wav passes and the link to
        // the folder does not. The parentheses hold the clause's -o terms together; without them
        // -print would belong to the last term only.
        std::istringstream lines(ToolOutput("find '" + tree.string() + "' -name '.*' -prune -o -xtype f \\( " + clause +
                                            " \\) -print | sort"));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) out.push_back(line);
        return out;
    }

    velmor::test::BrowserUiEnv env;
    ScriptedDialogHost dialogs;
    std::unique_ptr<velmor::test::PlainGrobHost> host;
    CBrowserPlayer* player = nullptr;
    std::unique_ptr<CScanTab> tab;
    fs::path tree;
};

}  // namespace

TEST_F(ScanTabTest, ResultsEqualGnuFindOverReadableMediaTypes)
{
    const std::vector<std::string> found = Scan("*.wav;*.mp4");
    // The five are a.wav, B.WAV, x/y/d.Wav, x/c.mp4 and x/link.wav.
    EXPECT_EQ(found.size(), 5u) << "two cases of .wav, a nested pair, a link to a file";
    EXPECT_EQ(found, Find("-iname '*.wav' -o -iname '*.mp4'"));
    // An empty box searches every readable media file.
    EXPECT_EQ(Scan(""), Find("-iname '*.wav' -o -iname '*.mp4' -o -iname '*.jpg'"));
    // The empty box is remembered as the pattern it stood for, not as an empty entry.
    EXPECT_EQ(tab->GetPatternHistory()[0], CStr(u"*"));
}

// The eleventh folder pushes out the oldest; a changed folder text empties the view.
TEST_F(ScanTabTest, HistoriesKeepTenNewestFirstAndAChangedFolderEmptiesTheView)
{
    ASSERT_FALSE(Scan("*.wav").empty());
    // The scan of the tree and these eleven folders make twelve entries for ten places. The tree
    // and f0 fall out, which leaves f10 at index 0 and f1 at index 9. The view is checked at the
    // first change only, while it still held the tree's results.
    for (int i = 0; i < 11; ++i) {
        const fs::path folder = env.home / ("f" + std::to_string(i));
        fs::create_directories(folder);
        tab->GetFolderBox().SetText(CStr(folder.c_str()));
        tab->StartFromBoxes();
        if (i == 0) {
            EXPECT_EQ(tab->GetView().GetItemCount(), 0);
        }
    }
    ASSERT_EQ(tab->GetFolderHistory().GetCount(), CScanTab::kHistorySize);
    EXPECT_EQ(tab->GetFolderHistory()[0], CStr((env.home / "f10").c_str()));
    EXPECT_EQ(tab->GetFolderHistory()[9], CStr((env.home / "f1").c_str()));
}

// After the search ended, a file copied into the searched folder is listed; one copied
// into a subfolder is not; a removed one goes.
TEST_F(ScanTabTest, NoticesOfTheSearchedFolderKeepTheResultsLive)
{
    const size_t before = Scan("*.wav").size();
    WriteBytes(tree / "new.wav", {});
    WriteBytes(tree / "x" / "deep.wav", {});
    // The notices are queued and dispatched by hand, so the test does not depend on how fast a
    // real folder watch reports. Both files were written first and exist when their notices
    // arrive.
    DriveMon_QueueFileEvent(CStr((tree / "new.wav").c_str()), kDriveMonFileAdded);
    DriveMon_QueueFileEvent(CStr((tree / "x" / "deep.wav").c_str()), kDriveMonFileAdded);
    DriveMon_DispatchEvents(false);
    // An added file may take the view some time, so the count is awaited. With four matches
    // before, it must settle at five, since deep.wav lies in a subfolder.
    ASSERT_TRUE(::test::WaitFor([&] {
        return !tab->GetView().IsBusy() && tab->GetView().GetItemCount() == int32_t(before + 1);
    }));
    EXPECT_NE(tab->GetView().FindRow(CFilePathPtr(CStr((tree / "new.wav").c_str()))), nullptr);
    EXPECT_EQ(tab->GetView().FindRow(CFilePathPtr(CStr((tree / "x" / "deep.wav").c_str()))), nullptr);
    // The file itself stays on disk; the row goes because of the notice alone.
    DriveMon_QueueFileEvent(CStr((tree / "a.wav").c_str()), kDriveMonFileRemoved);
    DriveMon_DispatchEvents(false);
    EXPECT_EQ(tab->GetView().GetItemCount(), int32_t(before));
}

// Enter in a box searches from the boxes; a folder given with a trailing separator is
// searched and remembered without it.
TEST_F(ScanTabTest, EnterInABoxSearchesAndATrailingSeparatorIsDropped)
{
    tab->GetPatternBox().SetText(CStr(u"*.wav"));
    tab->GetFolderBox().SetText(CStr((tree.string() + "/").c_str()));
    CGrobKeyEvent enter;
    enter.key = int32_t(kVkReturn);
    // The same key event is sent twice, and only the focus differs between the two calls.
    EXPECT_FALSE(host->root.DispatchKeyDown(enter)) << "no box has the focus";
    EXPECT_FALSE(tab->IsSearching());
    tab->GetFolderBox().SetFocus();
    EXPECT_TRUE(host->root.DispatchKeyDown(enter));
    EXPECT_TRUE(tab->IsSearching());
    EXPECT_EQ(tab->GetFolderHistory()[0], CStr(tree.c_str()));
    EXPECT_EQ(tab->GetFolderBox().GetText(), CStr(tree.c_str()));
    // Ends the search the key started, so that none is running when the page is torn down.
    tab->StopSearch();
}

// The saved state brings back both histories with their newest entries in the boxes; a
// history count the bytes cannot hold is refused.
TEST_F(ScanTabTest, SavedStateKeepsTheHistoriesAndRefusesADamagedCount)
{
    // Each pattern enters the history when its search starts, so the searches can be stopped at
    // once. The later one, *.wav, ends up in front.
    for (const char* pattern : {"*.mp4", "*.wav"}) {
        tab->GetPatternBox().SetText(CStr(pattern));
        tab->GetFolderBox().SetText(CStr((tree / "x").c_str()));
        tab->StartFromBoxes();
        tab->StopSearch();
    }
    CBinArchive store;
    store.OpenMemoryWrite(0);
    ASSERT_EQ(tab->Serialize(store), 1);
    const std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());

    // A second page on the same root and player. It is a local, so it is gone before TearDown
    // releases either of them.
    CScanTab loaded(&host->root, player);
    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    ASSERT_EQ(loaded.Serialize(load), 1);
    ASSERT_EQ(loaded.GetFolderHistory().GetCount(), tab->GetFolderHistory().GetCount());
    for (int32_t i = 0; i < loaded.GetFolderHistory().GetCount(); ++i)
        EXPECT_EQ(loaded.GetFolderHistory()[i], tab->GetFolderHistory()[i]);
    // The two patterns searched above and the *.* entry at the end make three.
    ASSERT_EQ(loaded.GetPatternHistory().GetCount(), 3);
    EXPECT_EQ(loaded.GetPatternHistory()[0], CStr(u"*.wav"));
    EXPECT_EQ(loaded.GetPatternHistory()[2], CStr(u"*.*"));
    EXPECT_EQ(loaded.GetFolderBox().GetText(), CStr((tree / "x").c_str()));
    EXPECT_EQ(loaded.GetPatternBox().GetText(), CStr(u"*.wav"));

    // The folder count follows the preview's state: find it by its value.
    std::vector<uint8_t> damaged = bytes;
    const int32_t count = tab->GetFolderHistory().GetCount();
    size_t at = 0;
    for (size_t i = 16; i + 4 <= damaged.size(); ++i) {
        int32_t value;
        std::memcpy(&value, damaged.data() + i, 4);
        if (value == count && damaged[i + 4] == 0xFF) {
            at = i;
            break;
        }
    }
    // Zero means that no match was found; the search for the count starts at 16, so a real match
    // cannot be there.
    ASSERT_NE(at, 0u);
    // The largest positive 32-bit value: a check for negative counts would let it through, so it
    // has to be measured against the bytes that are left.
    const int32_t huge = 0x7FFFFFFF;
    std::memcpy(damaged.data() + at, &huge, 4);
    CScanTab refused(&host->root, player);
    CBinArchive bad;
    bad.OpenMemoryRead(damaged.data(), damaged.size());
    EXPECT_THROW(refused.Serialize(bad), CExcptFile);
    // The undamaged record gave three patterns. A count of one shows that the page kept its own
    // list and took over nothing before the throw.
    EXPECT_EQ(refused.GetPatternHistory().GetCount(), 1) << "a damaged record changes nothing";
}
