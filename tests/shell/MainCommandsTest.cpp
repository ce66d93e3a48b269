// The menu bar, its parsing indicator, the frame's commands and command states, and the
// main shortcuts, in a shown main window on the offscreen platform.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/recorddlg/RecordDlg.h"
#include "MainWindowFixture.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMgr.h"
#include "mixdoc/files/MixingWnd.h"
#include "engine/Timeline.h"
#include "mixdoc/SpecLane.h"
#include "timeline/TimelineWnd.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMenu.h"
#include "foundation/AppVersion.h"
#include "platform/window/WinControls.h"
#include "analysis/ui/ParseStatusDlg.h"
#include "shell/appstart/AboutDlg.h"
#include "shell/appopts/AppOpts.h"
#include "shell/appstart/MainToolbar.h"
#include "shell/appstart/SplashWnd.h"
#include "shell/appstart/MenuBar.h"
#include "shell/appstart/ParsingIndicator.h"
#include "platform/draw/DrawObjects.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/GrobTabs.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

class MainCommandsTest : public test::MainWindow {
protected:
    CMenuBar& Bar() { return *Frame().GetMenuBar(); }
    // The key with its modifier keys pressed around it, as a keyboard sends them.
    void Key(uint32_t vk, uint32_t modifiers = 0)
    {
        const std::pair<uint32_t, uint32_t> mods[] = {
            {kKeyStateControl, kVkControl}, {kKeyStateShift, kVkShift}, {kKeyStateAlt, kVkMenu}};
        uint32_t held = 0;
        for (auto [bit, key] : mods)
            if ((modifiers & bit) && key != vk) WinInject_Key(window, key, true, held |= bit);
        WinInject_Key(window, vk, true, modifiers);
        WinInject_Key(window, vk, false, modifiers);
        for (auto [bit, key] : mods)
            if ((modifiers & bit) && key != vk) WinInject_Key(window, key, false, held &= ~bit);
        Pump();
    }
};

// The items of a popup: command ids, 0 for a separator; "-" marks greyed, "*" checked.
std::vector<std::string> Items(const CPopupMenu& menu)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < menu.GetItemCount(); ++i) {
        MenuItemInfo info;
        Menu_GetItem(menu.GetHandle(), uint32_t(i), true, info);
        std::string row = std::to_string(info.id);
        if (info.flags & kMfGrayed) row += "-";
        if (info.flags & kMfChecked) row += "*";
        out.push_back(row);
    }
    return out;
}

std::vector<int32_t> Kinds(const CMenuBar& bar)
{
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < bar.GetItemCount(); ++i) kinds.push_back(bar.GetItem(i).kind);
    return kinds;
}

// A query that leaves out one command and answers every other plainly.
struct Suppress : CCommandStateQuery {
    int32_t hidden;
    explicit Suppress(int32_t id) : hidden(id) {}
    void QueryCommandState(int32_t id, bool& present, bool& enabled, bool& checked) override
    {
        present = id != hidden;
        enabled = true;
        checked = false;
    }
};

using Strings = std::vector<std::string>;

// A parse job that keeps its start progress until told to finish.
class CHeldJob : public CParseJob {
public:
    explicit CHeldJob(float progress) : CParseJob(CStr(u"/media/still.png"), kParseImage)
    {
        UpdateProgress(0, 0, kJobPending, progress);
    }
    void Step(double now, uint32_t paused) override
    {
        if (finish && !paused) UpdateProgress(now, 0, kJobFinalising, 100.0f);
        else UpdateProgress(now, paused, kJobRunning, GetProgress());
    }
    std::atomic<bool> finish{false};
};

// Waits for the manager's worker threads (a few ms at most per step).
bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

}  // namespace

TEST_F(MainCommandsTest, TheBarsMenusFollowTheModeAndTheFramesCommandStates)
{
    using K = CMenuBar::Kind;
    ASSERT_TRUE(Bar().SetMode(1));
    EXPECT_EQ(Kinds(Bar()), (std::vector<int32_t>{K::kFile, K::kView, K::kOptions, K::kMedia, K::kTools, K::kHelp}));
    CPopupMenu file1;
    Bar().BuildMenu(K::kFile, file1);
    const Strings noMix = {"40083", "0", "40005", "40011", "0", "40092", "0", "40186"};
    EXPECT_EQ(Items(file1), noMix);
    ASSERT_TRUE(Bar().SetMode(3));
    EXPECT_EQ(Kinds(Bar()),
              (std::vector<int32_t>{K::kFile, K::kView, K::kOptions, K::kMedia, K::kTools, K::kWindow, K::kHelp}));
    CPopupMenu file3;
    Bar().BuildMenu(K::kFile, file3);
    EXPECT_EQ(Items(file3), noMix);
    ASSERT_TRUE(Bar().SetMode(2));
    EXPECT_EQ(Kinds(Bar()), (std::vector<int32_t>{K::kFile, K::kEdit, K::kView, K::kOptions, K::kMedia, K::kTools,
                                                  K::kWindow, K::kHelp}));
    // An empty mix: Export greyed, and so are Undo and Redo.
    CPopupMenu file2;
    Bar().BuildMenu(K::kFile, file2);
    EXPECT_EQ(Items(file2), (Strings{"40083", "0", "40005", "40011", "0", "40006", "40007", "40008", "0", "40066-",
                                     "0", "40091", "40092", "0", "40186"}));
    CPopupMenu edit;
    Bar().BuildMenu(K::kEdit, edit);
    EXPECT_EQ(Items(edit), (Strings{"40000-", "40001-", "0", "40002", "40003", "40004"}));

    // View: the panes shown, the Mixing Window always, the toolbar as set.
    Frame().TogglePane(Frame().GetPane(CMainFrame::kPrompt));
    Frame().OnCommand(40266);
    CPopupMenu view;
    Bar().BuildMenu(K::kView, view);
    EXPECT_EQ(Items(view), (Strings{"40265*", "40266*", "0", "40056*", "40060*", "40069*", "40167", "0", "40200*"}));
    // Maintenance and Parsing Status are live.
    CPopupMenu tools;
    Bar().BuildMenu(K::kTools, tools);
    EXPECT_EQ(Items(tools), (Strings{"40031", "0", "40090", "0", "40256"}));
    CPopupMenu help;
    Bar().BuildMenu(K::kHelp, help);
    EXPECT_EQ(Items(help).back(), "40267") << "Check For Updates is live";

    // A suppressed item leaves no doubled or trailing separator.
    Suppress noOpenMix(40011);
    CMenuBar bar(nullptr, &noOpenMix);
    bar.SetMode(1);
    CPopupMenu a;
    bar.BuildMenu(K::kFile, a);
    EXPECT_EQ(Items(a), (Strings{"40083", "0", "40005", "0", "40092", "0", "40186"}));
    Suppress noStatus(40256);
    CMenuBar other(nullptr, &noStatus);
    other.SetMode(1);
    CPopupMenu b;
    other.BuildMenu(K::kTools, b);
    EXPECT_EQ(Items(b), (Strings{"40031", "0", "40090"}));
}

TEST_F(MainCommandsTest, ANarrowBarHidesWhatDoesNotFitAndTheIndicatorFollowsTheLeadingRun)
{
    ASSERT_TRUE(Bar().SetMode(1));
    CMenuBar& bar = Bar();
    // Wide: every item shown, the indicator's button 158 pixels at the right.
    for (int32_t i = 0; i < bar.GetItemCount(); ++i) EXPECT_TRUE(bar.GetItem(i).shown) << i;
    const CRectV& button = bar.GetIndicator()->GetButton().GetRect();
    EXPECT_EQ(button.right, 1000 - 9);
    EXPECT_EQ(button.Width(), 158);
    EXPECT_EQ(button.top, 5);
    EXPECT_EQ(button.bottom, 24 - 3);

    // Options (the third) one pixel too wide for what is left; Media, narrower, fits.
    const int32_t options = bar.GetItem(2).rect.Width();
    ASSERT_GT(options, bar.GetItem(3).rect.Width());
    const int32_t width = bar.GetItem(2).rect.left + options - 1;
    bar.SetPlacement(CRectV(0, 0, width, 24));
    EXPECT_FALSE(bar.GetItem(2).shown);
    EXPECT_TRUE(bar.GetItem(2).rect.IsEmpty());
    EXPECT_TRUE(bar.GetItem(3).shown);
    EXPECT_EQ(bar.GetItem(3).rect.left, bar.GetItem(1).rect.right);
    EXPECT_EQ(bar.GetExtent().right, bar.GetItem(1).rect.right);
    EXPECT_EQ(bar.GetIndicator()->GetRect().left, bar.GetExtent().right + 4);
    Frame().SetPlacement(Frame().GetRect());
}

TEST_F(MainCommandsTest, KeysMoveBetweenMenusAndToggleKeyboardMode)
{
    ASSERT_TRUE(Bar().SetMode(1));
    const int32_t last = Bar().GetItemCount() - 1;
    std::vector<int32_t> opened;
    auto note = [&] {
        for (int32_t i = 0; i < Bar().GetItemCount(); ++i)
            if (Bar().GetItem(i).open) opened.push_back(i);
    };
    // Left in the first menu opens the last; Right there opens the first.
    idleSteps.push_back([&] {
        note();
        EXPECT_FALSE(Bar().SetMode(2));  // not while a popup is open
        WinInject_Key(window, kVkLeft, true, 0);
    });
    idleSteps.push_back([&] {
        note();
        WinInject_Key(window, kVkRight, true, 0);
    });
    idleSteps.push_back([&] {
        note();
        WinInject_Key(window, kVkEscape, true, 0);
    });
    Bar().OpenMenu(0);
    for (int i = 0; i < 10 && !idleSteps.empty(); ++i) Pump();
    EXPECT_EQ(opened, (std::vector<int32_t>{0, last, 0}));
    EXPECT_TRUE(idleSteps.empty());
    EXPECT_EQ(Bar().GetMode(), 1);
    EXPECT_TRUE(Bar().SetMode(1));

    // F10 makes the first item hot, and Down opens it; Alt released leaves keyboard mode.
    Key(kVkF1 + 9);
    EXPECT_TRUE(Bar().GetItem(0).hot);
    Key(kVkRight);
    EXPECT_TRUE(Bar().GetItem(1).hot);
    opened.clear();
    idleSteps.push_back([&] {
        note();
        WinInject_Key(window, kVkEscape, true, 0);
    });
    Key(kVkDown);
    EXPECT_EQ(opened, (std::vector<int32_t>{1}));
    Key(kVkF1 + 9);
    EXPECT_TRUE(Bar().GetItem(0).hot);
    Key(kVkMenu, kKeyStateAlt);
    for (int32_t i = 0; i < Bar().GetItemCount(); ++i) EXPECT_FALSE(Bar().GetItem(i).hot) << i;
    EXPECT_FALSE(Bar().IsFocus());
}

TEST_F(MainCommandsTest, HoverLightsTheItemUnderTheMouseAndSlidingWithAPopupOpenOpensTheNext)
{
    ASSERT_TRUE(Bar().SetMode(1));
    const CRectV view = Bar().GetItem(1).rect;
    MoveTo((view.left + view.right) / 2, 12, false);
    EXPECT_TRUE(Bar().GetItem(1).hot);
    EXPECT_FALSE(Bar().GetItem(0).hot);
    WinInject_Leave(window);
    Pump();
    EXPECT_FALSE(Bar().GetItem(1).hot);

    // With File's popup open, the cursor resting on Options opens Options on a bar tick.
    const CRectV options = Bar().GetItem(2).rect;
    std::vector<int32_t> opened;
    auto note = [&] {
        for (int32_t i = 0; i < Bar().GetItemCount(); ++i)
            if (Bar().GetItem(i).open) opened.push_back(i);
    };
    idleSteps.push_back([&] {
        note();
        WinPoint at{(options.left + options.right) / 2, 12};
        Win_ClientToScreen(window, at);
        Win_SetCursorPos(at.x, at.y);
    });
    for (int i = 0; i < 8; ++i) idleSteps.push_back([] { SysTimer_TestStep(10); });
    Bar().OpenMenu(0);
    idleSteps.clear();
    idleSteps.push_back([&] {
        note();
        WinInject_Key(window, kVkEscape, true, 0);
    });
    for (int i = 0; i < 10 && !idleSteps.empty(); ++i) Pump();
    EXPECT_EQ(opened, (std::vector<int32_t>{0, 2}));
}

TEST_F(MainCommandsTest, AChosenCommandIsPostedAndTheFrameRunsIt)
{
    // Toolbar from the View menu: the second item chosen with the keys.
    idleSteps.push_back([&] {
        WinInject_Key(window, kVkDown, true, 0);
        WinInject_Key(window, kVkReturn, true, 0);
    });
    Bar().OpenMenu(1);  // View in mode 1
    Pump();
    EXPECT_FALSE(Frame().IsToolbarVisible());
    // The commands themselves.
    Frame().OnCommand(40265);
    EXPECT_TRUE(Frame().IsToolbarVisible());
    EXPECT_EQ(Frame().GetToolbar()->GetRect().bottom, 71);
    Frame().OnCommand(40266);
    EXPECT_TRUE(Frame().IsAutoHideToolbar());
    EXPECT_EQ(Frame().GetCentreRect().top, 24);
    Frame().OnCommand(40266);

    // Web pages open over https in the web tab, whatever the server setting's scheme.
    const int32_t tabs = Frame().GetMixingWnd()->GetTabs().GetCount();
    Frame().OnCommand(40059);
    EXPECT_EQ(Frame().GetMixingWnd()->GetTabs().GetCount(), tabs + 1);
    EXPECT_EQ(MainFrame_PageAddress(40059).ToUtf8(), "https://www.corvelund.example/support");
    EXPECT_EQ(MainFrame_PageAddress(40219).ToUtf8(), "https://www.corvelund.example/support/?page_id=145");
    EXPECT_TRUE(MainFrame_PageAddress(40000).IsEmpty());
    // Parsing Status opens its one window; a second command brings the same one up.
    EXPECT_TRUE(Frame().OnCommand(40256));
    CParseStatusDlg* status = ParseStatusDlg_Get();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(Frame().OnCommand(40256));
    EXPECT_EQ(ParseStatusDlg_Get(), status);
    ParseStatusDlg_Close();
    EXPECT_EQ(ParseStatusDlg_Get(), nullptr);
    // Record opens the recording window, one at most.
    bool present = false, enabled = false, checked = false;
    Frame().QueryCommandState(40062, present, enabled, checked);
    EXPECT_TRUE(present && enabled) << "Record is no longer greyed";
    EXPECT_TRUE(Frame().OnCommand(40062));
    CRecordDlg* record = RecordDlg_Get();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(Win_IsVisible(record->GetWindow()));
    EXPECT_TRUE(Frame().OnCommand(40062));
    EXPECT_EQ(RecordDlg_Get(), record);
    record->EndWindow(0);
    Pump();
    RecordDlg_FreeClosed();
    EXPECT_EQ(RecordDlg_Get(), nullptr);
    EXPECT_TRUE(dialogs.messages.empty());
    // Exit closes through the window's close.
    // Check For Updates with "Monitor Web Site" off says why nothing opens.
    AppOpts_SetMonitorWebSite(0);
    EXPECT_TRUE(Frame().OnCommand(40267));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.find("\"Monitor Web Site\" option is disabled"), std::string::npos);
    AppOpts_SetMonitorWebSite(1);
    dialogs.messages.clear();
    EXPECT_TRUE(Frame().OnCommand(40186));
    PostedMessage message;
    bool closing = false;
    while (WinMsg_Peek(message, true)) closing |= message.message == kMsgClose;
    EXPECT_TRUE(closing);
}

TEST_F(MainCommandsTest, ShortcutsAsATable)
{
    CMixingWnd& mixing = *Frame().GetMixingWnd();
    mixing.NewMix(true);
    mixing.NewMix(true);
    CGrobTabs& tabs = mixing.GetTabs();
    ASSERT_GE(tabs.GetCount(), 3);
    tabs.Select(tabs.GetCount() - 1, true);
    Key(kVkTab, kKeyStateControl);
    EXPECT_EQ(tabs.GetSelected(), 0);  // wraps
    Key(kVkTab, kKeyStateControl | kKeyStateShift);
    EXPECT_EQ(tabs.GetSelected(), tabs.GetCount() - 1);

    const struct {
        uint32_t key;
        int32_t kind;
    } panes[] = {{'B', CMainFrame::kMediaBrowser},
                 {'K', CMainFrame::kSnipdeck},
                 {'P', CMainFrame::kPrompt},
                 {'V', CMainFrame::kVideoOutput}};
    for (const auto& row : panes) {
        SCOPED_TRACE(row.kind);
        CGrobTitleBar* pane = Frame().GetPane(row.kind);
        EXPECT_TRUE(Frame().OnKeyHook(false, true, true, true, int32_t(row.key)));
        EXPECT_FALSE(pane->IsVisible());
        Key(row.key, kKeyStateControl | kKeyStateShift);
        EXPECT_TRUE(pane->IsVisible());
    }
    EXPECT_FALSE(Frame().OnKeyHook(false, true, true, true, 'X'));
    EXPECT_FALSE(Frame().OnKeyHook(true, true, false, true, 'B'));
    EXPECT_TRUE(Frame().OnKeyHook(false, true, true, true, 'M'));
    EXPECT_TRUE(mixing.IsFocusWithin());

    // Alt+Enter with the focus in the Mixing Window shows it full screen, and leaves again.
    Key(kVkReturn, kKeyStateAlt);
    EXPECT_EQ(Frame().GetFullScreenElement(), &mixing);
    Key(kVkReturn, kKeyStateAlt);
    EXPECT_EQ(Frame().GetFullScreenState(), 0);

    // F1 shows a hidden Prompt pane; F11 answers what the tutorial answers.
    Frame().TogglePane(Frame().GetPane(CMainFrame::kPrompt));
    Key(kVkF1);
    EXPECT_TRUE(Frame().GetPane(CMainFrame::kPrompt)->IsVisible());
    EXPECT_EQ(Frame().OnKeyHook(false, false, false, true, int32_t(kVkF11)), Frame().OpenTutorial() != 0);

    // Every key restarts the full-screen countdown.
    Frame().ToggleFullScreen(Frame().GetPane(CMainFrame::kVideoOutput));
    Pump();
    Run(2500);
    Key(kVkShift, kKeyStateShift);
    Run(2500);
    EXPECT_EQ(Frame().GetFullScreenState(), 1);
    Run(600);
    EXPECT_EQ(Frame().GetFullScreenState(), 2);
}

TEST_F(MainCommandsTest, TheIndicatorShowsTheParsingManagersProgressPauseAndFullDisk)
{
    CParsingIndicator& indicator = *Bar().GetIndicator();
    CGrobButton& button = indicator.GetButton();
    indicator.Refresh();  // no manager: nothing changes
    EXPECT_FALSE(button.IsVisible());

    // A manager whose cache "disk" (/proc) reads as full, with two jobs that hold.
    auto* mgr = new CParsingMgr(CStr(u"/proc"));
    mgr->SetThreadCount(2);
    EXPECT_EQ(CParsingMgr::Install(mgr), nullptr);
    indicator.Refresh();
    EXPECT_FALSE(button.IsVisible());
    CHeldJob* jobs[] = {new CHeldJob(50.0f), new CHeldJob(25.0f)};
    for (CHeldJob* job : jobs) mgr->QueueJob(job);
    ASSERT_TRUE(WaitFor([&] { return mgr->GetStats().progress == 37.5f; }));
    Run(500);  // the bar's 50-tick step
    EXPECT_TRUE(button.IsVisible());
    EXPECT_EQ(button.GetText().ToUtf8(), "Parsing - 37.50%");
    EXPECT_FLOAT_EQ(button.GetFillLevel(), 37.5f);
    EXPECT_EQ(button.GetTooltipText().ToUtf8(), "Media parsing - Click for status");
    EXPECT_FALSE(indicator.NeedsAttention());
    EXPECT_FALSE(button.IsBlinking());

    mgr->SetPaused(true);
    indicator.Refresh();
    EXPECT_EQ(button.GetText().ToUtf8(), "Paused");
    EXPECT_EQ(button.GetTooltipText().ToUtf8(), "Media parsing - PAUSED - Click for status");
    EXPECT_TRUE(indicator.NeedsAttention());
    EXPECT_FALSE(button.IsBlinking());

    // The disk check pauses too; the full disk shows over the pause.
    mgr->SetPaused(false);
    double now = SysTimer_GetSeconds();
    mgr->CheckDiskSpace(now += 6);
    mgr->CheckDiskSpace(now += 6);
    ASSERT_EQ(mgr->GetStats().diskLow, 1);
    EXPECT_TRUE(mgr->IsPaused());
    indicator.Refresh();
    EXPECT_EQ(button.GetText().ToUtf8(), "Disk Full");
    EXPECT_TRUE(button.IsBlinking());
    EXPECT_TRUE(indicator.NeedsAttention());

    // A click asks for the parsing status.
    Pump();
    indicator.OnButtonClick(&button);
    PostedMessage message;
    ASSERT_TRUE(WinMsg_Peek(message, false));
    EXPECT_EQ(message.message, kMsgCommand);
    EXPECT_EQ(message.wParam, 40256u);

    for (CHeldJob* job : jobs) job->finish = true;
    mgr->SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return mgr->GetWorkerCount() == 0; }));
    EXPECT_EQ(CParsingMgr::Install(nullptr), mgr);
    mgr->Release();
    for (CHeldJob* job : jobs) job->Release();
}

TEST_F(MainCommandsTest, TheIndicatorsTextReadsAndItsPlaceIsClearedWhenItGoesAway)
{
    CParsingIndicator& indicator = *Bar().GetIndicator();
    CGrobButton& button = indicator.GetButton();
    const std::filesystem::path cache = TestHome() / "indicator-cache";
    std::filesystem::create_directories(cache);
    auto* mgr = new CParsingMgr(CStr(cache.c_str()));
    EXPECT_EQ(CParsingMgr::Install(mgr), nullptr);
    auto* job = new CHeldJob(37.3f);
    mgr->QueueJob(job);
    ASSERT_TRUE(WaitFor([&] { return mgr->GetStats().progress > 37.0f; }));
    indicator.Refresh();
    ASSERT_TRUE(button.IsVisible());
    ASSERT_EQ(button.GetText().ToUtf8(), "Parsing - 37.30%");

    // Dark pixels (luminance under 0.35) in the button's place: its text, on a
    // light face and a light menu bar.
    const CRectV place = button.GetRect();
    auto darkPixels = [&] {
        const DrawBitmap* painted = Frame().GetHost()->backBuffer->GetSelectedBitmap();
        int32_t dark = 0;
        for (int32_t y = place.top; y < place.bottom; ++y)
            for (int32_t x = place.left; x < place.right; ++x) {
                const uint32_t argb = DrawBitmap_GetPixel(painted, x, y);
                const double luminance =
                    (0.2126 * ((argb >> 16) & 0xFF) + 0.7152 * ((argb >> 8) & 0xFF) + 0.0722 * (argb & 0xFF)) / 255.0;
                dark += luminance < 0.35;
            }
        return dark;
    };
    Frame().InvalidateAll();
    Frame().PaintWindow();
    ASSERT_NE(Frame().GetHost()->backBuffer, nullptr);
    // Kept in the build folder for a person to look at.
    const std::filesystem::path pictures(VELMOR_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(pictures);
    const std::string shown = (pictures / "parsing-indicator-shown.png").string();
    ASSERT_TRUE(DrawBitmap_SavePng(Frame().GetHost()->backBuffer->GetSelectedBitmap(), shown));
    EXPECT_GT(darkPixels(), 20) << "the caption reads on the face: " << shown;

    // Done: the button goes, and what it showed goes with it.
    job->finish = true;
    ASSERT_TRUE(WaitFor([&] { return mgr->GetWorkerCount() == 0; }));
    indicator.Refresh();
    EXPECT_FALSE(button.IsVisible());
    Frame().PaintWindow();
    const std::string gone = (pictures / "parsing-indicator-gone.png").string();
    ASSERT_TRUE(DrawBitmap_SavePng(Frame().GetHost()->backBuffer->GetSelectedBitmap(), gone));
    EXPECT_EQ(darkPixels(), 0) << "nothing of the caption is left: " << gone;

    EXPECT_EQ(CParsingMgr::Install(nullptr), mgr);
    mgr->Release();
    job->Release();
}

TEST_F(MainCommandsTest, TheToolbarKeepsItsButtonsAnchoredAndItsClicksArriveLater)
{
    CMainToolbar& toolbar = *Frame().GetToolbar();
    ASSERT_EQ(toolbar.GetButtonCount(), 17);
    CGrobButton* tutorials = toolbar.FindButton(40219);
    CGrobButton* save = toolbar.FindButton(40006);
    ASSERT_TRUE(tutorials && save);
    EXPECT_EQ(toolbar.FindButton(12345), nullptr);
    const CRectV saveRect = save->GetRect();
    EXPECT_EQ(saveRect.Width(), 32);
    EXPECT_EQ(saveRect.Height(), 32);
    for (int32_t i = 0; i < toolbar.GetButtonCount(); ++i) {
        const CRectV& r = toolbar.GetButton(i)->GetRect();
        EXPECT_TRUE(r.top >= 24 && r.bottom <= 71 && r.left >= 0 && r.right <= 1000) << toolbar.GetCommand(i);
    }
    // Every button's picture is in the resource library, the tutorials one at its own size.
    for (int32_t i = 0; i < toolbar.GetButtonCount(); ++i) {
        const int32_t icon = toolbar.GetButton(i)->GetIcon();
        const CPointV size = toolbar.GetCommand(i) == 40219 ? CPointV(159, 37) : CPointV(32, 32);
        EXPECT_NE(GIDX_LoadIcon(icon, size), nullptr) << toolbar.GetCommand(i) << " icon " << icon;
    }
    const int32_t gap = toolbar.GetRect().right - tutorials->GetRect().right;
    Frame().SetPlacement(CRectV(0, 0, 1300, 700));
    EXPECT_EQ(toolbar.GetRect().right - tutorials->GetRect().right, gap);
    EXPECT_EQ(tutorials->GetRect().Width(), 160);
    EXPECT_TRUE(save->GetRect().Equals(saveRect));

    // The bars painted, for a person to look at (kept in the build's test output).
    Frame().SetPlacement(CRectV(0, 0, 1000, 700));
    Run(100);
    SavePng(window, "main-window-bars.png");
    std::filesystem::create_directories(VELMOR_TEST_OUTPUT_DIR);
    std::filesystem::copy_file(TestHome() / "main-window-bars.png",
                               std::filesystem::path(VELMOR_TEST_OUTPUT_DIR) / "main-window-bars.png",
                               std::filesystem::copy_options::overwrite_existing);

    // A click is posted and handled on a later message.
    CGrobTitleBar* prompt = Frame().GetPane(CMainFrame::kPrompt);
    toolbar.OnButtonClick(toolbar.FindButton(40167));
    EXPECT_TRUE(prompt->IsVisible());
    Pump();
    EXPECT_FALSE(prompt->IsVisible());
    // Undo and Redo follow the active mix on the frame's 25-tick step.
    toolbar.EnableButton(40000, true);
    EXPECT_TRUE(toolbar.IsButtonEnabled(40000));
    Run(250);
    EXPECT_FALSE(toolbar.IsButtonEnabled(40000));
    EXPECT_FALSE(toolbar.IsButtonEnabled(40001));
    EXPECT_TRUE(toolbar.IsButtonEnabled(40058));
    // An edit of the active mix (its journal records it on its own thread) lights Undo.
    CMixingWnd& mixing = *Frame().GetMixingWnd();
    CTimelineWnd* mix = mixing.GetMixWindow(mixing.GetTabs().GetSelected());
    ASSERT_NE(mix, nullptr);
    mix->GetDocument()->AddLane(kSpecLaneAudio);
    ASSERT_TRUE(WaitFor([&] {
        SysTimer_TestStep(10);
        return mixing.CanUndoActive();
    }));
    Run(250);
    EXPECT_TRUE(toolbar.IsButtonEnabled(40000));
    EXPECT_FALSE(toolbar.IsButtonEnabled(40001));
}

TEST_F(MainCommandsTest, TheAboutBoxShowsTheVersionNoticeCreditsAndGraphicsLevel)
{
    const std::string text = CAboutDlg::BuildText().ToUtf8();
    const std::string head = "VelmorPC version  " + FormatVersion(GetAppVersion()).ToUtf8() + "\r\n";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find(CStr(kLegalNotice).ToUtf8()), std::string::npos);
    const std::string tail = "\r\n\r\nDirectX Version 9.0 or later detected.";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // The box itself: the text in its edit control, the program's icon beside it.
    CAboutDlg about(window);
    ASSERT_TRUE(about.Create(false));
    const WindowId edit = Win_GetDlgItem(about.GetWindow(), CAboutDlg::kTextId);
    char16_t shown[2048] = {};
    Win_SendMessage(edit, kMsgGetText, std::size(shown), reinterpret_cast<intptr_t>(shown));
    EXPECT_EQ(CStr(shown).ToUtf8(), text);
    EXPECT_NE(Win_SendMessage(Win_GetDlgItem(about.GetWindow(), CAboutDlg::kIconId), kStmGetIcon, 0, 0), 0);
    SavePng(about.GetWindow(), "about-box.png");
    about.EndWindow(0);
}

TEST_F(MainCommandsTest, SoundSettingsStartsTheFirstInstalledProgramOrNamesThoseItLookedFor)
{
    const std::vector<SoundSettingsProgram> none = {{"/nonexistent/velmor/pavucontrol", {}},
                                                    {"/nonexistent/velmor/gnome-control-center", {"sound"}}};
    EXPECT_FALSE(MainFrame_StartSoundSettings(none));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const std::string& text = dialogs.messages[0].text;
    EXPECT_NE(text.find("No sound settings program is installed"), std::string::npos) << text;
    for (const SoundSettingsProgram& p : none) EXPECT_NE(text.find(p.path), std::string::npos) << p.path;
    dialogs.messages.clear();

    const std::vector<SoundSettingsProgram> one = {{"/nonexistent/velmor/pavucontrol", {}}, {"/bin/true", {}}};
    EXPECT_TRUE(MainFrame_StartSoundSettings(one));
    EXPECT_TRUE(dialogs.messages.empty());

    // The menu command on a machine without any of them (a test never starts a real one).
    bool installed = false;
    for (const SoundSettingsProgram& p : MainFrame_SoundSettingsPrograms()) {
        EXPECT_EQ(p.path[0], '/');
        installed |= access(p.path, X_OK) == 0;
    }
    if (installed) return;
    EXPECT_TRUE(Frame().OnCommand(40031));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    for (const SoundSettingsProgram& p : MainFrame_SoundSettingsPrograms())
        EXPECT_NE(dialogs.messages[0].text.find(p.path), std::string::npos) << p.path;
}

}  // namespace velmor
