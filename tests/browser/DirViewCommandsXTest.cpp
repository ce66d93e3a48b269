// A folder view under its preview strip in a window on an X display: a person right-clicks
// a file and the context menu opens at the pointer, shown over the view; choosing "Copy
// File" puts the file on the clipboard. The screen with the menu open is kept as a PNG.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MediaStoreEnv.h"
#include "PlainGrobHost.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "XScreen.h"
#include "XvfbChild.h"
#include "browser/BrowserPlayer.h"
#include "browser/DirView.h"
#include "browser/PreviewPane.h"
#include "engine/AudioIO.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/Clipboard.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinQt.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/MenuTracker.h"

// Qt last: its keyword macros clash with names of ours.
#include <QWidget>

namespace velmor {
namespace {

namespace fs = std::filesystem;

using test::XDistance;
using test::XPixel;
using test::XPump;

// Each round handles the pending X work and then sleeps 10 ms, so Settle(50) gives other threads
// at least half a second. Waits for a condition call Settle(1) in a counted loop, which ends as
// soon as the condition holds and cannot hang.
void Settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        XPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The host window runs a step once when a menu it owns waits for input.
class MenuHost : public test::PlainGrobHost {
public:
    using PlainGrobHost::PlainGrobHost;
    // An idle message is taken here only while a step is set; after that, idle messages go to
    // PlainGrobHost like the rest. The step runs inside the menu's own loop, which is how the test
    // can act while the menu is still open.
    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kMsgEnterIdle && onMenuIdle) {
            // The step is moved out and the member cleared before the call. The step handles
            // events itself, so another idle message may arrive meanwhile and must not start it a
            // second time.
            const std::function<void()> step = std::move(onMenuIdle);
            onMenuIdle = nullptr;
            step();
            return 0;
        }
        return PlainGrobHost::WindowProc(window, message, wParam, lParam);
    }
    // Good for one menu: WindowProc empties it on use, so the test sets it again before each
    // right-click.
    std::function<void()> onMenuIdle;
};

}  // namespace

TEST(DirViewCommandsX, APersonRightClicksAFileAndCopiesItFromTheMenu)
{
    // The test runs in two roles. Without the variable it hands its own name to Xvfb_RunChild and
    // checks the result; with it, the body below does the real work.
    if (!std::getenv("VELMOR_X_CHILD")) {
        const fs::path suppressions = TestHome() / "lsan-dbus-dirviewcmd.supp";
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the child is started with its path.
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        // The name must match the TEST line above, and the 1024 x 600 screen must match the sizes
        // given to XGrab and the width given to XPixel further down.
        const int result = test::Xvfb_RunChild("DirViewCommandsX.APersonRightClicksAFileAndCopiesItFromTheMenu",
                                               "1024x600x24",
                                               "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true);
        EXPECT_EQ(result, 0) << "the context menu on the X display (see the child's output above)";
        return;
    }
    setenv("VELMOR_AUDIO", "null", 1);
    ASSERT_TRUE(SysTimer_Init());
    ASSERT_TRUE(SysInfo_Init());
    MemMgr_Init();
    ASSERT_EQ(AudioIO_Init(), 1);
    ASSERT_EQ(FileTypes_Init(), 1);
    const fs::path home = TestHome() / "dirviewcmd-x";
    fs::remove_all(home);
    fs::create_directories(home / "media" / "sub");
    ASSERT_NO_FATAL_FAILURE(::test::MediaStores_Start(home / "store"));
    ASSERT_TRUE(WinSys_Start());
    ResModule* resources = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(resources, nullptr);
    ASSERT_EQ(DlgResParser_Init(resources), 1);
    GIDX_Init(resources);

    // Index 0 is the folder, 1 and 2 are the two files. The later steps rely on this order:
    // paths[1], "a tone.wav", is the file that is clicked, copied and played.
    CGrowArray<CFilePathPtr> paths;
    paths.Add(CFilePathPtr(CStr((home / "media" / "sub").c_str())));
    for (const char* name : {"a tone.wav", "b tone.wav"}) {
        const fs::path path = home / "media" / name;
        ASSERT_TRUE(RunTool("sox -n -r 22050 -c 1 -b 16 '" + path.string() + "' synth 1 sine 440 2>/dev/null"));
        paths.Add(CFilePathPtr(CStr(path.c_str())));
    }
    // Created outside the block and released after it, because the view and the pane in the block
    // are handed this pointer and must be gone first.
    auto* player = new CBrowserPlayer(nullptr);
    {
        MenuHost host(800, 400);
        host.dispatcher->RegisterDropTarget(&host.root);
        CDirViewListener owner;
        CDirViewOptions options;
        options.audioOnly = 1;
        options.audioOrVideo = 1;
        options.folders = 1;
        options.folderView = 1;
        options.keepSort = 1;
        options.run = 1;
        CDirView view(&host.root, &owner, options, player);
        CPreviewPane pane(&host.root, player, &view, &view, false);
        // The strip takes the top 40 pixels and the view the other 360 of the 800 x 400 host. Both
        // use the root's coordinates, so adding the window's origin to their rectangles gives
        // screen points.
        pane.SetPlacement(CRectV(0, 0, 800, 40));
        view.SetPlacement(CRectV(0, 40, 800, 400));
        view.SetZoom(0, true);
        view.SetSortColumn(kDirColName, true);
        view.SetFolder(CFilePathPtr(CStr((home / "media").c_str())), paths);
        Win_Show(host.window, true);
        int extents[4];
        // The origin below is read only once the frame is reported. A frame that came later could
        // shift the client area, and the screen points computed from the origin would miss.
        test::Xvfb_FrameExtents(std::to_string(WinQt_Widget(host.window)->winId()), [] { XPump(); }, extents);
        ASSERT_GT(extents[2], 0) << "the window manager framed the window";
        WinPoint origin{0, 0};
        ASSERT_TRUE(Win_ClientToScreen(host.window, origin));
        // Waits up to 500 rounds, about five seconds, for the folder and the two files. No
        // TickWorker call is made here: the rows come from the view's own worker.
        for (int i = 0; i < 500 && view.GetRowCount() < 3; ++i) Settle(1);
        ASSERT_EQ(view.GetRowCount(), 3);
        Settle(50);

        CListItem* row = view.FindRow(paths[1]);
        ASSERT_NE(row, nullptr);
        const CRectV r = view.GetItemRect(row);
        // The point lies 40 pixels in from the row's left edge at half its height: a row from 60
        // to 80 would be clicked at 70 below the origin.
        const int px = origin.x + r.left + 40, py = origin.y + (r.top + r.bottom) / 2;

        // With the menu open: the screen is kept, then the person clicks "Copy File" (the
        // third line: "View" and a separator stand above it).
        std::vector<uint8_t> screen;
        // Declared outside the step because the checks after the menu has closed still read them.
        // An empty screen also tells the wait below that the step has not got that far.
        WinRect menuRect{};
        WinRect itemRect{};
        // A failed ASSERT in here leaves the step, not the test. The test then stops at the check
        // for an empty screen, or goes on to the later checks if the grab was already made.
        host.onMenuIdle = [&] {
            const WindowId menu = Menu_GetTrackWindow(0);
            ASSERT_NE(menu, 0u);
            // The menu's own loop waits: only the window system's events are handled here.
            for (int i = 0; i < 30; ++i) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_TRUE(Win_GetWindowRect(menu, menuRect));
            // Lines count from 0, so 2 is the third line. The rectangle is relative to the menu
            // window, which is why its centre is converted with the menu's handle and not the
            // host's.
            ASSERT_TRUE(Menu_GetTrackItemRect(0, 2, itemRect));
            WinPoint item{(itemRect.left + itemRect.right) / 2, (itemRect.top + itemRect.bottom) / 2};
            ASSERT_TRUE(Win_ClientToScreen(menu, item));
            // The grab has to come before the click, since choosing a line closes the menu. The 30
            // rounds above give the menu about 300 ms to be drawn.
            screen = test::XGrab("dirview", "context-menu", 1024, 600);
            ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(item.x) + " " + std::to_string(item.y) +
                                   " click 1").c_str()),
                      0);
        };
        // Button 3 is the right button. The command returns once the input is sent; the menu opens
        // when the loop below handles the event, and the step then runs from within that loop.
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 3").c_str()),
                  0);
        for (int i = 0; i < 300 && screen.empty(); ++i) Settle(1);
        ASSERT_FALSE(screen.empty()) << "the menu opened and the screen was grabbed";
        Settle(20);

        // The menu opened at the pointer, over the view.
        EXPECT_NEAR(menuRect.left, px, 4);
        EXPECT_NEAR(menuRect.top, py, 4);
        EXPECT_GT(menuRect.bottom - menuRect.top, 200) << "a file row's menu has many lines";
        // Compares a point just inside the menu's left edge with one near the view's lower right
        // corner, far from the click. A distance above 0, the least difference in colour, is
        // enough.
        const test::XRgb inside = XPixel(screen, 1024, menuRect.left + 4, (menuRect.top + menuRect.bottom) / 2);
        const test::XRgb list = XPixel(screen, 1024, origin.x + 700, origin.y + 380);
        EXPECT_GT(XDistance(inside, list), 0) << "the menu is drawn over the list";

        // The strip above the view shows its stop icon over its gradient.
        const CRectV stop = pane.GetStopButton()->GetRect();
        // The strip's own background serves as reference. Button pixels are counted only when they
        // differ from it by more than 60, so slight shades of the gradient do not count, and two
        // pixels at each edge are left out.
        const test::XRgb band = XPixel(screen, 1024, origin.x + 400, origin.y + 2);
        int iconPixels = 0;
        for (int y = stop.top + 2; y < stop.bottom - 2; ++y)
            for (int x = stop.left + 2; x < stop.right - 2; ++x)
                iconPixels += XDistance(XPixel(screen, 1024, origin.x + x, origin.y + y), band) > 60 ? 1 : 0;
        EXPECT_GT(iconPixels, 20) << "the stop button shows its icon";

        CUniqueId source;
        CStrArray copied;
        // The clipboard also names the view that copied. One path is expected, so a copy that took
        // in neighbouring rows would fail.
        ASSERT_TRUE(Clipboard_GetData(source, nullptr, nullptr, copied, false));
        EXPECT_EQ(source, view.GetUniqueId());
        ASSERT_EQ(copied.GetCount(), 1);
        EXPECT_EQ(copied[0], paths[1].GetText());

        // A right-click on the strip's zoom slider opens the view-mode menu; "Large Icons"
        // (its fourth line) zooms the view and the slider follows.
        const CRectV slider = pane.GetViewBar()->GetSlider().GetRect();
        bool chosen = false;
        host.onMenuIdle = [&] {
            WinRect line{};
            ASSERT_TRUE(Menu_GetTrackItemRect(0, 3, line));
            WinPoint item{(line.left + line.right) / 2, (line.top + line.bottom) / 2};
            ASSERT_TRUE(Win_ClientToScreen(Menu_GetTrackWindow(0), item));
            chosen = true;
            ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(item.x) + " " + std::to_string(item.y) +
                                   " click 1").c_str()),
                      0);
        };
        const int sx = origin.x + (slider.left + slider.right) / 2, sy = origin.y + (slider.top + slider.bottom) / 2;
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " click 3").c_str()),
                  0);
        for (int i = 0; i < 300 && !(chosen && view.GetZoom() == 75); ++i) Settle(1);
        EXPECT_TRUE(chosen) << "the view-mode menu opened";
        EXPECT_EQ(view.GetZoom(), 75);
        EXPECT_FLOAT_EQ(pane.GetViewBar()->GetSlider().GetValue(), 75.0f);
        view.SetZoom(0, true);
        Settle(10);

        // The strip drives the shared player: a file of its list plays, the position shows
        // and the meter's bars rise over what they showed before.
        player->PlayItem(&view, view.FindRow(paths[1]));
        // The test ticks the player itself. The loop also ends after 500 rounds without success,
        // so the level is checked again behind it.
        for (int i = 0; i < 500 && !(player->GetSimplePlayer().IsPlaying() && pane.GetMeter()->GetLevel(0) > 20); ++i) {
            player->Tick();
            Settle(1);
        }
        ASSERT_GT(pane.GetMeter()->GetLevel(0), 20) << "levels of the list's own file";
        Settle(5);
        const std::vector<uint8_t> playing = test::XGrab("dirview", "preview-pane-playing", 1024, 600);
        ASSERT_FALSE(playing.empty());
        EXPECT_FALSE(pane.GetTimeDisplay()->GetShown().IsEmpty());
        // The same bar area is compared in two grabs: the one with the menu open, before anything
        // was played, and the one taken now. A pixel counts as risen when its colour moved by more
        // than 60.
        const CRectV bar = pane.GetMeter()->GetBarRect(0);
        int risen = 0;
        for (int y = bar.top; y < bar.bottom; ++y)
            for (int x = bar.left; x < bar.right; ++x)
                risen += XDistance(XPixel(playing, 1024, origin.x + x, origin.y + y),
                                   XPixel(screen, 1024, origin.x + x, origin.y + y)) > 60
                             ? 1
                             : 0;
        EXPECT_GT(risen, 10) << "the level bar is drawn";
        // Closed while the view and its rows still exist, since the player was given a row of this
        // view to play.
        player->Close();
    }
    player->Release();
    // Stopped in the reverse order of the start. The resource module is freed only after GIDX_Kill
    // and DlgResParser_Kill, because both parts were started with it.
    GIDX_Kill();
    DlgResParser_Kill();
    Res_FreeModule(resources);
    WinSys_Stop();
    ::test::MediaStores_Stop();
    AudioIO_Term();
    MemMgr_Kill();
    SysTimer_Kill();
}

}  // namespace velmor
