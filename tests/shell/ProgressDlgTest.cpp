// The progress dialog as a window of the layer: its controls from templates 367 and
// 15265, the bar and texts an operation drives, Cancel by click and by Esc, the delayed
// show, and the progress records of the document model and the per-media store.
#include <gtest/gtest.h>

#include "ShellDialogFixture.h"
#include "analysis/StoreProgress.h"
#include "mixdoc/MergeProgress.h"
#include "platform/post/WindowPost.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "shell/ProgressDlg.h"
#include "toolkit/WndText.h"

namespace velmor {
namespace {

using test::ShellDialogs;

// Drives the progress dialog directly and through the two kinds of progress record that open it,
// reading results from the controls as well as from the getters. Timer ticks are dispatched by
// hand, so the delayed show needs no real waiting. An operation's update is also where the dialog
// acts on the user's input, so the tests update first and then ask for the cancelled state. The
// dialog object outlives its window. Dialog makers and the main window are global, so a test that
// installs one removes it again.
class ProgressDlg : public ShellDialogs {
protected:
    static CStr Text(const CProgressDlg& dlg, int32_t id) { return Wnd_GetText(Win_GetDlgItem(dlg.GetWindow(), id)); }
    static intptr_t Bar(const CProgressDlg& dlg, uint32_t message, uintptr_t wParam = 0)
    {
        return Win_SendMessage(Win_GetDlgItem(dlg.GetWindow(), kProgressBarId), message, wParam, 0);
    }
    static void ClickCancel(const CProgressDlg& dlg)
    {
        const WindowId button = Win_GetDlgItem(dlg.GetWindow(), int32_t(kIdCmdCancel));
        // A fatal assertion ends only this helper, not the calling test; the caller's own checks
        // on the cancelled state then report the missing click.
        ASSERT_NE(button, 0u);
        // A click needs both halves at the same point. The press carries the left-button state,
        // the release 0 because the button is up by then.
        WinInject_Mouse(button, WinMouseAction::Press, WinMouseButton::Left, 10, 5, kKeyStateLButton);
        WinInject_Mouse(button, WinMouseAction::Release, WinMouseButton::Left, 10, 5, 0);
    }
    static void Tick(const CProgressDlg& dlg)
    {
        // Dispatched straight to the window without using the queue, so one call is one timer tick
        // and the tests can count them.
        WinMsg_Dispatch(PostedMessage{dlg.GetWindow(), kMsgTimer, kNativeTimerId, 0});
    }
};

TEST_F(ProgressDlg, BothVariantsAreMadeFromTheirTemplatesWithTheirFirstTexts)
{
    // The three flags, as the cases below bear out, mean text only, Cancel offered, and delayed
    // show.
    CProgressDlg full(0, CStr(u"Saving"), false, true, false);
    ASSERT_NE(full.GetWindow(), 0u);
    EXPECT_TRUE(full.IsShown());
    EXPECT_EQ(WinQt_Widget(full.GetWindow())->windowTitle().toStdString(), "Saving");
    for (int32_t id : {kProgressBarId, kProgressTextId, kProgressPercentId, kProgressElapsedId, kProgressRemainingId})
        EXPECT_NE(Win_GetDlgItem(full.GetWindow(), id), 0u) << id;
    EXPECT_TRUE(Text(full, kProgressPercentId) == u"0.0%");
    EXPECT_TRUE(Text(full, kProgressElapsedId) == u"00:00:00");
    EXPECT_TRUE(Text(full, kProgressRemainingId) == u"00:00:00");
    EXPECT_TRUE(Win_IsVisible(Win_GetDlgItem(full.GetWindow(), int32_t(kIdCmdCancel))));
    full.SetText(CStr(u"Saving Mix 1"));
    full.SetRange(0, 200);
    full.SetPos(73.0f);
    EXPECT_TRUE(Text(full, kProgressTextId) == u"Saving Mix 1");
    EXPECT_TRUE(Text(full, kProgressElapsedId) == u"00:00:00");
    SavePng(full.GetWindow(), "progress-full.png");

    CProgressDlg noCancel(0, CStr(u"Compacting data files"), false, false, false);
    EXPECT_FALSE(Win_IsVisible(Win_GetDlgItem(noCancel.GetWindow(), int32_t(kIdCmdCancel))));

    // The Cancel flag is set here too, yet this template has neither button nor bar. SetRange and
    // SetPos must accept the missing bar, and Esc must cancel nothing, since no Cancel is on
    // offer.
    CProgressDlg textOnly(0, CStr(u"Please Wait..."), true, true, false);
    ASSERT_NE(textOnly.GetWindow(), 0u);
    EXPECT_EQ(Win_GetDlgItem(textOnly.GetWindow(), kProgressBarId), 0u);
    EXPECT_EQ(Win_GetDlgItem(textOnly.GetWindow(), int32_t(kIdCmdCancel)), 0u);
    textOnly.SetText(CStr(u"Extracting track 1"));
    textOnly.SetRange(0, 10);
    textOnly.SetPos(5.0f);
    EXPECT_TRUE(Text(textOnly, kProgressTextId) == u"Extracting track 1");
    EXPECT_TRUE(textOnly.GetPercentText().IsEmpty());
    EXPECT_EQ(textOnly.GetBarPos(), 0);
    WinInject_Key(Win_GetDlgItem(textOnly.GetWindow(), kProgressTextId), kVkEscape, true, 0);
    textOnly.PumpOwnMessages();
    EXPECT_NE(textOnly.GetWindow(), 0u);
    EXPECT_FALSE(textOnly.IsCancelled());
    SavePng(textOnly.GetWindow(), "progress-text.png");
}

TEST_F(ProgressDlg, TheBarTruncatesThePositionAndThePercentageKeepsOneDecimal)
{
    // The bar takes the position cut toward zero, so -5.5 gives -5 and not -6, while the
    // percentage uses the uncut value: (-5.5 + 10) / 20 is 22.5%. Positions outside the range are
    // clamped, so 150 in 0..100 reads 100 and -3 reads 0. The empty range 0..0 has no width to
    // divide by and reads 100.0%.
    const struct {
        int32_t low, high;
        float pos;
        int32_t bar;
        const char16_t* percent;
    } kCases[] = {
        {0, 0, 0.0f, 0, u"100.0%"},      {0, 0, 5.0f, 0, u"100.0%"},   {0, 100, 33.7f, 33, u"33.7%"},
        {0, 100, 150.0f, 100, u"100.0%"}, {0, 100, -3.0f, 0, u"0.0%"}, {10, 20, 12.5f, 12, u"25.0%"},
        {-10, 10, -5.5f, -5, u"22.5%"},  {0, 3, 1.0f, 1, u"33.3%"},
    };
    CProgressDlg dlg(0, CStr(u"Please Wait..."), false, true, false);
    for (const auto& c : kCases) {
        dlg.Reset();
        dlg.SetRange(c.low, c.high);
        // A new range puts the bar at its low end, which for 10..20 is 10 and not 0. The range
        // message answers the low limit for 1 and the high limit for 0.
        EXPECT_EQ(Bar(dlg, kPbmGetPos), c.low);
        EXPECT_EQ(Bar(dlg, kPbmGetRange, 1), c.low);
        EXPECT_EQ(Bar(dlg, kPbmGetRange, 0), c.high);
        dlg.SetPos(c.pos);
        EXPECT_EQ(dlg.GetBarPos(), c.bar) << c.pos;
        EXPECT_EQ(Bar(dlg, kPbmGetPos), c.bar) << c.pos;
        EXPECT_TRUE(Text(dlg, kProgressPercentId) == c.percent) << c.pos;
    }
}

TEST_F(ProgressDlg, AnUnchangedPercentageIsNotSetAgainAndStepMovesTheBarByOne)
{
    CProgressDlg dlg(0, CStr(u"Please Wait..."), false, true, false);
    dlg.SetRange(0, 1000);
    const int32_t sets = dlg.GetPercentSets();
    // 1.0 of 1000 is 0.1% and 1.2 is 0.12%, which prints the same, so two updates cost one text
    // change.
    dlg.SetPos(1.0f);
    dlg.SetPos(1.2f);  // still 0.1%
    EXPECT_EQ(dlg.GetPercentSets(), sets + 1);
    dlg.Step();
    EXPECT_EQ(Bar(dlg, kPbmGetPos), 2);
    EXPECT_EQ(dlg.GetPercentSets(), sets + 2);
    // The low 32 bits of this value are all zero, so narrowing it before the clamp would give 0
    // instead of 1000.
    dlg.SetPos64(int64_t(1) << 40);  // clamped
    EXPECT_EQ(Bar(dlg, kPbmGetPos), 1000);
    dlg.Reset();
    EXPECT_EQ(Bar(dlg, kPbmGetPos), 0);
    EXPECT_TRUE(Text(dlg, kProgressPercentId).IsEmpty());

    // A byte count beyond 32 bits is scaled onto the bar.
    dlg.SetRange64(int64_t(10) << 30);
    dlg.SetPos64(int64_t(5) << 30);
    EXPECT_EQ(dlg.GetPercent(), 50);
    EXPECT_TRUE(Text(dlg, kProgressPercentId) == CStr(u"50.0%"));
    dlg.SetPos64(int64_t(10) << 30);
    EXPECT_EQ(dlg.GetPercent(), 100);
}

TEST_F(ProgressDlg, CancelByClickOrEscEndsTheWindowAndStaysReadButClosingIsNotCancel)
{
    const struct {
        const char* how;
        bool esc;
    } kCases[] = {{"click", false}, {"esc", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.how);
        // This maker uses the record's text as the caption and offers Cancel. It stays installed
        // after the loop, and the record opened there relies on it.
        MergeProgress_SetDlgMaker([](const CStr& title) -> CMergeProgressDlg* {
            return new CProgressDlg(0, title, false, true, false);
        });
        MergeProgress progress;
        MergeProgress_Init(nullptr, CStr(u"Merging"), &progress);
        auto* dlg = dynamic_cast<CProgressDlg*>(progress.dialog);
        ASSERT_NE(dlg, nullptr);
        ASSERT_NE(dlg->GetWindow(), 0u);
        dlg->SetRange(0, 10);
        dlg->SetPos(1.0f);
        EXPECT_FALSE(MergeProgress_IsCancelled(&progress));
        if (c.esc) WinInject_Key(Win_GetDlgItem(dlg->GetWindow(), int32_t(kIdCmdCancel)), kVkEscape, true, 0);
        else ClickCancel(*dlg);
        dlg->SetPos(2.0f);  // the operation's next update sees the press
        // Cancel ends the window but not the object. The operation may go on updating it until it
        // next asks for the cancelled state, so later updates must tolerate the missing window.
        EXPECT_EQ(dlg->GetWindow(), 0u);
        EXPECT_TRUE(dlg->IsCancelled());
        EXPECT_FALSE(dlg->IsClosing());
        dlg->SetPos(3.0f);
        dlg->SetText(CStr(u"later"));
        EXPECT_TRUE(MergeProgress_IsCancelled(&progress));
        MergeProgress_Free(&progress);
    }

    // The program closing its dialogs is not the user's Cancel.
    MergeProgress progress;
    MergeProgress_Init(nullptr, CStr(u"Merging"), &progress);
    // The window handle drops to 0 just as after a Cancel, so only IsClosing and IsCancelled tell
    // the two endings apart.
    DlgMgr_Kill();
    auto* dlg = dynamic_cast<CProgressDlg*>(progress.dialog);
    EXPECT_EQ(dlg->GetWindow(), 0u);
    EXPECT_TRUE(dlg->IsClosing());
    EXPECT_FALSE(MergeProgress_IsCancelled(&progress));
    MergeProgress_Free(&progress);
    MergeProgress_SetDlgMaker(nullptr);

    // Without the button Esc offers nothing to cancel.
    CProgressDlg store(0, CStr(u"Compacting data files"), false, false, false);
    WinInject_Key(store.GetWindow(), kVkEscape, true, 0);
    store.SetPos(0.0f);
    EXPECT_NE(store.GetWindow(), 0u);
    EXPECT_FALSE(store.IsCancelled());
}

TEST_F(ProgressDlg, TheDelayedWindowShowsWithoutActivationOnlyAfterFifteenTicks)
{
    CProgressDlg now(0, CStr(u"Please Wait..."), false, true, false);
    EXPECT_TRUE(now.IsShown());
    {
        CProgressDlg quick(0, CStr(u"Please Wait..."), false, true, true);
        ASSERT_NE(quick.GetWindow(), 0u);
        // Stops one tick short of the delay; the end of the block then destroys the dialog while
        // it is still hidden.
        for (int tick = 1; tick < CProgressDlg::kShowDelayTicks; ++tick) Tick(quick);
        EXPECT_FALSE(quick.IsShown());  // an operation that ended here never showed it
    }
    CProgressDlg delayed(0, CStr(u"Please Wait..."), false, true, true);
    for (int tick = 1; tick < CProgressDlg::kShowDelayTicks; ++tick) Tick(delayed);
    EXPECT_FALSE(delayed.IsShown());
    Tick(delayed);
    EXPECT_TRUE(delayed.IsShown());
    Tick(delayed);
    EXPECT_TRUE(delayed.IsShown());
    // Asked to show without activation (the offscreen platform activates every shown
    // window, so the request itself is what can be checked).
    EXPECT_TRUE(WinQt_Widget(delayed.GetWindow())->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(ProgressDlg, PumpingTakesOnlyTheDialogsMessages)
{
    // Counts one private message to a window outside the dialog. The count must stay 0 while the
    // dialog pumps and reach 1 once the fixture pumps the whole queue.
    struct Recorder : WinProcedure {
        int count = 0;
        intptr_t WindowProc(WindowId w, uint32_t m, uintptr_t wp, intptr_t lp) override
        {
            if (m == kMsgUser + 9) ++count;
            return Win_DefWindowProc(w, m, wp, lp);
        }
    } other;
    const WindowId otherWindow = Win_Create(&other, WinRect{0, 0, 20, 20});
    CProgressDlg dlg(0, CStr(u"Please Wait..."), false, true, false);
    // The window base's pump as well: a foreign message at the head holds nothing back.
    Post_Message(otherWindow, kMsgUser + 9, 0, 0);
    // Posted second on purpose: a pump that looked only at the head of the queue would never reach
    // this close.
    Post_Message(dlg.GetWindow(), kMsgClose, 0, 0);
    dlg.PumpMessages();
    EXPECT_EQ(dlg.GetWindow(), 0u);  // the close, behind the other window's message, was taken
    // A close message counts as the user's Cancel, unlike the closing by DlgMgr_Kill in the test
    // above.
    EXPECT_TRUE(dlg.IsCancelled());
    EXPECT_EQ(other.count, 0);
    Pump();
    EXPECT_EQ(other.count, 1);
    other.count = 0;

    CProgressDlg second(0, CStr(u"Please Wait..."), false, true, false);
    Post_Message(otherWindow, kMsgUser + 9, 0, 0);
    ClickCancel(second);  // answered at once
    second.PumpOwnMessages();
    EXPECT_TRUE(second.IsCancelled());
    EXPECT_EQ(other.count, 0);
    Pump();
    EXPECT_EQ(other.count, 1);
    Win_Destroy(otherWindow);
}

TEST_F(ProgressDlg, ProgressRecordsOfTheDocumentModelAndTheStoreShowItOverTheMainWindow)
{
    struct Main : WinProcedure {
        intptr_t WindowProc(WindowId w, uint32_t m, uintptr_t wp, intptr_t lp) override
        {
            return Win_DefWindowProc(w, m, wp, lp);
        }
    } mainProc;
    const WindowId main = Win_Create(&mainProc, WinRect{0, 0, 400, 300});
    // Set before either dialog is opened: both are expected to have this window as their owner,
    // though neither open call names one.
    Post_SetMainWindow(main);
    ProgressDlg_ConnectMergeProgress();
    MergeProgress progress;
    MergeProgress_Init(nullptr, CStr(u"Merging"), &progress);
    auto* dlg = dynamic_cast<CProgressDlg*>(progress.dialog);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetOwner(), main);
    // With the connected maker the caption is a fixed text and the record's own text goes into the
    // text line.
    EXPECT_TRUE(dlg->GetTitle() == CStr(u"Please Wait..."));
    EXPECT_TRUE(Text(*dlg, kProgressTextId) == u"Merging");
    EXPECT_TRUE(dlg->HasCancelButton());
    MergeProgress_Free(&progress);
    MergeProgress_SetDlgMaker(nullptr);

    std::unique_ptr<CStoreProgressDlg> store = StoreProgress_Open(CStr(u"Compacting data files"));
    auto* shown = dynamic_cast<CProgressDlg*>(store.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetOwner(), main);
    EXPECT_FALSE(shown->HasCancelButton());
    store->SetRange(0, 4);
    store->SetPos(2);
    EXPECT_EQ(shown->GetPercent(), 50);
    EXPECT_TRUE(Text(*shown, kProgressPercentId) == u"50.0%");
    // The dialog goes before its owner window does. With the maker removed, opening returns null,
    // so callers have to be ready to run without a dialog.
    store.reset();
    StoreProgress_SetDlgMaker(nullptr);
    EXPECT_EQ(StoreProgress_Open(CStr(u"x")), nullptr);
    Post_SetMainWindow(0);
    Win_Destroy(main);
}

}  // namespace
}  // namespace velmor
