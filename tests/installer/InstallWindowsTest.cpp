// The install controller's windows in process on the offscreen platform: the toolkit's
// answers with the controller's settings, the painted background, the status window and
// its requests from the worker thread, the abort flag, closes the run ignores, and the
// worker's end of the run.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../toolkit/RectCompare.h"
#include "KestraneFixture.h"
#include "TestHome.h"
#include "foundation/ThreadBase.h"
#include "installer/InstallBackground.h"
#include "installer/InstallPackageWnd.h"
#include "installer/InstallProgressWnd.h"
#include "installer/InstallWorker.h"
#include "platform/draw/DrawIcon.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinQt.h"
#include "platform/window/WinStyle.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/GdiHolders.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobProgress.h"
#include "toolkit/WndBase.h"

namespace velmor {
namespace {

using test::KestraneWindows;

// Drives the controller's windows inside the test process and checks their state, their pixels and
// the messages they leave. A test registers the background's class, creates the background and
// makes the status window with it as owner; the package window is reached through the status
// window. Calls from other threads are only posted, so a test joins the thread, checks that
// nothing has changed, and then lets Pump deliver the work on its own thread. The last tests run a
// worker with a flow function until the closing background ends the message loop.
uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// Compares red, green and blue one by one and leaves out alpha. With tolerance 2, 0x30466B and
// 0x2F466D are near: they differ by 1, 0 and 2.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

TEST_F(KestraneWindows, SharedControlsTakeTheControllersColoursFontNameAndIcon)
{
    // Indexes 25 and -1 lie outside the table and answer black, just as the rows from 10 to 18 do.
    const struct {
        int32_t index;
        DrawColour colour;
    } table[] = {{0, 0xB85F17}, {5, 0xCCCCCC}, {7, 0xCCCCCC}, {21, 0x80FF00}, {24, 0xB5B5B5},
                 {10, 0},       {14, 0},       {18, 0},       {25, 0},        {-1, 0}};
    for (const auto& row : table) EXPECT_EQ(Install_GetColour(row.index), row.colour) << row.index;
    for (int32_t i = 10; i <= 18; ++i) EXPECT_EQ(Install_GetColour(i), 0u) << i;

    // The roles: the button's nine (skin 47..55), the bar's six (120..125) and its size
    // text (126); a skin row the table has no role for answers black.
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(GIDX_GetColour(47 + i), Install_GetColour(1 + i)) << i;
    // Skin row 122 is thus index 21, the 0x80FF00 checked above.
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(GIDX_GetColour(120 + i), Install_GetColour(19 + i)) << i;
    EXPECT_EQ(GIDX_GetColour(126), Install_GetColour(0));
    EXPECT_EQ(GIDX_GetColour(100), 0u);

    CFontHolder* font = Install_GetDefaultFont();
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->GetFont(), nullptr);
    EXPECT_EQ(font->GetMeasure(0), -1.0f);
    // Whatever font index a control asks for, it gets the one shared holder.
    for (int32_t index : {0, 17, 38}) EXPECT_EQ(GIDX_GetFont(index), font) << index;

    EXPECT_STREQ(Framework_GetAppName(), "VelmorPC Installer");
    EXPECT_STREQ(DlgMgr_ClassName(false), "VelmorPC Installer Dialog");
    EXPECT_STREQ(DlgMgr_ClassName(true), "VelmorPC Installer Dialog With Drop Shadow");

    DrawIcon* icon = Install_GetWindowIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(DrawIcon_GetSize(icon).x, 16);
    // The index makes no difference here either: each request for 16 by 16 gives the window icon.
    for (int32_t index : {1, 5000, 17}) EXPECT_EQ(GIDX_LoadIcon(index, CPointV(16, 16)), icon) << index;
    // An image request gives an object marked as failed, not null, so the caller can look at it.
    EXPECT_TRUE(GIDX_GetImage(3, false)->failed);
}

// A window whose creation fails inside: the toolkit's unexpected-error box.
class CFailingWnd : public CWndBase {
public:
    CFailingWnd() : CWndBase(0, kInstallStatusTemplate, CPointV(0, 0), 0, 0) {}
    void OnCreate() override { throw std::runtime_error("no"); }
};

TEST_F(KestraneWindows, AFaultWhileAWindowIsMadeShowsTheBoxUnderTheControllersName)
{
    CFailingWnd window;
    // The exception from OnCreate must not get out of Create; it turns into false and one message
    // box.
    EXPECT_FALSE(window.Create(false));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "VelmorPC Installer");
    EXPECT_EQ(dialogs.messages[0].text,
              "Velmor dialog has experienced an unexpected error. \r\n\r\nThe dialog must now close.");
}

TEST_F(KestraneWindows, BackgroundIsMaximisedWithoutWindowMenuAndPaintsGradientAndTitle)
{
    CInstallBackground background;
    // The class has to be registered before a window of it can be created.
    ASSERT_TRUE(CInstallBackground::RegisterClass());
    const WindowId window = background.Create();
    ASSERT_NE(window, 0u);
    background.ShowMaximized();
    Pump();
    EXPECT_EQ(Win_GetStyle(window) & kWsSysMenu, 0u);
    // Compared with both bits together, since a test for non-zero would pass with just one of them
    // set.
    EXPECT_EQ(Win_GetStyle(window) & (kWsCaption | kWsThickFrame), kWsCaption | kWsThickFrame);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QWidget* widget = WinQt_Widget(window);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isMaximized());
    EXPECT_EQ(widget->frameGeometry().size(), work.size());

    WinRect client;
    ASSERT_TRUE(Win_GetClientRect(window, client));
    const int32_t width = client.right, height = client.bottom;
    // Makes sure that the title's line and the limit of the search below fit into the window.
    ASSERT_GT(height, 5 * kInstallTitleHeight);
    // Top 0x4A3226 and bottom 0x6B4630 as COLORREF: RGB 26 32 4A and 30 46 6B.
    EXPECT_EQ(Rgb(Win_GetPixel(window, width - 2, 0)), 0x26324Au);
    // Two steps per channel are allowed, so a gradient that stops just short of its end colour
    // passes.
    EXPECT_TRUE(Near(Rgb(Win_GetPixel(window, width - 2, height - 1)), 0x30466B, 2))
        << std::hex << Win_GetPixel(window, width - 2, height - 1);
    // The title sits on the fourth line: no white above it, white on it.
    int32_t firstWhite = -1;
    // Goes row by row from the top, so the first hit has the smallest y; both loops stop there.
    // Without a hit firstWhite stays -1 and fails the check below.
    for (int32_t y = 0; y < height && firstWhite < 0; ++y)
        for (int32_t x = 0; x < width && firstWhite < 0; ++x)
            if (Near(Rgb(Win_GetPixel(window, x, y)), 0xFFFFFF, 8)) firstWhite = y;
    // The fourth line starts three title heights down. The upper limit leaves one more line for
    // the glyphs' own offset.
    EXPECT_GE(firstWhite, 3 * kInstallTitleHeight);
    EXPECT_LT(firstWhite, 5 * kInstallTitleHeight);
}

TEST_F(KestraneWindows, ClosesBeforeTheFlowReturnedAreIgnoredTheOneAfterEndsTheRun)
{
    CInstallBackground background;
    ASSERT_TRUE(CInstallBackground::RegisterClass());
    const WindowId window = background.Create();
    Win_Show(window, true);
    // Both ways to close are tried: the close message itself and the system command that leads to
    // it.
    Win_SendMessage(window, kMsgClose, 0, 0);
    Win_SendMessage(window, kMsgSysCommand, kScClose, 0);
    Pump();
    WinRect rect;
    // The rectangle is read just to see whether the window still exists; after the accepted close
    // the same call fails.
    EXPECT_TRUE(Win_GetWindowRect(window, rect));
    // From here on a close is obeyed. Without this step the window would stay and no quit would be
    // posted.
    background.SetFlowDone();
    Win_SendMessage(window, kMsgClose, 0, 0);
    EXPECT_FALSE(Win_GetWindowRect(window, rect));
    PostedMessage message;
    EXPECT_EQ(WinMsg_Get(message), 0);  // the quit
}

// Counts the resume calls that reach a child of the window's root.
class CPowerProbe : public CGrob {
public:
    explicit CPowerProbe(CGrob* parent) : CGrob(parent, false) {}
    void OnPowerResume() override { ++resumes; }
    int resumes = 0;
};

TEST_F(KestraneWindows, StatusWindowIsMadeHiddenFromTemplate102WithItsControls)
{
    CInstallBackground background;
    ASSERT_TRUE(CInstallBackground::RegisterClass());
    ASSERT_NE(background.Create(), 0u);
    CInstallProgressWnd status(background.GetWindow(), CStr(u"VelmorPC Installer"));
    ASSERT_NE(status.GetWindow(), 0u);
    Pump();
    EXPECT_FALSE(Win_IsVisible(status.GetWindow()));
    EXPECT_EQ(WinQt_Widget(status.GetWindow())->windowTitle().toStdString(), "VelmorPC Installer");
    const int32_t row = DlgRes_FindTemplate(kInstallStatusTemplate);
    ASSERT_GE(row, 0);
    EXPECT_EQ(DlgRes_GetRow(row)->unitSize, CPointV(173, 82));
    EXPECT_TRUE(status.GetButton()->GetText() == u"Abort");

    CGrobProgress& bar = *status.GetProgress();
    EXPECT_TRUE(bar.IsIndeterminate());
    EXPECT_EQ(bar.GetEstimator(), nullptr);
    // One of the six labels stays visible; the count does not say which.
    int hidden = 0;
    for (CGrobLabel* label : {&bar.GetCaptionLabel(), &bar.GetElapsedLabel(), &bar.GetRemainingLabel(),
                              &bar.GetRateLabel(), &bar.GetSizeLabel(), &bar.GetMessageLabel()})
        hidden += label->IsVisible() ? 0 : 1;
    EXPECT_EQ(hidden, 5);

    Win_Show(status.GetWindow(), true);
    Pump();
    EXPECT_EQ(status.GetStatusLabel()->GetRect(), DlgRes_GetItemRect(row, kInstallStatusTextId));
    // Just the top edge is compared, so the bar may differ from the template in its other edges.
    EXPECT_EQ(status.GetProgress()->GetRect().top, DlgRes_GetItemRect(row, kInstallProgressId).top);
    EXPECT_EQ(status.GetButton()->GetRect(), DlgRes_GetItemRect(row, kInstallButtonId));

    // The sweep: two percent a tick upwards; past 100 it starts again at 0.
    CGrobTickInfo tick;
    // Fifty ticks of 2 give exactly 100. That is not past 100, so the next tick still adds and
    // reaches 102; the one after finds 102, starts again at 0 and adds 2.
    for (int i = 0; i < 50; ++i) bar.OnTick(tick);
    EXPECT_FLOAT_EQ(bar.GetPercent(), 100.0f);
    bar.OnTick(tick);
    EXPECT_FLOAT_EQ(bar.GetPercent(), 102.0f);
    bar.OnTick(tick);
    EXPECT_FLOAT_EQ(bar.GetPercent(), 2.0f);

    CPowerProbe probe(&status.GetRoot());
    // The message goes to the window, which has to pass it on to its controls, the probe among
    // them.
    Win_SendMessage(status.GetWindow(), kMsgPowerBroadcast, kPowerResumeSuspend, 0);
    EXPECT_EQ(probe.resumes, 1);
    // The power change must leave no log file in the home folder either.
    EXPECT_FALSE(std::filesystem::exists(TestHome() / "LogFile.txt"));
}

TEST_F(KestraneWindows, WorkerRequestsRunOnTheUiThreadInOrderAndTheAbortFlagLatches)
{
    CInstallBackground background;
    ASSERT_TRUE(CInstallBackground::RegisterClass());
    ASSERT_NE(background.Create(), 0u);
    CInstallProgressWnd status(background.GetWindow(), CStr(u"VelmorPC Installer"));
    // The window is shown, hidden and shown again and the text is set twice, so the final state is
    // right only if the requests are carried out in order.
    std::thread worker([&status] {
        status.Show(true);
        status.SetStatusText(CStr(u"Checking the installed version"));
        status.SetButtonText(CStr(u"Cancel Install"));
        status.Show(false);
        status.SetStatusText(CStr(u"Waiting"));
        status.Show(true);
    });
    // After the join all six requests are waiting, and a single Pump handles them.
    worker.join();
    EXPECT_FALSE(Win_IsVisible(status.GetWindow()));  // nothing happens off the UI thread
    Pump();
    EXPECT_TRUE(Win_IsVisible(status.GetWindow()));
    EXPECT_TRUE(status.GetStatusLabel()->GetText() == u"Waiting");
    EXPECT_TRUE(status.GetButton()->GetText() == u"Cancel Install");

    // Esc, Enter and the window system's close leave the window as it is.
    const WindowId window = status.GetWindow();
    WinInject_Key(window, kVkEscape, true, 0);
    WinInject_Key(window, kVkReturn, true, 0);
    Post_Message(window, kMsgClose, 0, 0);
    Post_Message(window, kMsgSysCommand, kScClose, 0);
    // The quit is posted behind the keys and closes, so the loop handles those first and then
    // returns; without it the loop would go on waiting.
    WinMsg_PostQuit(0);
    MsgLoop_Run(nullptr);
    EXPECT_EQ(status.GetWindow(), window);
    EXPECT_TRUE(Win_IsVisible(window));
    EXPECT_EQ(status.IsAborted(), 0);

    const CRectV button = status.GetButton()->GetRect();
    const int32_t x = (button.left + button.right) / 2, y = (button.top + button.bottom) / 2;
    // The second click must leave the flag at 1 and not switch it back.
    for (int click = 0; click < 2; ++click) {
        WinInject_Mouse(window, WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
        WinInject_Mouse(window, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
        Pump();
        EXPECT_EQ(status.IsAborted(), 1) << click;
    }
    // A new caption does not clear an earlier abort.
    status.SetButtonText(CStr(u"Cancel"));
    Pump();
    EXPECT_EQ(status.AbortFlag().load(), 1);
}

TEST_F(KestraneWindows, PackageWindowFollowsTheLayerThroughPostsAndItsCancelAnswersTheInstall)
{
    CInstallBackground background;
    ASSERT_TRUE(CInstallBackground::RegisterClass());
    ASSERT_NE(background.Create(), 0u);
    CInstallProgressWnd status(background.GetWindow(), CStr(u"VelmorPC Installer"));
    CInstallPackageWnd& package = *status.GetPackageWindow();
    const WindowId window = package.GetWindow();
    ASSERT_NE(window, 0u);
    Pump();
    EXPECT_FALSE(Win_IsVisible(window));
    EXPECT_EQ(WinQt_Widget(window)->windowTitle().toStdString(), "VelmorPC Installer");
    const int32_t row = DlgRes_FindTemplate(kInstallPackageTemplate);
    ASSERT_GE(row, 0);
    EXPECT_EQ(DlgRes_GetRow(row)->unitSize, CPointV(220, 80));
    EXPECT_FALSE(package.GetBar()->IsIndeterminate());
    EXPECT_TRUE(package.GetCancelButton()->GetText() == u"Cancel");

    // The layer reports on its own thread; nothing changes until the UI thread runs.
    bool answer = false;
    std::thread([&] {
        package.OnBegin(kPkgUiFull, false, "VelmorPC");
        answer = package.OnProgress(1, 4);
    }).join();
    // True tells the layer to go on.
    EXPECT_TRUE(answer);
    EXPECT_FALSE(Win_IsVisible(window));
    Pump();
    ASSERT_TRUE(Win_IsVisible(window));
    EXPECT_TRUE(package.GetTextLabel()->GetText() == u"Please wait while VelmorPC is installed.");
    // One step of four is 25 percent.
    EXPECT_FLOAT_EQ(package.GetBar()->GetPercent(), 25.0f);
    EXPECT_TRUE(package.GetCancelButton()->IsVisible());
    EXPECT_EQ(package.GetTextLabel()->GetRect(), DlgRes_GetItemRect(row, kInstallPackageTextId));
    EXPECT_EQ(package.GetCancelButton()->GetRect(), DlgRes_GetItemRect(row, kInstallPackageCancelId));

    // The window system's close leaves it; a click on Cancel answers the next report.
    Post_Message(window, kMsgClose, 0, 0);
    Pump();
    EXPECT_TRUE(Win_IsVisible(window));
    const CRectV button = package.GetCancelButton()->GetRect();
    const int32_t x = (button.left + button.right) / 2, y = (button.top + button.bottom) / 2;
    WinInject_Mouse(window, WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
    WinInject_Mouse(window, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
    Pump();
    // The click just sets the flag; the layer learns of it from the answer to its next progress
    // report.
    EXPECT_TRUE(package.IsCancelled());
    std::thread([&] {
        answer = package.OnProgress(2, 4);
        package.OnEnd(kPkgCancelled);
    }).join();
    EXPECT_FALSE(answer);
    // Checked before Pump: the end of the package clears the flag on the layer's own thread, while
    // hiding the window waits for the UI thread. A later package thus starts without the old
    // cancel.
    EXPECT_FALSE(package.IsCancelled());
    Pump();
    EXPECT_FALSE(Win_IsVisible(window));

    // Progress only, and a removal: no Cancel.
    const struct {
        int32_t level;
        bool removing;
        const char16_t* text;
    } rows[] = {{kPkgUiProgressOnly, false, u"Please wait while VelmorPC is installed."},
                {kPkgUiFull, true, u"Please wait while VelmorPC is removed."}};
    for (const auto& r : rows) {
        std::thread([&] {
            package.OnBegin(r.level, r.removing, "VelmorPC");
            package.OnProgress(3, 3);
        }).join();
        Pump();
        EXPECT_TRUE(Win_IsVisible(window));
        // Cancel needs both the full interface and an install; each row here lacks one of the two.
        EXPECT_FALSE(package.GetCancelButton()->IsVisible()) << r.level;
        EXPECT_TRUE(package.GetTextLabel()->GetText() == r.text);
        EXPECT_FLOAT_EQ(package.GetBar()->GetPercent(), 100.0f);
        package.OnEnd(kPkgSuccess);
        // The end is reported from the test's own thread this time, and the window is checked
        // after the queue has been worked through.
        Pump();
        EXPECT_FALSE(Win_IsVisible(window));
    }
}

// The first column (or row) inside rect where the painted window differs from the same
// window painted without the object's text; -1 when nothing differs.
class TextFinder {
public:
    // Paints the window twice, without and with the text, and keeps the pixels of rect from both.
    // Whatever else the object draws is the same in both pictures, so a difference comes from the
    // text. The text is put back before the second picture, which leaves the object as it was
    // found. The rectangle is in the window's pixels.
    TextFinder(CInstallProgressWnd& window, CGrob& object, const CRectV& rect) : m_window(window), m_rect(rect)
    {
        const CStr text = object.GetText();
        object.SetText(CStr());
        Snapshot(m_plain);
        object.SetText(text);
        Snapshot(m_drawn);
    }
    // Columns are the outer loop, so the leftmost difference is found whatever its row. The result
    // counts from the left edge of the rectangle.
    int32_t FirstColumn() const
    {
        for (int32_t x = 0; x < m_rect.Width(); ++x)
            for (int32_t y = 0; y < m_rect.Height(); ++y)
                if (At(m_plain, x, y) != At(m_drawn, x, y)) return x;
        return -1;
    }
    // The same search with rows outside, which gives the topmost difference, counted from the
    // rectangle's top.
    int32_t FirstRow() const
    {
        for (int32_t y = 0; y < m_rect.Height(); ++y)
            for (int32_t x = 0; x < m_rect.Width(); ++x)
                if (At(m_plain, x, y) != At(m_drawn, x, y)) return y;
        return -1;
    }

private:
    void Snapshot(std::vector<uint32_t>& pixels)
    {
        // Invalidates everything first, so that the paint covers the whole window and no pixels of
        // the previous picture remain in the buffer.
        m_window.GetRoot().InvalidateAll();
        m_window.GetRoot().PaintWindow();
        const DrawBitmap* buffer = m_window.GetRoot().GetHost()->backBuffer->GetSelectedBitmap();
        pixels.clear();
        // Stores row after row; At depends on this order.
        for (int32_t y = m_rect.top; y < m_rect.bottom; ++y)
            for (int32_t x = m_rect.left; x < m_rect.right; ++x) pixels.push_back(DrawBitmap_GetPixel(buffer, x, y));
    }
    uint32_t At(const std::vector<uint32_t>& pixels, int32_t x, int32_t y) const
    {
        // In a rectangle 50 wide, column 3 of row 2 is entry 2 * 50 + 3 = 103.
        return pixels[size_t(y) * size_t(m_rect.Width()) + size_t(x)];
    }

    CInstallProgressWnd& m_window;
    CRectV m_rect;
    std::vector<uint32_t> m_plain, m_drawn;
};

TEST_F(KestraneWindows, IconsAreNotDrawnButTheTextKeepsTheirPlace)
{
    CInstallBackground background;
    ASSERT_TRUE(CInstallBackground::RegisterClass());
    ASSERT_NE(background.Create(), 0u);
    CInstallProgressWnd status(background.GetWindow(), CStr(u"VelmorPC Installer"));
    Win_Show(status.GetWindow(), true);
    Pump();
    CGrobButton& button = *status.GetButton();
    // With a centred caption the shift would also depend on the width of the text. Left-aligned,
    // it is the room for the icon alone.
    button.SetCentreText(false);
    const CRectV buttonRect = button.GetRect();
    const int32_t plainColumn = TextFinder(status, button, buttonRect).FirstColumn();
    button.SetIcon(CPointV(16, 16), 1);
    const int32_t iconColumn = TextFinder(status, button, buttonRect).FirstColumn();
    ASSERT_GE(plainColumn, 0);
    // The icon stands 4 pixels in and the caption 4 pixels after it.
    EXPECT_EQ(iconColumn - plainColumn, 16 + 2 * 4);
    // Nothing is drawn where the icon would be: the face is as without an icon.
    button.SetText(CStr());
    // The text was just removed, so the face has to be painted again before its pixels are read.
    status.GetRoot().PaintWindow();
    const DrawBitmap* buffer = status.GetRoot().GetHost()->backBuffer->GetSelectedBitmap();
    const int32_t midY = (buttonRect.top + buttonRect.bottom) / 2;
    // Column 12 is the middle of the icon's place, which runs from 4 to 20, and column 40 lies
    // well past it. Both are taken at the same height, so shading from top to bottom does not
    // matter.
    EXPECT_EQ(DrawBitmap_GetPixel(buffer, buttonRect.left + 12, midY), DrawBitmap_GetPixel(buffer, buttonRect.left + 40, midY));

    CGrobLabel& label = *status.GetStatusLabel();
    label.SetText(CStr(u"Checking"));
    const CRectV labelRect = label.GetRect();
    // The label is measured in rows because its icon pushes the text down, not to the right.
    const int32_t plainRow = TextFinder(status, label, labelRect).FirstRow();
    label.SetIcon(1);
    const int32_t iconRow = TextFinder(status, label, labelRect).FirstRow();
    ASSERT_GE(plainRow, 0);
    EXPECT_EQ(iconRow - plainRow, 18);
}

// The flows are plain functions and cannot capture, so they report through globals. These two are
// atomic because the worker's thread writes them while the test's thread reads them.
std::atomic<int> g_flowRuns{0};
std::atomic<bool> g_flowOnOtherThread{false};
// Set before the worker is made, so the flow can read it without a lock.
std::thread::id g_uiThread;

int32_t CountingFlow(WindowId background, int32_t update, CInstallProgressWnd* status)
{
    g_flowRuns += 1;
    // Joins everything the worker has to hand over in one flag: another thread than the UI's, a
    // background window, the update value 1 from the constructor, and a status window.
    g_flowOnOtherThread = std::this_thread::get_id() != g_uiThread && background != 0 && update == 1 && status;
    return 0;
}

// Throws on the worker's thread, where an exception that nobody catches would end the whole
// process.
int32_t OutOfMemoryFlow(WindowId, int32_t, CInstallProgressWnd*) { throw std::bad_alloc(); }

TEST_F(KestraneWindows, WorkerRunsTheFlowOnceThenTheCloseEndsTheLoop)
{
    CInstallBackground background;
    ASSERT_TRUE(CInstallBackground::RegisterClass());
    ASSERT_NE(background.Create(), 0u);
    CInstallProgressWnd status(background.GetWindow(), CStr(u"VelmorPC Installer"));
    g_uiThread = std::this_thread::get_id();
    g_flowRuns = 0;
    {
        // The inner block destroys the worker before the results are checked.
        CInstallWorker worker(&background, 1, &status, CountingFlow);
        EXPECT_TRUE(worker.GetName() == u"CXWT");
        // The loop returns because the worker, once the flow is through, has the background
        // closed; the close is accepted only then.
        EXPECT_EQ(MsgLoop_Run(nullptr), 2);
    }
    EXPECT_EQ(g_flowRuns.load(), 1);
    EXPECT_TRUE(g_flowOnOtherThread.load());
    EXPECT_EQ(background.GetWindow(), 0u);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(KestraneWindows, AWorkerOutOfMemoryGetsOneBoxThenTheRunEnds)
{
    CInstallBackground background;
    ASSERT_TRUE(CInstallBackground::RegisterClass());
    ASSERT_NE(background.Create(), 0u);
    Post_SetMainWindow(background.GetWindow());
    CInstallProgressWnd status(background.GetWindow(), CStr(u"VelmorPC Installer"));
    {
        CInstallWorker worker(&background, 0, &status, OutOfMemoryFlow);
        // The same result as after a flow that returns: the failure also ends in a closed
        // background and does not leave the loop waiting.
        EXPECT_EQ(MsgLoop_Run(nullptr), 2);
    }
    // Reset so that later tests do not inherit the id of a window that no longer exists.
    Post_SetMainWindow(0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "VelmorPC Installer");
    EXPECT_EQ(dialogs.messages[0].text, CStr(kThreadMemoryText).ToUtf8());
    EXPECT_EQ(background.GetWindow(), 0u);
}

}  // namespace
}  // namespace velmor
