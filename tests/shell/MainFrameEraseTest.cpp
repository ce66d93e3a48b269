// What the main window shows on a real X display with a window manager: after each
// layout change the window equals what a full repaint on a clean surface gives (no stale
// pixels), and the menu bar's items are laid out in their own font from the first paint.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "MainWindowFixture.h"
#include "ToolRun.h"
#include "XvfbChild.h"
#include "mixdoc/files/MixingWnd.h"
#include "shell/appstart/MenuBar.h"
#include "shell/appstart/TracksPanel.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {
namespace {

constexpr int kChannelTolerance = 2;
// Pixels that may differ beyond the tolerance: text antialiasing at a glyph's edge, no
// more; a stale area is thousands.
constexpr int64_t kDifferingMax = 40;

struct Difference {
    int64_t count = 0;
    QPoint first{-1, -1};
};

Difference Compare(const QImage& a, const QImage& b)
{
    Difference d;
    if (a.size() != b.size()) {
        d.count = int64_t(a.width()) * a.height();
        return d;
    }
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) <= kChannelTolerance && std::abs(qGreen(p) - qGreen(q)) <= kChannelTolerance &&
                std::abs(qBlue(p) - qBlue(q)) <= kChannelTolerance)
                continue;
            if (d.count++ == 0) d.first = QPoint(x, y);
        }
    return d;
}

// Keeps a picture in the build's test output folder for a person to look at.
std::string Keep(const QImage& image, const std::string& name)
{
    const std::string folder = std::string(VELMOR_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(folder);
    const std::string kept = folder + "/" + name;
    const std::string part = kept + "." + std::to_string(getpid()) + ".part.png";
    image.save(QString::fromStdString(part), "PNG");
    std::filesystem::rename(part, kept);
    return kept;
}

class MainFrameOnX : public test::MainWindow {
protected:
    // Every mix window with its palette and tracks panel, as the program's start connects them.
    void SetUp() override
    {
        MixPalette_Connect();
        test::MainWindow::SetUp();
    }
    void TearDown() override
    {
        test::MainWindow::TearDown();
        TimelineWnd_SetPanelsHook(nullptr);
    }
    // The pointer off the window: no hover, tip or prompt changes between two grabs.
    void PointerAway() { Win_SetCursorPos(1590, 990); }
    // Lets the window system and the clock run: ticks paint, Qt shows, the server draws.
    void Settle(int rounds = 15)
    {
        for (int i = 0; i < rounds; ++i) {
            Run(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // What the last tick's own work invalidated is painted without a further tick,
        // which could change what the window shows (enabling passes, animations).
        Frame().PaintWindow();
        for (int i = 0; i < 5; ++i) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The client area as the X server shows it, read by ffmpeg.
    QImage Grab()
    {
        WinRect client{};
        EXPECT_TRUE(Win_GetClientRect(window, client));
        WinPoint origin{0, 0};
        EXPECT_TRUE(Win_ClientToScreen(window, origin));
        const std::string file = (TestHome() / "erase-grab.png").string();
        std::filesystem::remove(file);
        const bool grabbed = Ffmpeg("-f x11grab -draw_mouse 0 -video_size " + std::to_string(client.right) + "x" +
                                    std::to_string(client.bottom) + " -i " + std::getenv("DISPLAY") + "+" +
                                    std::to_string(origin.x) + "," + std::to_string(origin.y) + " -frames:v 1 " + file);
        EXPECT_TRUE(grabbed);
        return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    }
    // The whole window painted again from nothing: the back buffer is first filled with a
    // colour no object paints, so whatever the tree leaves unpainted shows.
    void RepaintFromClean()
    {
        CGrobHost& host = *Frame().GetHost();
        Draw_FillRect(0x00FF00FF, *host.backBuffer, host.clientRect);
        Frame().InvalidateAll();
        Frame().PaintWindow();
        for (int i = 0; i < 10; ++i) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The grab right after a change against the grab after a clean full repaint.
    void ExpectNoStalePixels(const std::string& change)
    {
        Settle();
        const QImage after = Grab();
        RepaintFromClean();
        const QImage clean = Grab();
        ASSERT_FALSE(after.isNull());
        ASSERT_FALSE(clean.isNull());
        const Difference d = Compare(after, clean);
        std::string pictures;
        if (d.count > kDifferingMax) {
            const std::string stem = "main-frame-erase-" + std::to_string(++failures);
            pictures = Keep(after, stem + "-after.png") + " and " + Keep(clean, stem + "-clean.png");
        }
        EXPECT_LE(d.count, kDifferingMax) << change << ": first at " << d.first.x() << ", " << d.first.y()
                                          << "; pictures " << pictures;
        last = clean;
    }

    int failures = 0;
    QImage last;
};

void ChildOnly(const char* test)
{
    const int result = test::Xvfb_RunChild(std::string("MainFrameOnX.") + test, "1600x1000x24", "", true);
    EXPECT_EQ(result, 0) << "the frame on the X display (see the child's output above)";
}

}  // namespace

TEST_F(MainFrameOnX, AfterEachLayoutChangeTheWindowShowsWhatAFullRepaintShows)
{
    if (!std::getenv("VELMOR_X_CHILD")) return ChildOnly("AfterEachLayoutChangeTheWindowShowsWhatAFullRepaintShows");
    PointerAway();
    Settle(30);
    ExpectNoStalePixels("first show");

    // The divider between the Media Browser and the Mixing Window, dragged by the mouse.
    const CRectV browser = Pane(CMainFrame::kMediaBrowser)->GetRect();
    const int32_t y = (browser.top + browser.bottom) / 2;
    Press(browser.right + 1, y);
    MoveTo(browser.right + 60, y);
    MoveTo(browser.right + 120, y);
    Release(browser.right + 120, y);
    EXPECT_GT(Pane(CMainFrame::kMediaBrowser)->GetRect().right, browser.right + 60) << "the divider moved";
    ExpectNoStalePixels("divider dragged");

    // Each pane hidden, then shown (View menu commands).
    static const struct {
        const char* name;
        int32_t command;
    } kPanes[] = {{"Media Browser", 40056}, {"Snipdeck", 40060}, {"Video Output", 40069}, {"Prompt Pane", 40167}};
    for (const auto& pane : kPanes) {
        Frame().OnCommand(pane.command);
        ExpectNoStalePixels(std::string(pane.name) + " hidden");
        Frame().OnCommand(pane.command);
        ExpectNoStalePixels(std::string(pane.name) + " shown");
    }

    // A second mix, then back to the first tab; a web tab opened and closed.
    CMixingWnd& mixing = *Frame().GetMixingWnd();
    mixing.NewMix(true);
    ExpectNoStalePixels("new mix tab");
    mixing.SelectAdjacentTab(false);
    ExpectNoStalePixels("tab switched");
    mixing.OpenWebPage(CStr(u"https://example.org/"));
    ExpectNoStalePixels("web tab opened");
    EXPECT_TRUE(Frame().OnCommand(kMixCmdCloseActive));
    ExpectNoStalePixels("web tab closed");

    // A pane in full screen and back, then the Mixing Window.
    Frame().ToggleFullScreen(Pane(CMainFrame::kPrompt));
    ExpectNoStalePixels("Prompt Pane in full screen");
    Frame().LeaveFullScreen();
    EXPECT_EQ(Frame().GetFullScreenState(), 0);
    ExpectNoStalePixels("Prompt Pane out of full screen");
    Frame().ToggleFullScreen(&mixing);
    ExpectNoStalePixels("Mixing Window in full screen");
    Frame().LeaveFullScreen();
    EXPECT_EQ(Frame().GetFullScreenState(), 0);
    ExpectNoStalePixels("Mixing Window out of full screen");
    std::printf("main frame after the layout changes: %s\n", Keep(last, "main-frame-erase.png").c_str());
}

// The captions are measured in the font they are drawn in: on the screen no caption
// reaches the edge of its item, and the items lie side by side.
TEST_F(MainFrameOnX, AtTheFirstPaintTheMenuBarsCaptionsStayInsideTheirItems)
{
    if (!std::getenv("VELMOR_X_CHILD")) return ChildOnly("AtTheFirstPaintTheMenuBarsCaptionsStayInsideTheirItems");
    PointerAway();
    Settle(30);
    const QImage shown = Grab();
    ASSERT_FALSE(shown.isNull());
    const CMenuBar& bar = *Frame().GetMenuBar();
    const DrawColour band = GIDX_GetColour(81);
    auto ink = [&](int x, int y) {
        const QRgb p = shown.pixel(x, y);
        return std::abs(qRed(p) - int(band & 0xFF)) + std::abs(qGreen(p) - int((band >> 8) & 0xFF)) +
                   std::abs(qBlue(p) - int((band >> 16) & 0xFF)) > 60;
    };
    auto inkInColumns = [&](int from, int to, int top, int bottom) {
        int64_t n = 0;
        for (int x = std::max(from, 0); x < std::min(to, shown.width()); ++x)
            for (int y = top; y < bottom; ++y) n += ink(x, y);
        return n;
    };
    int shownItems = 0;
    int32_t previousRight = -1;
    for (int32_t i = 0; i < bar.GetItemCount(); ++i) {
        const CMenuBar::Item& item = bar.GetItem(i);
        if (!item.shown) continue;
        ++shownItems;
        const std::string name = CStr(item.caption).ToUtf8();
        EXPECT_GE(item.rect.left, previousRight) << name << " overlaps the item before it";
        previousRight = item.rect.right;
        EXPECT_GT(inkInColumns(item.rect.left, item.rect.right, item.rect.top, item.rect.bottom), 20) << name << " is drawn";
        // A caption wider than its item runs into its neighbours: the columns at each edge stay clear.
        EXPECT_EQ(inkInColumns(item.rect.left, item.rect.left + 3, item.rect.top, item.rect.bottom), 0) << name << ", left edge";
        EXPECT_EQ(inkInColumns(item.rect.right - 3, item.rect.right, item.rect.top, item.rect.bottom), 0) << name << ", right edge";
    }
    EXPECT_GE(shownItems, 6);
    std::printf("menu bar at the first paint: %s\n",
                Keep(shown.copy(0, 0, shown.width(), bar.GetRect().bottom + 4), "main-frame-menu-bar.png").c_str());
}

}  // namespace velmor
