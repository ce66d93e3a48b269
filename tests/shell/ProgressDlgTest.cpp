#include <gtest/gtest.h>

#include "analysis/StoreProgress.h"
#include "mixdoc/MergeProgress.h"
#include "platform/post/WindowPost.h"
#include "shell/ProgressDlg.h"

using namespace velmor;

TEST(ProgressDlg, TheBarStaysInItsRangeAndCancelNeedsTheButton)
{
    CProgressDlg dlg(7, CStr(u"Please Wait..."), false, true, false);
    EXPECT_EQ(dlg.GetOwner(), 7u);
    dlg.SetText(CStr(u"Saving Mix 1"));
    dlg.SetRange(0, 40);
    dlg.SetPos(10.4f);
    EXPECT_EQ(dlg.GetBarPos(), 10);
    EXPECT_EQ(dlg.GetPercent(), 25);
    dlg.SetPos(99.0f);
    EXPECT_EQ(dlg.GetBarPos(), 40);
    dlg.SetPos64(-5);
    EXPECT_EQ(dlg.GetBarPos(), 0);
    dlg.SetBarPos(41);
    EXPECT_EQ(dlg.GetBarPos(), 40);
    dlg.SetRange(0, 20);
    EXPECT_EQ(dlg.GetBarPos(), 20);
    dlg.SetRange(5, 5);
    EXPECT_EQ(dlg.GetPercent(), 0);
    dlg.Reset();
    EXPECT_TRUE(dlg.GetText().IsEmpty());

    EXPECT_FALSE(dlg.IsCancelled());
    dlg.OnCancel();
    EXPECT_TRUE(dlg.IsCancelled());
    // A dialog that is closing no longer reports its button.
    dlg.OnClose();
    EXPECT_TRUE(dlg.IsClosing());
    EXPECT_FALSE(dlg.IsCancelled());

    CProgressDlg textOnly(0, CStr(u"Please Wait..."), true, false, false);
    textOnly.OnCancel();
    EXPECT_FALSE(textOnly.IsCancelled());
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
