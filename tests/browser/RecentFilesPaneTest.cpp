// The media browser's "Recent Files" page on the offscreen platform: uses noted before and
// while the page lives, one row per file, the sort a second after the last use, the cap
// that drops the oldest, the history file read back by python's zlib and struct, damaged
// and partly vanished history files, and a store cut short that keeps the previous list.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "BrowserUiEnv.h"
#include "PlainGrobHost.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "browser/BrowserPlayer.h"
#include "browser/PreviewPane.h"
#include "browser/DirViewItem.h"
#include "browser/RecentFilesPane.h"
#include "browser/drivemon/RecentUses.h"
#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "toolkit/PopupMenu.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

class RecentFilesPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(env.Start(&dialogs, "recentfiles-"));
        home = env.home;
        host = std::make_unique<velmor::test::PlainGrobHost>(800, 600);
        player = new CBrowserPlayer(nullptr);
        RecentUses_ClearKept();
    }
    void TearDown() override
    {
        panes.clear();
        player->Close();
        player->Release();
        host.reset();
        env.Stop();
    }

    CRecentFilesPane& Pane()
    {
        panes.push_back(std::make_unique<CRecentFilesPane>(&host->root, player));
        panes.back()->SetPlacement(CRectV(0, 0, 800, 600));
        return *panes.back();
    }
    CStr File(const std::string& name)
    {
        const fs::path path = home / "media" / name;
        WriteBytes(path, {});
        return CStr(path.c_str());
    }
    static bool Settled(CRecentFilesPane& pane, int32_t rows)
    {
        return ::test::WaitFor([&] { return !pane.GetView().IsBusy() && pane.GetView().GetItemCount() == rows; });
    }
    static int64_t TimeOf(CRecentFilesPane& pane, const CStr& path)
    {
        CDirViewItem* item = pane.GetView().GetWorker().FindItem(CFilePathPtr(path));
        if (!item) return -1;
        const int64_t time = item->GetTimeValue();
        item->Release();
        return time;
    }
    static void Ticks(CGrob& grob, int count) { velmor::test::BrowserUi_Ticks(grob, count); }

    velmor::test::BrowserUiEnv env;
    ScriptedDialogHost dialogs;
    fs::path home;
    std::unique_ptr<velmor::test::PlainGrobHost> host;
    CBrowserPlayer* player = nullptr;
    std::vector<std::unique_ptr<CRecentFilesPane>> panes;
};

}  // namespace

// A drop noted before the page exists reaches it when it is made; later uses go to it at
// once. A file used twice keeps one row with the later time, and the list is sorted by
// "Last Used" one second after the last of two uses half a second apart.
TEST_F(RecentFilesPaneTest, UsesReachThePageOneRowPerFileSortedASecondAfterTheLast)
{
    const CStr early = File("early.wav"), clip = File("clip.wav");
    RecentUses_Note(early);
    CRecentFilesPane& pane = Pane();
    EXPECT_TRUE(RecentUses_GetKept().empty());
    ASSERT_TRUE(Settled(pane, 1));
    EXPECT_GT(TimeOf(pane, early), 0);

    pane.AddFileAt(clip, 100);
    ASSERT_TRUE(Settled(pane, 2));
    EXPECT_EQ(pane.GetCountdown(), 1000);
    Ticks(pane, 50);
    EXPECT_EQ(pane.GetCountdown(), 500);
    RecentUses_Note(clip);
    ASSERT_TRUE(Settled(pane, 2));
    EXPECT_GT(TimeOf(pane, clip), 100);
    EXPECT_EQ(pane.GetCountdown(), 1000);
    Ticks(pane, 95);
    EXPECT_GT(pane.GetCountdown(), 0);
    Ticks(pane, 5);
    EXPECT_EQ(pane.GetCountdown(), 0);
    EXPECT_EQ(pane.GetView().GetSortColumn(), pane.GetView().GetColumnId(kDirColCustom));

    // The column shows the time as the locale writes it; the compare is by value.
    CListItem* rowEarly = pane.GetView().FindRow(CFilePathPtr(early));
    CListItem* rowClip = pane.GetView().FindRow(CFilePathPtr(clip));
    pane.GetView().SetItemTime(rowEarly, -5);
    EXPECT_EQ(pane.CompareCustom(&pane.GetView(), rowEarly, rowClip), -1);
    EXPECT_EQ(pane.CompareCustom(&pane.GetView(), rowClip, rowEarly), 1);
    EXPECT_EQ(pane.CompareCustom(&pane.GetView(), rowClip, rowClip), 0);
    CStr text;
    pane.GetCustomText(text, &pane.GetView(), rowClip);
    EXPECT_EQ(text, FormatTime64(TimeOf(pane, clip), u"%c"));

    // The context menu holds the player's options under "Options".
    CPopupMenu menu;
    EXPECT_EQ(pane.BuildMenu(&menu, 0), 1);
    EXPECT_EQ(menu.GetItemCount(), 1);
    player->SetAutoPlay(1);
    EXPECT_EQ(pane.BuildMenu(&menu, CPreviewPane::kCmdAutoPlay), 1);
    EXPECT_EQ(player->GetAutoPlay(), 0);
}

// Past the cap the oldest uses give way, whatever the sort direction.
TEST_F(RecentFilesPaneTest, ThirteenHundredUsesKeepTheTwelveHundredNewest)
{
    CRecentFilesPane& pane = Pane();
    for (int i = 0; i < 1300; ++i) pane.AddFileAt(File("f" + std::to_string(i) + ".wav"), 1000 + i);
    ASSERT_TRUE(Settled(pane, 1300));
    Ticks(pane, 100);
    ASSERT_EQ(pane.GetView().GetItemCount(), CRecentFilesPane::kMaxFiles);
    int64_t oldest = INT64_MAX;
    for (int32_t i = 0; i < pane.GetView().GetItemCount(); ++i)
        oldest = std::min(oldest, pane.GetView().GetItemTime(pane.GetView().GetItem(i)));
    EXPECT_EQ(oldest, 1100);
}

// The file as python reads it: version, header, entries in list order, the trailer. One
// byte changed loads no entry; an entry whose file is gone is dropped on load.
TEST_F(RecentFilesPaneTest, TheHistoryFileReadsBackAndDamageOrVanishedFilesAreLeftOut)
{
    const CStr a = File("a.wav"), b = File("b.mp4");
    const fs::path rfu = home / "RecentFiles.rfu";
    const CStr rfuText(rfu.c_str());
    {
        CRecentFilesPane& pane = Pane();
        pane.AddFileAt(a, 1700000000);
        pane.AddFileAt(b, -3);
        ASSERT_TRUE(Settled(pane, 2));
        ASSERT_EQ(RecentFiles_SerializeFile(&pane, 0, rfuText), 1);
        EXPECT_FALSE(fs::exists(home / "RecentFiles.rfu.new"));
        panes.clear();
    }
    const std::string script =
        "import struct, sys, zlib\n"
        "b = open(sys.argv[1], 'rb').read()\n"
        "def text(p):\n"
        "    assert b[p] == 0xFF and struct.unpack_from('<H', b, p + 1)[0] == 0xFFFE, 'marker'\n"
        "    n = b[p + 3]\n"
        "    return b[p + 4:p + 4 + 2 * n].decode('utf-16-le'), p + 4 + 2 * n\n"
        "version, = struct.unpack_from('<i', b, 0)\n"
        "header, p = text(4)\n"
        "count, = struct.unpack_from('<i', b, p)\n"
        "p += 4\n"
        "out = [str(version), header, str(count)]\n"
        "for i in range(count):\n"
        "    path, p = text(p)\n"
        "    out.append(path + ' ' + str(struct.unpack_from('<q', b, p)[0]))\n"
        "    p += 8\n"
        "assert p == len(b) - 4, 'length'\n"
        "body = b[:-4]\n"
        "crc = zlib.crc32(len(body).to_bytes(8, 'little'), zlib.crc32(body) ^ 0xFFFFFFFF)\n"
        "assert struct.unpack('<I', b[-4:])[0] == crc, 'trailer'\n"
        "print('|'.join(out))\n";
    const fs::path py = home / "read.py";
    WriteBytes(py, std::vector<uint8_t>(script.begin(), script.end()));
    const std::string read = ToolOutput("python3 '" + py.string() + "' '" + rfu.string() + "' 2>&1");
    const std::string version = FormatVersion(GetAppVersion()).ToUtf8();
    const std::string rowA = a.ToUtf8() + " 1700000000", rowB = b.ToUtf8() + " -3";
    const std::string head = std::to_string(int32_t(GetAppVersion())) +
                             "|Recent media files history data file created with Velmor " + version + "|2|";
    EXPECT_TRUE(read == head + rowA + "|" + rowB + "\n" || read == head + rowB + "|" + rowA + "\n") << read;

    const std::vector<uint8_t> good = ReadBytes(rfu);
    struct Case {
        const char* what;
        bool damage;
        bool removeB;
        int32_t result;
        int32_t rows;
    };
    const Case cases[] = {
        {"intact", false, false, 1, 2},
        {"one byte changed", true, false, 0, 0},
        {"a file deleted", false, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        if (c.damage) bytes[bytes.size() / 2] ^= 0x01;
        WriteBytes(rfu, bytes);
        if (c.removeB) fs::remove(b.ToUtf8());
        CRecentFilesPane& pane = Pane();
        pane.AddFileAt(File("stale.wav"), 5);
        EXPECT_EQ(RecentFiles_SerializeFile(&pane, 1, rfuText), c.result);
        EXPECT_TRUE(Settled(pane, c.rows));
        EXPECT_EQ(TimeOf(pane, CStr(u"")), -1);
        if (c.rows > 0) {
            EXPECT_EQ(TimeOf(pane, a), 1700000000);
        }
        panes.clear();
    }
}

// A store cut short by the file-size limit fails and leaves the previous file whole.
TEST_F(RecentFilesPaneTest, AStoreCutShortKeepsThePreviousList)
{
    const fs::path rfu = home / "RecentFiles.rfu";
    const CStr rfuText(rfu.c_str());
    CRecentFilesPane& pane = Pane();
    pane.AddFileAt(File("kept.wav"), 7);
    ASSERT_TRUE(Settled(pane, 1));
    ASSERT_EQ(RecentFiles_SerializeFile(&pane, 0, rfuText), 1);
    const std::vector<uint8_t> before = ReadBytes(rfu);
    for (int i = 0; i < 60; ++i) pane.AddFileAt(File("long-name-to-fill-the-file-" + std::to_string(i) + ".wav"), i);
    ASSERT_TRUE(Settled(pane, 61));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(RecentFiles_SerializeFile(&pane, 0, rfuText) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the store said it succeeded";
    EXPECT_EQ(ReadBytes(rfu), before);
    EXPECT_FALSE(fs::exists(home / "RecentFiles.rfu.new"));
}
