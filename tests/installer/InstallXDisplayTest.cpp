// The controller's two windows on a real X display (an Xvfb of the test's own), as the
// X server's own tools see them; a screen dump is kept for a person to look at.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KestraneFixture.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "XvfbChild.h"
#include "installer/InstallBackground.h"
#include "installer/InstallProgressWnd.h"
#include "platform/window/WinStyle.h"

extern char** environ;

namespace velmor {
namespace {

using test::KestraneWindows;

constexpr const char* kScreen = "1280x800x24";

// The lines of xwininfo's tree that name the window, with their geometry "WxH+X+Y".
std::vector<std::string> NamedWindows(const std::string& tree, const std::string& name)
{
    std::vector<std::string> found;
    std::istringstream lines(tree);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("\"" + name + "\"") != std::string::npos) found.push_back(line);
    return found;
}

TEST_F(KestraneWindows, OnARealXDisplayBothWindowsAreListedAndTheBackgroundFillsTheScreen)
{
    if (std::getenv("VELMOR_X_CHILD")) {
        CInstallBackground background;
        ASSERT_TRUE(CInstallBackground::RegisterClass());
        ASSERT_NE(background.Create(), 0u);
        background.ShowMaximized();
        CInstallProgressWnd status(background.GetWindow(), CStr(kInstallAppName));
        status.Show(true);
        status.SetStatusText(CStr(u"Checking the installed version"));
        for (int i = 0; i < 20; ++i) Pump();
        const std::string tree = ToolOutput("xwininfo -root -tree");
        const std::vector<std::string> named = NamedWindows(tree, kInstallAppName);
        EXPECT_GE(named.size(), 2u) << tree;
        // Without a window manager the X window is the client area: the screen less the
        // frame and caption the layer keeps on a framed window.
        bool fullScreen = false;
        for (const std::string& line : named) {
            int w = 0, h = 0, x = 0, y = 0;
            const size_t at = line.find(")  ");
            if (at != std::string::npos && std::sscanf(line.c_str() + at + 3, "%dx%d+%d+%d", &w, &h, &x, &y) == 4)
                fullScreen = fullScreen || (x <= kSmCxFrame && y <= kSmCyCaption + kSmCyFrame &&
                                            x + w >= 1280 - kSmCxFrame && y + h >= 800 - kSmCyFrame);
        }
        EXPECT_TRUE(fullScreen) << tree;
        const std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        const std::filesystem::path dump = dir / "kestrane-x.xwd";
        EXPECT_TRUE(RunTool("xwd -root -silent -out '" + dump.string() + "'"));
        std::printf("controller on X: %s\n", dump.c_str());
        return;
    }
    // The X platform's session-bus link keeps a buffer to the end: not ours to free.
    const std::filesystem::path suppressions = TestHome() / "lsan-x.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    const int result = test::Xvfb_RunChild(
        "KestraneWindows.OnARealXDisplayBothWindowsAreListedAndTheBackgroundFillsTheScreen", kScreen,
        "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'");
    EXPECT_EQ(result, 0) << "the windows on the X display (see the child's output above)";
}

}  // namespace
}  // namespace velmor
