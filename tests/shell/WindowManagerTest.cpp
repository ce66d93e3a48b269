// The windows on a real X display with a window manager (openbox on Xvfb), played as a
// person would with xdotool and judged by what the window manager and the X server say:
// a modal dialog stays above its owner when the owner is clicked and still takes keys, a
// message box comes up centred over its owner, a tooltip beside the pointer and inside
// the screen, and the main window keeps its maximised state over minimise and restore,
// over a pane's full screen and across a restart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MainWindowFixture.h"
#include "ShellDialogFixture.h"
#include "TestHome.h"
#include "XvfbChild.h"
#include "foundation/SysTimer.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/dialogs/qt/QtDialogHost.h"
#include "platform/window/WinQt.h"
#include "platform/window/WinStyle.h"
#include "shell/appstart/CdExtractDlg.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/Tooltip.h"
#include "toolkit/WndBase.h"

namespace velmor {
namespace {

using Clock = std::chrono::steady_clock;

// What a command prints (its first 64 kB).
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0 && out.size() < 65536) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void PumpFor(int ms, const std::function<bool()>& until = {})
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        PostedMessage message;
        for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
        if (until && until()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

unsigned long XidOf(WindowId window)
{
    QWidget* widget = WinQt_Widget(window);
    return widget ? static_cast<unsigned long>(widget->winId()) : 0;
}

// The client windows of the window manager, bottom to top.
std::vector<unsigned long> Stacking()
{
    std::vector<unsigned long> ids;
    std::string text = Output("xprop -root _NET_CLIENT_LIST_STACKING");
    const size_t hash = text.find('#');
    if (hash == std::string::npos) return ids;
    std::istringstream in(text.substr(hash + 1));
    std::string item;
    while (std::getline(in, item, ',')) ids.push_back(std::stoul(item, nullptr, 16));
    return ids;
}

int StackIndex(const std::vector<unsigned long>& stack, unsigned long id)
{
    for (size_t i = 0; i < stack.size(); ++i)
        if (stack[i] == id) return int(i);
    return -1;
}

// The X server's own geometry of a window (screen coordinates, frame excluded).
struct XRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool valid = false;
};

XRect Geometry(unsigned long id)
{
    XRect r;
    std::istringstream in(Output("xwininfo -id " + std::to_string(id)));
    std::string line;
    int found = 0;
    while (std::getline(in, line)) {
        auto read = [&](const char* label, int& value) {
            const size_t at = line.find(label);
            if (at == std::string::npos) return;
            value = std::stoi(line.substr(at + std::string(label).size()));
            ++found;
        };
        read("Absolute upper-left X:", r.x);
        read("Absolute upper-left Y:", r.y);
        read("Width:", r.width);
        read("Height:", r.height);
    }
    r.valid = found == 4;
    return r;
}

std::string WmState(unsigned long id) { return Output("xprop -id " + std::to_string(id) + " _NET_WM_STATE"); }
bool WmMaximized(unsigned long id)
{
    const std::string state = WmState(id);
    return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

// A picture of the whole screen, kept in the build's output folder.
void KeepScreen(const std::string& name)
{
    const std::string folder = std::string(VELMOR_TEST_OUTPUT_DIR) + "/window-manager";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name + ".png";
    Shell("ffmpeg -y -loglevel error -f x11grab -draw_mouse 1 -i " + std::string(std::getenv("DISPLAY")) +
        " -frames:v 1 " + path);
    std::printf("screen: %s\n", path.c_str());
}

// An overlapped, captioned window that only does what the layer does by default.
class PlainOwner : public WinProcedure {
public:
    WindowId Create(const WinRect& outer, const char* caption)
    {
        if (!WinClass_IsRegistered("VelmorTestOwner")) WinClass_Register("VelmorTestOwner", 0);
        WinCreateParams params;
        params.className = "VelmorTestOwner";
        params.caption = caption;
        params.style = kWsCaption | kWsSysMenu | kWsThickFrame | kWsMinimizeBox | kWsMaximizeBox;
        params.windowRect = outer;
        return Win_CreateEx(this, params);
    }
    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        return Win_DefWindowProc(window, message, wParam, lParam);
    }
};

class WindowManagerDialogs : public test::ShellDialogs {};
class WindowManagerMainWindow : public test::MainWindow {};

bool InXChild()
{
    if (!std::getenv("VELMOR_X_CHILD")) return false;
    alarm(120);  // a dialog that never ends fails the run instead of holding it
    return true;
}

}  // namespace

TEST_F(WindowManagerDialogs, ModalDialogStaysAboveItsClickedOwnerAndTakesKeysAndBoxesSitOverTheirOwner)
{
    if (!InXChild()) {
        EXPECT_EQ(test::Xvfb_RunChild("WindowManagerDialogs.*", "1280x800x24", "", true), 0)
            << "see the child's output above";
        return;
    }
    PlainOwner ownerProc;
    const WindowId owner = ownerProc.Create(WinRect{60, 60, 1160, 760}, "Owner");
    ASSERT_NE(owner, 0u);
    Win_Show(owner, true);
    const unsigned long ownerX = XidOf(owner);
    PumpFor(5000, [&] { return StackIndex(Stacking(), ownerX) >= 0; });
    ASSERT_GE(StackIndex(Stacking(), ownerX), 0) << "the window manager manages the owner";

    // The CD dialog, modal over the owner; a second thread plays the person.
    struct Seen {
        unsigned long dialogX = 0;
        std::string transientFor;
        int ownerAt = -1, dialogAt = -1;
        XRect owner, dialog;
        bool escaped = false;
    } seen;
    std::atomic<bool> ended{false};
    std::thread person([&] {
        for (int i = 0; i < 100 && !seen.dialogX; ++i) {
            const std::string found = Output("xdotool search --onlyvisible --name '^Extract Audio from CD$'");
            if (!found.empty()) seen.dialogX = std::stoul(found);
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!seen.dialogX) {
            WinMsg_PostQuit(0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        seen.transientFor = Output("xprop -id " + std::to_string(seen.dialogX) + " WM_TRANSIENT_FOR");
        // A click on the owner, off the dialog: its top left corner.
        seen.owner = Geometry(ownerX);
        Shell("xdotool mousemove --sync " + std::to_string(seen.owner.x + 20) + " " + std::to_string(seen.owner.y + 20) +
            " click 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        const std::vector<unsigned long> stack = Stacking();
        seen.ownerAt = StackIndex(stack, ownerX);
        seen.dialogAt = StackIndex(stack, seen.dialogX);
        seen.dialog = Geometry(seen.dialogX);
        KeepScreen("modal-after-owner-click");
        // The key goes where the keyboard focus is: the dialog ends on Escape.
        Shell("xdotool key Escape");
        for (int i = 0; i < 50 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen.escaped = ended;
        if (!ended) WinMsg_PostQuit(0);
    });
    {
        CCdExtractDlg dialog(owner, {(TestHome() / "no-such-disc.cue").string()});
        dialog.DoModal();
        ended = true;
    }
    person.join();
    ASSERT_NE(seen.dialogX, 0u) << "the dialog was not shown";
    char ownerHex[32];
    std::snprintf(ownerHex, sizeof ownerHex, "0x%lx", ownerX);
    EXPECT_NE(seen.transientFor.find(ownerHex), std::string::npos) << seen.transientFor;
    ASSERT_GE(seen.ownerAt, 0);
    ASSERT_GE(seen.dialogAt, 0);
    EXPECT_GT(seen.dialogAt, seen.ownerAt) << "the dialog went behind its owner";
    EXPECT_TRUE(seen.escaped) << "the dialog did not take the Escape key";
    EXPECT_TRUE(Win_IsEnabled(owner)) << "the owner stays disabled after the dialog";

    // Message boxes through the program's Qt host: over a shown owner, and over the shown
    // window above a hidden one (a dialog still being set up).
    Dialogs_SetHost(nullptr);
    Dialogs_UseQt();
    PlainOwner hiddenProc;
    const WindowId hidden = [&] {
        if (!WinClass_IsRegistered("VelmorTestOwner")) WinClass_Register("VelmorTestOwner", 0);
        WinCreateParams params;
        params.className = "VelmorTestOwner";
        params.caption = "Hidden";
        params.style = kWsPopup | kWsCaption;
        params.owner = owner;
        params.windowRect = WinRect{0, 0, 200, 100};
        return Win_CreateEx(&hiddenProc, params);
    }();
    ASSERT_NE(hidden, 0u);
    const XRect ownerNow = Geometry(ownerX);
    for (WindowId boxOwner : {owner, hidden}) {
        SCOPED_TRACE(boxOwner == owner ? "shown owner" : "hidden owner");
        XRect box;
        std::thread reader([&] {
            for (int i = 0; i < 100 && !box.valid; ++i) {
                const std::string found = Output("xdotool search --onlyvisible --name '^Box Caption$'");
                if (!found.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    box = Geometry(std::stoul(found));
                    KeepScreen(boxOwner == owner ? "message-box-over-owner" : "message-box-over-hidden-owner");
                    Shell("xdotool key Return");
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        MessageBoxRequest request;
        request.owner = boxOwner;
        request.caption = "Box Caption";
        request.text = "Failed to locate a CD device!";
        request.style = kMbIconInformation;
        const int answer = Dialogs_Host().MessageBox(request);
        reader.join();
        EXPECT_EQ(answer, kIdOk);
        ASSERT_TRUE(box.valid);
        // Centred within the window manager's title bar: the frames differ, the centres do not.
        const int dx = (box.x + box.width / 2) - (ownerNow.x + ownerNow.width / 2);
        const int dy = (box.y + box.height / 2) - (ownerNow.y + ownerNow.height / 2);
        EXPECT_LE(std::abs(dx), 8) << "box at " << box.x << "," << box.y << " " << box.width << "x" << box.height;
        EXPECT_LE(std::abs(dy), 32) << "box at " << box.x << "," << box.y << " " << box.width << "x" << box.height;
    }
    Win_Destroy(hidden);
    Dialogs_SetHost(&dialogs);

    // A tooltip: the pointer over an object with a tip, first mid-screen, then near the
    // screen's bottom right corner, where the tip must turn to stay on the screen.
    SysTimer_SetTestMode(true, 1000000);
    ASSERT_TRUE(SysTimer_Init());
    {
        CWndBase wnd(0, 0, CPointV(100, 100), 0, 0);
        wnd.CWndBaseKind(0, CRectV(100, 100, 1180, 780), 0);
        ASSERT_TRUE(wnd.Create(false));
        CGrobLabel label(&wnd.GetRoot());
        label.SetTooltipText(CStr(u"Volume of the master output"));
        label.SetPlacement(CRectV(0, 0, 1080, 680));
        const unsigned long wndX = XidOf(wnd.GetWindow());
        PumpFor(5000, [&] { return StackIndex(Stacking(), wndX) >= 0; });
        const XRect area = Geometry(wndX);
        ASSERT_TRUE(area.valid);
        const std::string rootInfo = Output("xwininfo -root");
        const int screenW = std::stoi(rootInfo.substr(rootInfo.find("Width:") + 6));
        const int screenH = std::stoi(rootInfo.substr(rootInfo.find("Height:") + 7));
        struct Spot {
            int x, y;
            const char* name;
        } spots[] = {{area.x + 300, area.y + 200, "tooltip-mid"},
                     {area.x + area.width - 3, area.y + area.height - 3, "tooltip-corner"}};
        for (const Spot& spot : spots) {
            SCOPED_TRACE(spot.name);
            ASSERT_TRUE(Shell("xdotool mousemove --sync " + std::to_string(spot.x) + " " + std::to_string(spot.y)));
            PumpFor(300);
            CTooltip* tip = wnd.GetTooltip();
            for (int i = 0; i < 100 && !(tip->IsActive() && Win_IsVisible(tip->GetWindow())); ++i) {
                SysTimer_TestStep(50);
                PumpFor(20);
            }
            ASSERT_TRUE(tip->IsActive());
            PumpFor(300);
            const std::string location = Output("xdotool getmouselocation");
            const int px = std::stoi(location.substr(location.find("x:") + 2));
            const int py = std::stoi(location.substr(location.find("y:") + 2));
            const XRect shown = Geometry(XidOf(tip->GetWindow()));
            ASSERT_TRUE(shown.valid);
            KeepScreen(spot.name);
            // The distance from the pointer to the nearest point of the tip.
            const int nx = std::clamp(px, shown.x, shown.x + shown.width - 1);
            const int ny = std::clamp(py, shown.y, shown.y + shown.height - 1);
            EXPECT_LE(std::hypot(double(nx - px), double(ny - py)), 32.0)
                << "pointer " << px << "," << py << "; tip " << shown.x << "," << shown.y << " " << shown.width << "x"
                << shown.height;
            EXPECT_GE(shown.x, 0);
            EXPECT_GE(shown.y, 0);
            EXPECT_LE(shown.x + shown.width, screenW);
            EXPECT_LE(shown.y + shown.height, screenH);
            // The tip leaves the pointer's spot itself free.
            EXPECT_FALSE(px >= shown.x && px < shown.x + shown.width && py >= shown.y && py < shown.y + shown.height);
            tip->TrackActivate(false);
            label.SetTooltipText(CStr(spot.name));  // the next spot shows a new text
        }
        wnd.EndWindow(0);
        PumpFor(100);
    }
    SysTimer_Kill();
    SysTimer_SetTestMode(false);
    Win_Destroy(owner);
}

TEST_F(WindowManagerMainWindow, TheMaximisedStateOutlivesMinimiseFullScreenAndARestart)
{
    if (!InXChild()) {
        EXPECT_EQ(test::Xvfb_RunChild("WindowManagerMainWindow.*", "1280x800x24", "", true), 0)
            << "see the child's output above";
        return;
    }
    const unsigned long mainX = XidOf(window);
    PumpFor(5000, [&] { return StackIndex(Stacking(), mainX) >= 0; });
    WinRect normal;
    ASSERT_TRUE(Win_GetNormalRect(window, normal));
    auto settledMaximized = [&](const char* picture) {
        PumpFor(5000, [&] { return WmMaximized(mainX) && Win_IsMaximized(window) && !Win_IsMinimized(window); });
        PumpFor(500);  // late notices of the window manager's
        KeepScreen(picture);
        return WmMaximized(mainX) && Win_IsMaximized(window);
    };

    Win_ShowMaximized(window);
    ASSERT_TRUE(settledMaximized("main-maximised")) << WmState(mainX);
    const XRect full = Geometry(mainX);

    // Minimised by the window manager, brought back as a person does from a task bar.
    ASSERT_TRUE(Shell("xdotool windowminimize --sync " + std::to_string(mainX)));
    PumpFor(3000, [&] { return Win_IsMinimized(window); });
    EXPECT_TRUE(Win_IsMinimized(window));
    ASSERT_TRUE(Shell("xdotool windowactivate --sync " + std::to_string(mainX)));
    EXPECT_TRUE(settledMaximized("main-after-minimise-restore")) << WmState(mainX);
    const XRect back = Geometry(mainX);
    EXPECT_EQ(back.width, full.width);
    EXPECT_EQ(back.height, full.height);

    // A pane's full screen in and out.
    Frame().ToggleFullScreen(Pane(CMainFrame::kVideoOutput));
    PumpFor(1500);
    KeepScreen("main-full-screen");
    Frame().LeaveFullScreen();
    EXPECT_TRUE(settledMaximized("main-after-full-screen")) << WmState(mainX);

    // Stored while maximised: the normal rect and the maximised state come back at the
    // next start, on a new window as the program makes it.
    const test::Bytes stored = Stored();
    app.reset();
    Win_Destroy(window);
    PumpFor(300);
    window = Win_Create(this, WinRect{0, 0, 1000, 700});
    ASSERT_NE(window, 0u);
    Win_SetStyle(window, kWsCaption | kWsSysMenu | kWsThickFrame | kWsMinimizeBox | kWsMaximizeBox);
    app = std::make_unique<CMainApp>(window);
    app->CreateMainFrame();
    {
        CBinArchive archive;
        archive.OpenMemoryRead(stored.data(), stored.size());
        app->SerializeLayout(archive);
    }
    Win_Show(window, true);
    const unsigned long nextX = XidOf(window);
    PumpFor(5000, [&] { return WmMaximized(nextX) && Win_IsMaximized(window); });
    KeepScreen("main-next-start");
    EXPECT_TRUE(WmMaximized(nextX)) << WmState(nextX);
    EXPECT_TRUE(Win_IsMaximized(window));
    WinRect normalNow;
    ASSERT_TRUE(Win_GetNormalRect(window, normalNow));
    EXPECT_EQ(normalNow.right - normalNow.left, normal.right - normal.left);
    EXPECT_EQ(normalNow.bottom - normalNow.top, normal.bottom - normal.top);
}

}  // namespace velmor
