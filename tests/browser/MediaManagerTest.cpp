// The Media Manager on the offscreen platform: a second window from the context menu, the
// drive monitor's notices (a file removed takes its row, the folder removed closes the
// window), the history's rules, and the open windows reopened from their saved state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BrowserUiEnv.h"
#include "PlainGrobHost.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "browser/BrowserPlayer.h"
#include "browser/MediaBrowserWnd.h"
#include "browser/MediaManagerDlg.h"
#include "browser/drivemon/DriveMon.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/SysTimer.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/post/WindowPost.h"
#include "shell/settings/Registry.h"
#include "toolkit/PopupMenu.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

void PumpAll()
{
    PostedMessage message;
    for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
}

class MediaManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each window stores its state, history included, in the registry when it closes
        // and the next one loads it: each test (and each repeat) starts with a registry of
        // its own, under a home of its own.
        const char* runHome = std::getenv("VELMOR_HOME");
        savedHome = runHome ? runHome : "";
        const fs::path own = TestHome() / ("mediamgr-home-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(own);
        fs::create_directories(own);
        setenv("VELMOR_HOME", own.c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(env.Start(&dialogs, "mediamgr-"));
        ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
        root = env.home / "media";
        fs::create_directories(root / "sub" / "deeper");
        for (const char* name : {"a.wav", "b.wav", "sub/c.wav"}) WriteBytes(root / name, {});
        player = new CBrowserPlayer(nullptr);
    }
    void TearDown() override
    {
        CMediaManagerDlg::CloseAll();
        PumpAll();
        CMediaManagerDlg::FreeClosed();
        player->Close();
        player->Release();
        env.Stop();
        if (savedHome.empty()) unsetenv("VELMOR_HOME");
        else setenv("VELMOR_HOME", savedHome.c_str(), 1);
    }
    CFilePathPtr Path(const fs::path& path) { return CFilePathPtr(CStr(path.c_str())); }
    static bool Listed(CMediaManagerDlg& dialog, int32_t rows)
    {
        return ::test::WaitFor([&] { return !dialog.GetView().IsBusy() && dialog.GetView().GetItemCount() == rows; });
    }
    static void Tick(CMediaManagerDlg& dialog)
    {
        static CGrobTickInfo tick;
        static double time = 0.0;
        time += 0.01;
        tick.Advance(time, CPointV(), CPointV());
        dialog.GetBar().Tick(tick);
    }

    std::string savedHome;
    velmor::test::BrowserUiEnv env;
    ScriptedDialogHost dialogs;
    fs::path root;
    CBrowserPlayer* player = nullptr;
};

}  // namespace

TEST(MediaManagerPaths, DirectChildrenAndAncestorsAreExactComparisons)
{
    struct Case {
        const char16_t* folder;
        const char16_t* path;
        bool child;
        bool within;
    };
    const Case cases[] = {
        {u"/m/x", u"/m/x/a.wav", true, true},
        {u"/m/x", u"/m/x/sub/a.wav", false, true},
        {u"/m/x", u"/m/X/a.wav", false, false},
        {u"/m/x", u"/m/x", false, true},
        {u"/m/x", u"/m/xy/a.wav", false, false},
        {u"/m/x/sub", u"/m/x", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStr(c.path).ToUtf8());
        EXPECT_EQ(MediaManager_IsDirectChild(CStr(c.folder), CStr(c.path)), c.child);
        EXPECT_EQ(MediaManager_IsWithin(CStr(c.folder), CStr(c.path)), c.within);
    }
}

// "View in Media Manager..." on a folder row opens a second window on it after a tick; the
// first stays. A removed file takes its row; the removed folder closes its window.
TEST_F(MediaManagerTest, ASecondWindowFollowsItsFolderAndClosesWithIt)
{
    CMediaManagerDlg* first = CMediaManagerDlg::Open(Path(root), Post_GetMainWindow(), player);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Listed(*first, 3));
    EXPECT_EQ(CMediaManagerDlg::Open(Path(root / "missing"), 0, player), nullptr);

    CListItem* sub = first->GetView().FindRow(Path(root / "sub"));
    ASSERT_NE(sub, nullptr);
    CPopupMenu menu;
    first->OnContextMenu(&first->GetView(), &menu, sub, 0);
    first->OnContextMenu(&first->GetView(), &menu, sub, CMediaManagerDlg::kCmdViewInManager);
    Tick(*first);
    ASSERT_EQ(CMediaManagerDlg::GetOpen().size(), 2u);
    CMediaManagerDlg* second = CMediaManagerDlg::GetOpen()[1];
    EXPECT_EQ(second->GetFolderBar().GetFolder().GetText(), CStr((root / "sub").c_str()));
    ASSERT_TRUE(Listed(*second, 2));

    fs::remove(root / "a.wav");
    DriveMon_QueueFileEvent(CStr((root / "a.wav").c_str()), kDriveMonFileRemoved);
    DriveMon_DispatchEvents(false);
    EXPECT_EQ(first->GetView().GetItemCount(), 2);

    fs::remove_all(root / "sub");
    DriveMon_QueueFileEvent(CStr((root / "sub").c_str()), kDriveMonFileRemoved);
    DriveMon_DispatchEvents(false);
    PumpAll();
    ASSERT_EQ(CMediaManagerDlg::GetOpen().size(), 1u);
    EXPECT_EQ(CMediaManagerDlg::GetOpen()[0], first);
}

// The same folder again changes nothing; changes within five seconds add only the first
// folder left; up selects the folder left once it is listed.
TEST_F(MediaManagerTest, TheHistoryKeepsFoldersLeftAfterFiveSeconds)
{
    CMediaManagerDlg* dialog = CMediaManagerDlg::Open(Path(root), 0, player);
    ASSERT_NE(dialog, nullptr);
    CMediaManagerFolderBar& bar = dialog->GetFolderBar();
    SysTimer_TestStep(6000);
    EXPECT_EQ(bar.ShowFolder(Path(root), false), 1);
    EXPECT_EQ(bar.GetHistory().GetCount(), 0);
    EXPECT_EQ(bar.ShowFolder(Path(root / "sub"), false), 1);
    EXPECT_EQ(bar.ShowFolder(Path(root / "sub" / "deeper"), false), 1);
    EXPECT_EQ(bar.ShowFolder(Path(root / "sub"), false), 1);
    ASSERT_EQ(bar.GetHistory().GetCount(), 1);
    EXPECT_EQ(bar.GetHistory().GetAt(0), CStr(root.c_str()));
    EXPECT_EQ(bar.ShowFolder(Path(root / "nothing"), false), 0);
    EXPECT_EQ(bar.GetFolder().GetText(), CStr((root / "sub").c_str()));

    ASSERT_EQ(bar.GoUp(), 1);
    ASSERT_TRUE(Listed(*dialog, 3));
    CGrobTickInfo tick;
    tick.Advance(1.0, CPointV(), CPointV());
    bar.Tick(tick);
    ASSERT_EQ(dialog->GetView().GetSelectedCount(), 1);
    EXPECT_EQ(dialog->GetView().GetItemPath(dialog->GetView().GetFirstSelected()).GetText(),
              CStr((root / "sub").c_str()));
}

// Two open windows are stored with their folders and reopen from the bytes.
TEST_F(MediaManagerTest, OpenWindowsReopenWithTheirFolders)
{
    ASSERT_NE(CMediaManagerDlg::Open(Path(root), 0, player), nullptr);
    ASSERT_NE(CMediaManagerDlg::Open(Path(root / "sub"), 0, player), nullptr);
    CBinArchive store;
    store.OpenMemoryWrite(0);
    ASSERT_EQ(CMediaManagerDlg::SerializeOpen(store, 0, player), 1);
    const std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());
    CMediaManagerDlg::CloseAll();
    PumpAll();
    ASSERT_TRUE(CMediaManagerDlg::GetOpen().empty());

    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    ASSERT_EQ(CMediaManagerDlg::SerializeOpen(load, 0, player), 1);
    ASSERT_EQ(CMediaManagerDlg::GetOpen().size(), 2u);
    EXPECT_EQ(CMediaManagerDlg::GetOpen()[0]->GetFolderBar().GetFolder().GetText(), CStr(root.c_str()));
    EXPECT_EQ(CMediaManagerDlg::GetOpen()[1]->GetFolderBar().GetFolder().GetText(), CStr((root / "sub").c_str()));

    // A count the bytes cannot hold is refused before any window opens.
    CMediaManagerDlg::CloseAll();
    std::vector<uint8_t> damaged = bytes;
    CBinArchive probe;
    probe.OpenMemoryRead(damaged.data(), damaged.size());
    CArchiveChunk chunk(probe);
    const size_t countAt = size_t(probe.GetStream()->GetPosition());
    damaged[countAt] = 0xFF;
    damaged[countAt + 1] = 0xFF;
    CBinArchive bad;
    bad.OpenMemoryRead(damaged.data(), damaged.size());
    EXPECT_THROW(CMediaManagerDlg::SerializeOpen(bad, 0, player), CExcptFile);
    EXPECT_TRUE(CMediaManagerDlg::GetOpen().empty());
}

// The Media Managers end with the program's media browser window.
TEST_F(MediaManagerTest, TheBrowserWindowsEndClosesThem)
{
    velmor::test::PlainGrobHost host(800, 600);
    auto browser = std::make_unique<CMediaBrowserWnd>(&host.root);
    ASSERT_NE(CMediaManagerDlg::Open(Path(root), 0, player), nullptr);
    ASSERT_NE(CMediaManagerDlg::Open(Path(root / "sub"), 0, player), nullptr);
    ASSERT_EQ(CMediaManagerDlg::GetOpen().size(), 2u);
    browser.reset();
    EXPECT_TRUE(CMediaManagerDlg::GetOpen().empty());
}
