// The options dialogs on the offscreen platform: what each shows for stored options,
// what OK and Cancel leave in them, the restart warning, the sound card list and its
// rebuild after a device notice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ShellDialogFixture.h"
#include "engine/AudioIO.h"
#include "foundation/SysTimer.h"
#include "media/MemMgr.h"
#include "platform/audio/AudioOut.h"
#include "platform/post/WindowPost.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinMessages.h"
#include "shell/PromptPane.h"
#include "shell/appopts/AppOpts.h"
#include "shell/appstart/MixerConfigDlg.h"
#include "shell/appstart/PrefsDlg.h"
#include "shell/skin/SkinGraphics.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// These tests open the options dialogs and read or drive their controls through window messages,
// on null audio devices. Some build a dialog object directly and inspect it between calls. The
// others go through the menu's entry points, which return only once the dialog is closed, so the
// test first posts an action to a hidden window. The dialog's own loop delivers that action, which
// finds the open dialog, changes its controls and closes it with 1 for OK or 0 for Cancel. The
// test then compares the stored options with what it set beforehand.
constexpr uint32_t kMsgRun = kMsgUser + 91;

std::string SelectedText(WindowId window, int32_t comboId)
{
    const WindowId combo = Win_GetDlgItem(window, comboId);
    const intptr_t index = Win_SendMessage(combo, kCbGetCurSel, 0, 0);
    // A negative index means that nothing is selected. The tests rely on this to tell an unlisted
    // stored value from a listed one.
    if (index < 0) return "(none)";
    // The message carries no buffer size, so an entry must fit in 256 units with its terminator.
    char16_t text[256] = {};
    Win_SendMessage(combo, kCbGetLbText, uintptr_t(index), reinterpret_cast<intptr_t>(text));
    return CStr(text).ToUtf8();
}

void Select(CWndCore& dialog, int32_t comboId, intptr_t index)
{
    Win_SendMessage(Win_GetDlgItem(dialog.GetWindow(), comboId), kCbSetCurSel, uintptr_t(index), 0);
    // The dialog's handler is called directly, so the dialog learns of the choice without a notice
    // being sent.
    dialog.OnCtlSelChange(comboId);
}

// A hidden window that runs the test's action from inside whichever modal loop runs.
class Runner : public CWndCore {
public:
    Runner() : CWndCore(0, 1, 0, CPointV(0, 0), 0, 0)
    {
        SetClientSizeField(CPointV(10, 10));
        SetCreateHidden(true);
    }
    void Post(std::function<void()> action)
    {
        // There is one slot, so a second Post before the first action has run replaces it. Post
        // before calling the entry point, since that call does not return until the action closes
        // the dialog.
        m_action = std::move(action);
        Post_Message(GetWindow(), kMsgRun, 0, 0);
    }
    bool OnMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        if (message != kMsgRun) return false;
        // Moving the action into a local keeps it alive while it runs, even if it calls Post and
        // assigns m_action again.
        if (auto action = std::move(m_action)) action();
        return true;
    }

private:
    std::function<void()> m_action;
};

// Searches the window list from its end and skips windows of other types. The result is null when
// no T is open, so callers check it before use.
template <class T>
T* Top()
{
    const auto& windows = WndList_Get();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (auto* window = dynamic_cast<T*>(*it)) return window;
    return nullptr;
}

// Brings up the skin, timer, memory and audio services that the dialogs are tested with, and takes
// them down in roughly the reverse order. The runner's window is created last and ended first, so
// it exists only while the services do.
class OptionsDlgTest : public ShellDialogs {
protected:
    void SetUp() override
    {
        ShellDialogs::SetUp();
        m_skin = Res_LoadModule(VELMOR_WENDRA);
        ASSERT_NE(m_skin, nullptr);
        ASSERT_EQ(GIDX_Init(m_skin), 1);
        setenv("VELMOR_AUDIO", "null", 1);
        // The device kind and count are set before AudioIO_Init, so that the sound card test finds
        // two outputs to choose between.
        AudioOut_SetNullDeviceCount(2);
        SysTimer_SetTestMode(true, 1000000);
        SysTimer_Init();
        PeriodicMaint_Init();
        MemMgr_Init();
        ASSERT_EQ(AudioIO_Init(), 1);
        ASSERT_TRUE(runner.Create(false));
    }
    void TearDown() override
    {
        runner.EndWindow(0);
        AudioIO_Term();
        AudioOut_SetNullDeviceCount(1);
        MemMgr_Kill();
        PeriodicMaint_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        GIDX_Kill();
        // TearDown also runs after a failed assertion in SetUp, so the module may be null here. It
        // is freed only after GIDX_Kill, because the skin graphics were initialised from it.
        if (m_skin) Res_FreeModule(m_skin);
        ShellDialogs::TearDown();
    }

    Runner runner;

private:
    ResModule* m_skin = nullptr;
};

TEST_F(OptionsDlgTest, PreferencesShowTheDelayAndCopyBothValuesOnlyOnOk)
{
    const struct {
        int32_t delay;
        const char* shown;
    } cases[] = {{0, "Never"}, {1, "1 Second"}, {30, "30 Seconds"}};
    for (const auto& c : cases) {
        CPrefsDlg dialog(0, 1, c.delay);
        ASSERT_TRUE(dialog.Create(false));
        EXPECT_EQ(SelectedText(dialog.GetWindow(), CPrefsDlg::kDelayComboId), c.shown);
        // "Never" plus 1 to 30 seconds makes 31 entries, so an entry's index equals its delay in
        // seconds.
        EXPECT_EQ(Win_SendMessage(Win_GetDlgItem(dialog.GetWindow(), CPrefsDlg::kDelayComboId), kCbGetCount, 0, 0), 31);
        EXPECT_EQ(Win_SendMessage(Win_GetDlgItem(dialog.GetWindow(), CPrefsDlg::kMonitorCheckId), kBmGetCheck, 0, 0),
                  intptr_t(kBstChecked));
        EXPECT_NE(Win_SendMessage(Win_GetDlgItem(dialog.GetWindow(), CPrefsDlg::kIconId), kStmGetIcon, 0, 0), 0);
        dialog.EndWindow(0);
    }

    // Through the menu's entry point: OK stores both, Cancel neither.
    AppOpts_SetMonitorWebSite(1);
    // The delay is set in seconds but read back in milliseconds: 5 here is 5000 below.
    AppOpts_SetFullScreenDelay(5);
    runner.Post([] {
        CPrefsDlg* dialog = Top<CPrefsDlg>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(SelectedText(dialog->GetWindow(), CPrefsDlg::kDelayComboId), "5 Seconds");
        Win_SendMessage(Win_GetDlgItem(dialog->GetWindow(), CPrefsDlg::kMonitorCheckId), kBmSetCheck, kBstUnchecked, 0);
        // Index 12 is 12 seconds. Cancel must drop it and leave 5000; the same choice closed with
        // OK must give 12000.
        Select(*dialog, CPrefsDlg::kDelayComboId, 12);
        dialog->Close(0);
    });
    EXPECT_FALSE(Prefs_ShowDlg());
    EXPECT_EQ(AppOpts_GetMonitorWebSite(), 1);
    EXPECT_EQ(AppOpts_GetFullScreenDelayMs(), 5000);
    runner.Post([] {
        CPrefsDlg* dialog = Top<CPrefsDlg>();
        ASSERT_NE(dialog, nullptr);
        Win_SendMessage(Win_GetDlgItem(dialog->GetWindow(), CPrefsDlg::kMonitorCheckId), kBmSetCheck, kBstUnchecked, 0);
        Select(*dialog, CPrefsDlg::kDelayComboId, 12);
        dialog->Close(1);
    });
    EXPECT_TRUE(Prefs_ShowDlg());
    EXPECT_EQ(AppOpts_GetMonitorWebSite(), 0);
    EXPECT_EQ(AppOpts_GetFullScreenDelayMs(), 12000);
}

TEST_F(OptionsDlgTest, PreferencesRegisterTheCheckBoxWithThePromptPaneWhileOpen)
{
    CGrob root(nullptr, true);
    // The pane exists before the dialog is created, so that the check box can register with it.
    // Being declared earlier, it also outlives the dialog.
    CPromptPane pane(&root);
    CPrefsDlg dialog(0, 0, 0);
    ASSERT_TRUE(dialog.Create(false));
    // The id is kept because the control can no longer be looked up once the dialog's window has
    // ended.
    const WindowId check = Win_GetDlgItem(dialog.GetWindow(), CPrefsDlg::kMonitorCheckId);
    EXPECT_GE(pane.FindWnd(check), 0);
    dialog.EndWindow(0);
    Pump();
    EXPECT_EQ(pane.FindWnd(check), -1);
}

TEST_F(OptionsDlgTest, MixerConfigurationSelectsOnlyEntriesEqualToTheStoredValues)
{
    // Values without an entry show no selection, yet OK keeps them: 125 stays 125 and level 7
    // stays 7. The exception is 97, which lies below the list's first entry and comes out as 100.
    const struct {
        int32_t level, skipBack;
        const char* levelShown;
        const char* skipShown;
        int32_t levelAfterOk, skipAfterOk;
    } cases[] = {
        {0, 500, "High Performance (320 * 240)", "500", 0, 500},
        {2, 125, "Low Performance (960 * 720)", "(none)", 2, 125},
        {1, 97, "Medium Performance (640 * 480)", "(none)", 1, 100},
        {1, 1250, "Medium Performance (640 * 480)", "1250", 1, 1250},
        {7, 2000, "(none)", "2000", 7, 2000},
    };
    for (const auto& c : cases) {
        CMixerConfigDlg dialog(0, c.level, c.skipBack);
        ASSERT_TRUE(dialog.Create(false));
        const WindowId window = dialog.GetWindow();
        EXPECT_EQ(SelectedText(window, CMixerConfigDlg::kLevelComboId), c.levelShown) << c.level;
        EXPECT_EQ(SelectedText(window, CMixerConfigDlg::kSkipBackComboId), c.skipShown) << c.skipBack;
        EXPECT_EQ(Win_SendMessage(Win_GetDlgItem(window, CMixerConfigDlg::kSkipBackComboId), kCbGetCount, 0, 0), 39);
        // No combo box was touched, so the values read next show what OK alone does to the stored
        // ones.
        dialog.Close(1);
        EXPECT_EQ(dialog.GetPerformanceLevel(), c.levelAfterOk) << c.level;
        EXPECT_EQ(dialog.GetSkipBackMs(), c.skipAfterOk) << c.skipBack;
    }
}

TEST_F(OptionsDlgTest, MixerConfigurationStoresAtOkAndWarnsOnlyForANewLevel)
{
    const int32_t atStart = AppOpts_GetPerformanceLevelAtStart();
    // Picks a level from 0 to 2 that differs from the one at start, whichever that is: 0 gives 1,
    // and 2 wraps to 0.
    const int32_t other = (atStart + 1) % 3;
    AppOpts_SetImageSegmentLength(4);
    AppOpts_SetSkipBackMs(300);

    // Another level and another still length: stored, with the warning.
    runner.Post([other] {
        CMixerConfigDlg* dialog = Top<CMixerConfigDlg>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(SelectedText(dialog->GetWindow(), CMixerConfigDlg::kImageLengthComboId), "4 Seconds");
        Select(*dialog, CMixerConfigDlg::kLevelComboId, other);
        // Index 0 is the first entry, 100 ms, which differs from the 300 stored above. For the
        // still length, index 0 is 1 second.
        Select(*dialog, CMixerConfigDlg::kSkipBackComboId, 0);
        Select(*dialog, CMixerConfigDlg::kImageLengthComboId, 0);
        dialog->Close(1);
    });
    EXPECT_TRUE(MixerConfig_ShowDlg());
    EXPECT_EQ(AppOpts_GetPerformanceLevel(), other);
    EXPECT_EQ(AppOpts_GetSkipBackMs(), 100);
    EXPECT_EQ(AppOpts_GetImageSegmentLength(), 1.0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "The new performance level for the video mixer will take effect when the application is restarted.");
    EXPECT_EQ(dialogs.messages[0].caption, "VelmorPC");

    // Back to the level of the start: no warning. Cancel changes nothing.
    runner.Post([atStart] {
        CMixerConfigDlg* dialog = Top<CMixerConfigDlg>();
        ASSERT_NE(dialog, nullptr);
        // The stored level is now the other one, so this does change it. No warning follows
        // because the comparison is with the level at start, not with the stored one.
        Select(*dialog, CMixerConfigDlg::kLevelComboId, atStart);
        dialog->Close(1);
    });
    EXPECT_TRUE(MixerConfig_ShowDlg());
    EXPECT_EQ(AppOpts_GetPerformanceLevel(), atStart);
    // Messages accumulate in the fixture, so a count still at 1 proves that no second warning
    // came.
    EXPECT_EQ(dialogs.messages.size(), 1u);
    runner.Post([other] {
        CMixerConfigDlg* dialog = Top<CMixerConfigDlg>();
        ASSERT_NE(dialog, nullptr);
        Select(*dialog, CMixerConfigDlg::kLevelComboId, other);
        Select(*dialog, CMixerConfigDlg::kSkipBackComboId, 5);
        dialog->Close(0);
    });
    EXPECT_FALSE(MixerConfig_ShowDlg());
    EXPECT_EQ(AppOpts_GetPerformanceLevel(), atStart);
    EXPECT_EQ(AppOpts_GetSkipBackMs(), 100);
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(OptionsDlgTest, SoundCardAppliesAtOnceAndTheListIsRebuiltFortyTicksAfterANotice)
{
    CStrArray names;
    AudioIO_GetDeviceNames(names);
    ASSERT_EQ(names.GetCount(), 2);
    EXPECT_EQ(names[0].ToUtf8(), "Null output");
    EXPECT_EQ(names[1].ToUtf8(), "Null output 2");
    // Asks the audio engine rather than the dialog, so it shows which card is really in use.
    const auto current = [] {
        CStr name;
        AudioIO_GetDeviceName(name);
        return name.ToUtf8();
    };
    ASSERT_EQ(current(), "Null output");

    CMixerConfigDlg dialog(0, 0, 500);
    ASSERT_TRUE(dialog.Create(false));
    const WindowId window = dialog.GetWindow();
    const WindowId combo = Win_GetDlgItem(window, CMixerConfigDlg::kSoundCardComboId);
    EXPECT_EQ(Win_SendMessage(combo, kCbGetCount, 0, 0), 2);
    EXPECT_EQ(SelectedText(window, CMixerConfigDlg::kSoundCardComboId), "Null output");

    // The other card plays at once, through the combo box's own notice.
    Win_SendMessage(combo, kCbSetCurSel, 1, 0);
    // The command message packs the control's id in the low 16 bits and the notice code above
    // them.
    Win_SendMessage(window, kMsgCommand, uintptr_t(CMixerConfigDlg::kSoundCardComboId) | uintptr_t(kCmdSelChange) << 16,
                    intptr_t(combo));
    EXPECT_EQ(current(), "Null output 2");

    // The list is emptied by hand; a notice rebuilds it after 40 ticks, not before, and
    // a second notice starts the count again. The current card stays selected.
    Win_SendMessage(combo, kCbResetContent, 0, 0);
    Win_SendMessage(window, kMsgDeviceChange, 7, 0);
    for (int i = 0; i < 20; ++i) Win_SendMessage(window, kMsgTimer, kNativeTimerId, 0);
    Win_SendMessage(window, kMsgDeviceChange, 7, 0);
    // Ticks are sent by hand, so no real time passes. Had the second notice not restarted the
    // count, the rebuild would have come on the 20th tick of this loop (20 + 20 = 40). After 39
    // the list must still be empty, and the next tick fills it.
    for (int i = 0; i < 39; ++i) Win_SendMessage(window, kMsgTimer, kNativeTimerId, 0);
    EXPECT_EQ(Win_SendMessage(combo, kCbGetCount, 0, 0), 0);
    Win_SendMessage(window, kMsgTimer, kNativeTimerId, 0);
    EXPECT_EQ(Win_SendMessage(combo, kCbGetCount, 0, 0), 2);
    // Emptying the list also lost its selection, so the rebuild must have selected the card in use
    // again.
    EXPECT_EQ(SelectedText(window, CMixerConfigDlg::kSoundCardComboId), "Null output 2");
    EXPECT_EQ(dialog.GetRefreshCountdown(), 0);

    // Cancel keeps the card chosen.
    dialog.Close(0);
    // Unlike the performance level and skip back, which are stored at OK, the card was switched
    // when it was selected, so Cancel has nothing to undo.
    EXPECT_EQ(current(), "Null output 2");
}

}  // namespace
