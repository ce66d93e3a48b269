// The Media Manager, the Scan page and the Recent Files page on an X display with a window
// manager: the Media Manager over a folder of clips and a photo shows on the screen (grabbed
// by ffmpeg) what it painted into its back buffer, and a person's double-click on the
// folder row opens it. The Scan page after a search and the Recent Files page are kept as
// PNGs for a person.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BrowserUiEnv.h"
#include "PlainGrobHost.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XvfbChild.h"
#include "browser/BrowserPlayer.h"
#include "browser/DirViewItem.h"
#include "browser/MediaManagerDlg.h"
#include "browser/RecentFilesPane.h"
#include "browser/ScanTab.h"
#include "foundation/AppVersion.h"
#include "foundation/CritSection.h"
#include "foundation/SysTimer.h"
#include "media/VideoBuffer.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/draw/DrawObjects.h"
#include "platform/window/WinQt.h"
#include "shell/settings/Registry.h"
#include "toolkit/GrobEdit.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawDC.h"

// Qt last: its keyword macros clash with names of ours.
#include <QWidget>

namespace velmor {
namespace {

namespace fs = std::filesystem;
constexpr int kScreenWidth = 1024, kScreenHeight = 700;

// The program's messages pumped while the stepped clock moves, so that windows tick and
// paint.
void Settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        test::XPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SysTimer_TestStep(10);
    }
}

// Pixels of the area (client coordinates) differing from the host's back buffer by more
// than a few levels; the back buffer is kept as a PNG.
int64_t DifferingFromBackBuffer(CGrobHost* host, const CRectV& area, const WinPoint& origin,
                                const std::vector<uint8_t>& screen, const std::string& keep, int64_t& worst)
{
    CCritLock tree(host->treeLock);
    if (!host->backBuffer) return -1;
    const DrawBitmap* painted = host->backBuffer->GetSelectedBitmap();
    const DrawPoint size = DrawBitmap_GetSize(painted);
    if (size.x < area.right || size.y < area.bottom) return -1;
    std::vector<uint8_t> back(size_t(size.x) * size_t(size.y) * 4);
    if (DrawBitmap_ReadRows(painted, back.data(), size.x * 4, size.x, size.y, 32) != size.y) return -1;
    DrawBitmap_SavePng(painted, std::string(VELMOR_TEST_OUTPUT_DIR) + "/mediamgr/" + keep + ".png");
    int64_t differing = 0;
    worst = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const uint8_t* b = &back[(size_t(y) * size_t(size.x) + size_t(x)) * 4];  // B, G, R, A
            const test::XRgb s = test::XPixel(screen, kScreenWidth, origin.x + x, origin.y + y);
            const int64_t d = std::max({std::abs(int(b[2]) - s.r), std::abs(int(b[1]) - s.g), std::abs(int(b[0]) - s.b)});
            worst = std::max(worst, d);
            differing += d > 8;
        }
    return differing;
}

}  // namespace

TEST(MediaManagerX, OnAnXDisplayTheWindowShowsItsFolderAndOpensAFolderRow)
{
    if (!std::getenv("VELMOR_X_CHILD")) {
        const fs::path suppressions = TestHome() / "lsan-dbus-mediamgr.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        const int result = test::Xvfb_RunChild("MediaManagerX.*", std::to_string(kScreenWidth) + "x" +
                                                                      std::to_string(kScreenHeight) + "x24",
                                               "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true);
        EXPECT_EQ(result, 0) << "the Media Manager on the X display (see the child's output above)";
        return;
    }
    test::BrowserUiEnv env;
    ScriptedDialogHost dialogs;
    ASSERT_NO_FATAL_FAILURE(env.Start(&dialogs, "mediamgr-x-"));
    ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
    const fs::path media = env.home / "media";
    fs::create_directories(media / "clips");
    for (const char* name : {"1 red.mp4", "2 blue.mp4"}) {
        const std::string colour = std::string(name).find("red") != std::string::npos ? "red" : "blue";
        ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=" + colour + ":s=160x120:r=25:d=1 -c:v libx264 -pix_fmt yuv420p '" +
                           (media / name).string() + "'"));
    }
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=green:s=160x120 -frames:v 1 '" + (media / "3 green.png").string() + "'"));
    const std::string out = std::string(VELMOR_TEST_OUTPUT_DIR) + "/mediamgr";
    fs::create_directories(out);
    CBrowserPlayer* player = new CBrowserPlayer(nullptr);
    {
        CMediaManagerDlg* dialog = CMediaManagerDlg::Open(CFilePathPtr(CStr(media.c_str())), 0, player);
        ASSERT_NE(dialog, nullptr);
        CDirView& view = dialog->GetView();
        ASSERT_TRUE(::test::WaitFor([&] {
            Settle(1);
            return !view.IsBusy() && view.GetItemCount() == 4;
        }));
        int extents[4];
        test::Xvfb_FrameExtents(std::to_string(WinQt_Widget(dialog->GetWindow())->winId()), [] { test::XPump(); },
                                extents);
        ASSERT_GT(extents[2], 0) << "the window manager framed the window";
        // The grab waits for the thumbnails, which the worker loads once the rows show.
        auto thumbnails = [&] {
            CCritLock lock(view.GetViewLock());
            int count = 0;
            for (int32_t i = 0; i < view.GetRowCount(); ++i)
                if (CVideoBuffer* thumb = view.GetRowItem(view.GetItem(i))->GetThumbnail()) {
                    ++count;
                    thumb->Release();
                }
            return count;
        };
        for (int i = 0; i < 2000 && thumbnails() < 3; ++i) Settle(1);
        ASSERT_EQ(thumbnails(), 3) << "the worker loaded every thumbnail";
        Settle(100);
        WinPoint origin{0, 0};
        ASSERT_TRUE(Win_ClientToScreen(dialog->GetWindow(), origin));
        const std::vector<uint8_t> screen = test::XGrab("mediamgr", "media-manager", kScreenWidth, kScreenHeight);
        ASSERT_FALSE(screen.empty());

        // The whole client area on the screen is what the window painted: bars and view.
        WinRect client{};
        ASSERT_TRUE(Win_GetClientRect(dialog->GetWindow(), client));
        const CRectV area(0, 0, std::min<int>(client.right - client.left, kScreenWidth - origin.x),
                          std::min<int>(client.bottom - client.top, kScreenHeight - origin.y));
        ASSERT_GT(area.Width() * area.Height(), 0);
        int64_t worst = 0;
        const int64_t differing =
            DifferingFromBackBuffer(view.GetHost(), area, origin, screen, "media-manager-back-buffer", worst);
        ASSERT_GE(differing, 0) << "the back buffer could be read";
        EXPECT_LE(differing, int64_t(area.Width()) * area.Height() / 1000)
            << "pixels differing from the back buffer (largest difference " << worst << ")";

        // A person double-clicks the folder row: the window shows that folder.
        CListItem* folderRow = view.FindRow(CFilePathPtr(CStr((media / "clips").c_str())));
        ASSERT_NE(folderRow, nullptr);
        CRectV rowRect;
        {
            CCritLock lock(view.GetViewLock());
            rowRect = view.GetItemRect(folderRow);
        }
        const int px = origin.x + (rowRect.left + rowRect.right) / 2;
        const int py = origin.y + (rowRect.top + rowRect.bottom) / 2;
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) +
                               " click --repeat 2 --delay 80 1")
                                  .c_str()),
                  0);
        const CStr clips((media / "clips").c_str());
        for (int i = 0; i < 300 && dialog->GetFolderBar().GetFolder().GetText() != clips; ++i) Settle(1);
        EXPECT_EQ(dialog->GetFolderBar().GetFolder().GetText(), clips) << "the double-click opened the folder";
        CMediaManagerDlg::CloseAll();
        Settle(5);
    }

    // The Scan page after a search and the Recent Files page, kept for a person.
    {
        test::PlainGrobHost host(800, 500);
        Win_Show(host.window, true);
        int extents[4];
        test::Xvfb_FrameExtents(std::to_string(WinQt_Widget(host.window)->winId()), [] { test::XPump(); }, extents);
        ASSERT_GT(extents[2], 0) << "the window manager framed the window";
        auto scan = std::make_unique<CScanTab>(&host.root, player);
        scan->SetPlacement(CRectV(0, 0, 800, 500));
        scan->GetPatternBox().SetText(CStr(u"*.mp4;*.png"));
        scan->SearchFolder(CStr(media.c_str()));
        ASSERT_TRUE(::test::WaitFor([&] {
            Settle(1);
            scan->CollectFound();
            return !scan->IsSearching() && !scan->GetView().IsBusy() && scan->GetView().GetItemCount() == 3;
        }));
        host.root.InvalidateAll();
        Settle(100);
        EXPECT_FALSE(test::XGrab("mediamgr", "scan-page", kScreenWidth, kScreenHeight).empty());
        scan.reset();

        auto recent = std::make_unique<CRecentFilesPane>(&host.root, player);
        recent->SetPlacement(CRectV(0, 0, 800, 500));
        recent->AddFileAt(CStr((media / "1 red.mp4").c_str()), 1700000000);
        recent->AddFileAt(CStr((media / "3 green.png").c_str()), 1700003600);
        ASSERT_TRUE(::test::WaitFor([&] {
            Settle(1);
            return !recent->GetView().IsBusy() && recent->GetView().GetItemCount() == 2;
        }));
        host.root.InvalidateAll();
        Settle(100);
        EXPECT_FALSE(test::XGrab("mediamgr", "recent-files", kScreenWidth, kScreenHeight).empty());
        recent.reset();
    }
    player->Close();
    player->Release();
    env.Stop();
}

}  // namespace velmor
