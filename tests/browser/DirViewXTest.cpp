// The directory view in a window on an X display: a folder of clips and photos of known
// solid colours and a folder at medium icons; once the worker has loaded the thumbnails the
// screen over the view (grabbed by ffmpeg) equals the window's back buffer, each cell's
// centre shows its file's colour, and a click selects the row under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "MediaStoreEnv.h"
#include "PlainGrobHost.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "XvfbChild.h"
#include "browser/DirView.h"
#include "foundation/CritSection.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/VideoBuffer.h"
#include "platform/draw/DrawObjects.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinQt.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawDC.h"

// Qt last: its keyword macros clash with names of ours.
#include <QCoreApplication>
#include <QWidget>

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Handles at most 1000 posted messages and then lets Qt process its pending events once. The cap
// makes the call return even if handlers keep posting new messages. No event loop runs during the
// test, so each wait below has to call this for the window to make progress.
void Pump()
{
    PostedMessage message;
    for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
    QCoreApplication::processEvents();
}

struct Rgb {
    int r = -1, g = -1, b = -1;
};

// The screen as ffmpeg grabs it, kept as a PNG, as rgb24 bytes.
std::vector<uint8_t> Grab(const std::string& keep, int width, int height)
{
    const std::string folder = std::string(VELMOR_TEST_OUTPUT_DIR) + "/dirview";
    fs::create_directories(folder);
    const std::string png = folder + "/" + keep + ".png";
    const std::string raw = folder + "/" + keep + ".raw";
    // The screen goes to the PNG first and the raw bytes are decoded from that PNG, so the picture
    // kept for a person is the one the test judges. DISPLAY must be set, because a std::string
    // cannot be built from null. The mouse pointer is left out so that it covers no pixels.
    if (!Ffmpeg("-f x11grab -draw_mouse 0 -i " + std::string(std::getenv("DISPLAY")) + " -frames:v 1 '" + png + "'") ||
        !Ffmpeg("-i '" + png + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'"))
        return {};
    std::printf("screen: %s\n", png.c_str());
    std::vector<uint8_t> bytes = ReadBytes(raw);
    fs::remove(raw);
    // Raw rgb24 has no header, so its length is the one check on its dimensions: 1024 x 600 must
    // give 1843200 bytes. Any other length is returned as empty, the same result as a failed grab.
    if (bytes.size() != size_t(width) * size_t(height) * 3) bytes.clear();
    return bytes;
}

// The mean colour of a 9 x 9 box round a point.
Rgb Around(const std::vector<uint8_t>& screen, int width, int x, int y)
{
    // Averages 81 samples per channel, which evens out small coding noise. Nothing clips the box,
    // so the point must lie at least 4 pixels inside the screen on every side.
    long sum[3] = {0, 0, 0};
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            for (int c = 0; c < 3; ++c) sum[c] += screen[(size_t(y + dy) * size_t(width) + size_t(x + dx)) * 3 + size_t(c)];
    return Rgb{int(sum[0] / 81), int(sum[1] / 81), int(sum[2] / 81)};
}

}  // namespace

TEST(DirViewX, OnAnXDisplayTheCellsShowTheirThumbnails)
{
    // The test runs in two roles. Without VELMOR_X_CHILD it starts itself by name under Xvfb and
    // judges the exit code alone; with the variable set it goes on to the real body. The name
    // passed must therefore match this test's suite and name, and the 1024x600 screen must match
    // the size used for the grab and the pixel lookups.
    if (!std::getenv("VELMOR_X_CHILD")) {
        const fs::path suppressions = TestHome() / "lsan-dbus-dirview.supp";
        // Tells LeakSanitizer to ignore leaks that pass through the D-Bus library. The temporary
        // stream closes at the end of the statement, so the file is complete before the child
        // starts.
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        const int result = test::Xvfb_RunChild("DirViewX.OnAnXDisplayTheCellsShowTheirThumbnails", "1024x600x24",
                                               "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true);
        EXPECT_EQ(result, 0) << "the directory view on the X display (see the child's output above)";
        return;
    }
    ASSERT_TRUE(SysTimer_Init());
    ASSERT_TRUE(SysInfo_Init());
    ASSERT_EQ(FileTypes_Init(), 1);
    const fs::path home = TestHome() / "dirview-x";
    // Remains of an earlier run would bring old media and stores into this one, so the folder
    // starts empty.
    fs::remove_all(home);
    fs::create_directories(home / "media");
    ASSERT_NO_FATAL_FAILURE(::test::MediaStores_Start(home / "store"));
    ASSERT_TRUE(WinSys_Start());
    ResModule* resources = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(resources, nullptr);
    GIDX_Init(resources);

    struct Made {
        std::string name;
        Rgb colour;
    };
    // The list must stay in name order, because the checks below expect files[i] in row i + 1.
    // Clips and photos alternate so that both kinds of thumbnail are covered.
    const std::vector<Made> files = {{"1 red.mp4", {255, 0, 0}},
                                     {"2 green.png", {0, 255, 0}},
                                     {"3 blue.mp4", {0, 0, 255}},
                                     {"4 yellow.png", {255, 255, 0}}};
    // Turns {255, 255, 0} into "0xFFFF00", a form that ffmpeg's colour source takes. The text is 8
    // characters and a terminator, which fits the 16 bytes.
    auto hex = [](const Rgb& c) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%02X%02X%02X", c.r, c.g, c.b);
        return std::string(text);
    };
    CGrowArray<CFilePathPtr> paths;
    // The leading 9 would put this folder last in a plain name sort, so finding it in row 0 later
    // shows that folders go before files.
    fs::create_directories(home / "media" / "9 folder");
    paths.Add(CFilePathPtr(CStr((home / "media" / "9 folder").c_str())));
    for (const Made& made : files) {
        const fs::path path = home / "media" / made.name;
        // The source is one second at 25 frames. A photo takes a single frame of it, while a clip
        // goes through lossy H.264 in yuv420p, so its colours may come back slightly shifted. The
        // colour checks below allow for that.
        const std::string source = "-f lavfi -i color=c=" + hex(made.colour) + ":s=320x240:r=25:d=1 ";
        ASSERT_TRUE(path.extension() == ".png"
                        ? Ffmpeg(source + "-frames:v 1 '" + path.string() + "'")
                        : Ffmpeg(source + "-c:v libx264 -pix_fmt yuv420p '" + path.string() + "'"));
        paths.Add(CFilePathPtr(CStr(path.c_str())));
    }
    {
        // The enclosing block ends the view and its window before the graphics, resources and
        // window system are shut down below. Within it, the view is declared last and so is
        // destroyed before the owner and host it was given.
        test::PlainGrobHost host(800, 400);
        CDirViewListener owner;
        CDirViewOptions options;
        options.audioOrVideo = 1;
        options.images = 1;
        options.folders = 1;
        options.keepSort = 1;
        options.run = 1;
        CDirView view(&host.root, &owner, options, nullptr);
        view.SetPlacement(CRectV(0, 0, 800, 400));
        view.SetSortColumn(kDirColName, true);
        Win_Show(host.window, true);
        int extents[4];
        test::Xvfb_FrameExtents(std::to_string(WinQt_Widget(host.window)->winId()), [] { Pump(); }, extents);
        ASSERT_GT(extents[2], 0) << "the window manager framed the window";
        // Taken after the window manager has framed the window, since framing can move the client
        // area. View rectangles are relative to the window, and each screen position below is this
        // origin plus such a rectangle.
        WinPoint origin{0, 0};
        ASSERT_TRUE(Win_ClientToScreen(host.window, origin));
        EXPECT_EQ(view.GetZoom(), 50);
        view.AddPaths(paths);

        // Counts loaded thumbnails under the view's lock, because the worker changes rows at the
        // same time. Row 0 is skipped as the folder's. A thumbnail that is returned comes with a
        // reference, which has to be released here or the buffer would leak.
        auto thumbnails = [&] {
            CCritLock lock(view.GetViewLock());
            int count = 0;
            for (int32_t i = 1; i < view.GetRowCount(); ++i) {
                CVideoBuffer* thumb = view.GetRowItem(view.GetItem(i))->GetThumbnail();
                if (thumb) {
                    ++count;
                    thumb->Release();
                }
            }
            return count;
        };
        // Waits up to 1000 rounds of 10 ms, about ten seconds, and stops as soon as all four files
        // have a thumbnail.
        for (int i = 0; i < 1000 && thumbnails() < int(files.size()); ++i) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(thumbnails(), int(files.size())) << "the worker loaded every thumbnail";
        // A loaded thumbnail is not yet a painted one. Another half second of pumping gives the
        // repaints time to reach the screen before it is grabbed.
        for (int i = 0; i < 50; ++i) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::vector<uint8_t> screen = Grab("thumbnails", 1024, 600);
        ASSERT_FALSE(screen.empty());

        // The screen over the view is what the view painted into the window's back buffer,
        // within a few levels (the server may store colour at another depth).
        {
            CGrobHost* windowHost = view.GetHost();
            ASSERT_NE(windowHost, nullptr);
            // Held through the whole comparison, so that the back buffer stays put while its
            // pixels are read.
            CCritLock tree(windowHost->treeLock);
            ASSERT_NE(windowHost->backBuffer, nullptr);
            const DrawBitmap* painted = windowHost->backBuffer->GetSelectedBitmap();
            const CRectV area = view.GetRect();
            const DrawPoint size = DrawBitmap_GetSize(painted);
            // The loops below index the copied buffer by view coordinates without further checks,
            // so the bitmap must reach at least to the view's right and bottom edges.
            ASSERT_GE(size.x, area.right);
            ASSERT_GE(size.y, area.bottom);
            std::vector<uint8_t> back(size_t(size.x) * size_t(size.y) * 4);
            ASSERT_EQ(DrawBitmap_ReadRows(painted, back.data(), size.x * 4, size.x, size.y, 32), size.y);
            const std::string kept = std::string(VELMOR_TEST_OUTPUT_DIR) + "/dirview/back-buffer.png";
            EXPECT_TRUE(DrawBitmap_SavePng(painted, kept));
            int64_t differing = 0, worst = 0;
            for (int y = area.top; y < area.bottom; ++y)
                for (int x = area.left; x < area.right; ++x) {
                    const uint8_t* b = &back[(size_t(y) * size_t(size.x) + size_t(x)) * 4];  // B, G, R, A
                    const uint8_t* s =
                        &screen[(size_t(origin.y + y) * 1024 + size_t(origin.x + x)) * 3];  // R, G, B
                    // A pixel's difference is that of its worst channel. Red 255 against 248 gives
                    // 7 and passes, against 246 it gives 9 and counts. A 5-bit channel loses at
                    // most 7 levels, so a 16-bit screen stays within the limit.
                    const int64_t d = std::max({std::abs(int(b[2]) - int(s[0])), std::abs(int(b[1]) - int(s[1])),
                                                std::abs(int(b[0]) - int(s[2]))});
                    worst = std::max(worst, d);
                    differing += d > 8;
                }
            // One pixel in a thousand may differ: 320 of the 320000 in an 800 x 400 view.
            EXPECT_LE(differing, int64_t(area.Width()) * area.Height() / 1000)
                << "pixels of the view differing from its back buffer (largest difference " << worst << "); "
                << kept;
        }
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].name);
            CListItem* row = view.GetItem(int32_t(i) + 1);
            ASSERT_EQ(fs::path(view.GetItemPath(row).GetText().ToUtf8()).filename().string(), files[i].name)
                << "sorted by name";
            // Samples the middle of the icon area rather than of the whole cell.
            const CRectV icon = view.GetIconRect(view.GetItemRect(row));
            const Rgb c = Around(screen, 1024, origin.x + (icon.left + icon.right) / 2,
                                 origin.y + (icon.top + icon.bottom) / 2);
            EXPECT_NEAR(c.r, files[i].colour.r, 24) << c.r << " " << c.g << " " << c.b;
            EXPECT_NEAR(c.g, files[i].colour.g, 24) << c.r << " " << c.g << " " << c.b;
            EXPECT_NEAR(c.b, files[i].colour.b, 24) << c.r << " " << c.g << " " << c.b;
        }

        // The folder comes first and shows the folder icon of the skin, painted yellow.
        {
            const CRectV icon = view.GetIconRect(view.GetItemRect(view.GetItem(0)));
            const Rgb c = Around(screen, 1024, origin.x + (icon.left + icon.right) / 2,
                                 origin.y + (icon.top + icon.bottom) / 2);
            // The expected colour is 244, 200, 92. Even with the wide tolerance, blue must be at
            // least 52, which tells the folder icon from the pure yellow photo, whose blue may
            // reach no more than 24.
            EXPECT_NEAR(c.r, 0xF4, 40) << c.r << " " << c.g << " " << c.b;
            EXPECT_NEAR(c.g, 0xC8, 40) << c.r << " " << c.g << " " << c.b;
            EXPECT_NEAR(c.b, 0x5C, 40) << c.r << " " << c.g << " " << c.b;
        }

        // A person clicks the third cell: its row alone is selected.
        const CRectV third = view.GetItemRect(view.GetItem(2));
        const int px = origin.x + (third.left + third.right) / 2, py = origin.y + (third.top + third.bottom) / 2;
        // xdotool sends the click through the X server, so it takes the route of real input and
        // needs screen coordinates, not window ones.
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1").c_str()),
                  0);
        // The click arrives asynchronously, so this pumps for up to about a second until some row
        // is selected. The exact count is checked afterwards.
        for (int i = 0; i < 100 && view.GetSelectedCount() == 0; ++i) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(view.GetSelectedCount(), 1);
        EXPECT_EQ(view.GetFirstSelected(), view.GetItem(2));
    }
    // Shuts down in the reverse of the starting order. The graphics were initialised from the
    // resource module, so they go before the module is freed.
    GIDX_Kill();
    Res_FreeModule(resources);
    WinSys_Stop();
    ::test::MediaStores_Stop();
    SysTimer_Kill();
}

}  // namespace velmor
