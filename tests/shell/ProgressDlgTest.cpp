#include <gtest/gtest.h>

#include "analysis/StoreProgress.h"
#include "mixdoc/MergeProgress.h"
#include "platform/post/WindowPost.h"
#include "shell/ProgressDlg.h"

using namespace velmor;

TEST(ProgressDlg, TheBarTruncatesThePositionAndThePercentageKeepsOneDecimal)
{
    const struct {
        int32_t low, high;
        float pos;
        int32_t bar;
        const char16_t* percent;
    } kCases[] = {
        {0, 0, 0.0f, 0, u"100.0%"},
        {0, 0, 5.0f, 0, u"100.0%"},
        {0, 100, 33.7f, 33, u"33.7%"},
        {0, 100, 150.0f, 100, u"100.0%"},
        {0, 100, -3.0f, 0, u"0.0%"},
        {10, 20, 12.5f, 12, u"25.0%"},
        {-10, 10, -5.5f, -5, u"22.5%"},
        {0, 3, 1.0f, 1, u"33.3%"},
    };
    for (const auto& c : kCases) {
        CProgressDlg dlg(7, CStr(u"Please Wait..."), false, true, false);
        dlg.SetRange(c.low, c.high);
        EXPECT_EQ(dlg.GetBarPos(), c.low);
        dlg.SetPos(c.pos);
        EXPECT_EQ(dlg.GetBarPos(), c.bar) << c.pos;
        EXPECT_TRUE(dlg.GetPercentText() == CStr(c.percent)) << c.pos;
    }
}

TEST(ProgressDlg, AnUnchangedPercentageIsNotSetAgainAndStepMovesTheBarByOne)
{
    CProgressDlg dlg(7, CStr(u"Please Wait..."), false, true, false);
    EXPECT_TRUE(dlg.GetPercentText() == CStr(u"0.0%"));
    dlg.SetRange(0, 1000);
    const int32_t sets = dlg.GetPercentSets();
    dlg.SetPos(1.0f);
    dlg.SetPos(1.2f);  // still 0.1%
    EXPECT_EQ(dlg.GetPercentSets(), sets + 1);
    dlg.Step();
    EXPECT_EQ(dlg.GetBarPos(), 2);
    EXPECT_EQ(dlg.GetPercentSets(), sets + 2);
    dlg.SetPos64(int64_t(1) << 40);  // clamped
    EXPECT_EQ(dlg.GetBarPos(), 1000);
    dlg.Reset();
    EXPECT_EQ(dlg.GetBarPos(), 0);
    EXPECT_TRUE(dlg.GetPercentText().IsEmpty());
}

TEST(ProgressDlg, CancelStaysReadAndTheTextOnlyVariantIgnoresBarAndCancel)
{
    CProgressDlg dlg(7, CStr(u"Please Wait..."), false, true, false);
    EXPECT_FALSE(dlg.IsCancelled());
    dlg.OnCancel();  // ends the window
    EXPECT_TRUE(dlg.IsCancelled());
    dlg.SetPos(5.0f);
    EXPECT_TRUE(dlg.IsCancelled());
    EXPECT_FALSE(dlg.IsClosing());

    CProgressDlg noButton(7, CStr(u"Please Wait..."), false, false, false);
    noButton.OnCancel();
    EXPECT_FALSE(noButton.IsCancelled());

    CProgressDlg textOnly(0, CStr(u"Please Wait..."), true, true, false);
    textOnly.SetText(CStr(u"Extracting track 1"));
    textOnly.SetRange(0, 10);
    textOnly.SetPos(5.0f);
    textOnly.OnCancel();
    EXPECT_EQ(textOnly.GetBarPos(), 0);
    EXPECT_TRUE(textOnly.GetPercentText().IsEmpty());
    EXPECT_FALSE(textOnly.IsCancelled());
    EXPECT_TRUE(textOnly.GetText() == CStr(u"Extracting track 1"));
}

TEST(ProgressDlg, TheDelayedWindowShowsOnlyAfterFifteenTicks)
{
    CProgressDlg now(7, CStr(u"Please Wait..."), false, true, false);
    EXPECT_TRUE(now.IsShown());
    CProgressDlg delayed(7, CStr(u"Please Wait..."), false, true, true);
    for (int tick = 1; tick < CProgressDlg::kShowDelayTicks; ++tick) delayed.OnTimer();
    EXPECT_FALSE(delayed.IsShown());  // an operation that ended here never showed it
    delayed.OnTimer();
    EXPECT_TRUE(delayed.IsShown());
    delayed.OnTimer();
    EXPECT_TRUE(delayed.IsShown());
}

TEST(ProgressDlg, ProgressRecordsOfTheDocumentModelShowIt)
{
    Post_SetMainWindow(3);
    ProgressDlg_ConnectMergeProgress();
    MergeProgress progress;
    MergeProgress_Init(nullptr, CStr(u"Merging"), &progress);
    auto* dlg = dynamic_cast<CProgressDlg*>(progress.dialog);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->GetTitle() == CStr(u"Please Wait..."));
    EXPECT_TRUE(dlg->GetText() == CStr(u"Merging"));
    EXPECT_TRUE(dlg->HasCancelButton());
    EXPECT_FALSE(dlg->IsTextOnly());
    EXPECT_EQ(dlg->GetOwner(), 3u);
    EXPECT_FALSE(MergeProgress_IsCancelled(&progress));
    dlg->OnCancel();
    EXPECT_TRUE(MergeProgress_IsCancelled(&progress));
    dlg->SetPos(1.0f);
    EXPECT_TRUE(MergeProgress_IsCancelled(&progress));  // the window is gone, the answer stays
    MergeProgress_Free(&progress);
    MergeProgress_SetDlgMaker(nullptr);

    // The per-media store's dialog: the same window, without Cancel.
    std::unique_ptr<CStoreProgressDlg> store = StoreProgress_Open(CStr(u"Compacting data files"));
    auto* shown = dynamic_cast<CProgressDlg*>(store.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->GetTitle() == CStr(u"Compacting data files"));
    EXPECT_FALSE(shown->HasCancelButton());
    EXPECT_EQ(shown->GetOwner(), 3u);
    store->SetRange(0, 4);
    store->SetPos(2);
    EXPECT_EQ(shown->GetPercent(), 50);
    StoreProgress_SetDlgMaker(nullptr);
    EXPECT_EQ(StoreProgress_Open(CStr(u"x")), nullptr);
    Post_SetMainWindow(0);
}
