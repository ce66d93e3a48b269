// Reloading every open mix around a cache operation: the question, the save rounds, a
// full round through the temporary file, and what the user is told when the media cache
// or the documents cannot be opened again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SnipdeckFacadeFixture.h"
#include "foundation/FileStream.h"
#include "mixdoc/files/MixDocFiles.h"
#include "shell/appopts/AppOpts.h"
#include "shell/appstart/WorkspaceSnapshot.h"

namespace velmor {
namespace {

std::string U8(const CStr& text) { return text.ToUtf8(); }

class ReloadAll : public test::SnipdeckFrame {
protected:
    // The mixing window's queued opens run on its ticks.
    void TickMixing()
    {
        // Five rounds, each on a fresh tick object that is advanced until kTickDiv25 fires. The
        // limit of 400 steps keeps the inner loop finite should it not fire.
        for (int32_t round = 0; round < 5; ++round) {
            CGrobTickInfo tick;
            for (int32_t i = 0; i < 400 && !tick.HasFired(kTickDiv25); ++i) tick.Advance(0.0, CPointV(), CPointV());
            Frame().GetMixingWnd()->OnTick(tick);
        }
    }
    // Writes an empty mix and returns its path. EXPECT is used because gtest's ASSERT macros
    // cannot stand in a function that returns a value.
    CStr SavedMix(const std::string& name)
    {
        const CStr path((folder / name).c_str());
        CTimelineWnd mix(nullptr);
        EXPECT_TRUE(MixDoc_Write(mix, path, kMixDocTypeMix));
        return path;
    }
    int32_t MixCount() { return Frame().GetMixingWnd()->GetTabs().GetCount(); }
    // Gives an empty string when nothing was shown, as back() must not be called on an empty list.
    std::string LastMessage() { return dialogs.messages.empty() ? "" : dialogs.messages.back().text; }
};

TEST_F(ReloadAll, CancelAtTheQuestionLeavesEveryDocumentOpen)
{
    Start();
    MixUsing(Wav("a.wav", 1));
    Pass();
    ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), Wav("b.wav", 1)), 1);
    dialogs.AnswerMessage(kIdCancel);
    CWorkspaceSnapshot snapshot;
    // Cancel gives 0 before anything is saved or closed, so no stream has been made for the
    // snapshot either.
    EXPECT_EQ(MainFrame_ReloadAll(snapshot, CStr(u"The cache moves.")), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text.rfind("The cache moves.\r\n\r\nYou will be prompted to save", 0), 0u);
    EXPECT_NE(dialogs.messages[0].text.find("all mixes will be reloaded.\r\n\r\nContinue?"), std::string::npos);
    EXPECT_EQ(MixCount(), 1);
    EXPECT_EQ(Tabs().GetTabCount(), 1);
    EXPECT_EQ(snapshot.stream, nullptr);
}

TEST_F(ReloadAll, ACancelledSaveQuestionAsksAgain)
{
    Start();
    MixUsing(Wav("a.wav", 1));
    dialogs.AnswerMessage(kIdOk);
    dialogs.AnswerMessage(kIdCancel);
    // The answers are used in order: OK to the opening question, Cancel to the first save
    // question, No to the second. Three messages in total show that Cancel repeats the save round
    // and not the opening question.
    dialogs.AnswerMessage(kIdNo);
    CWorkspaceSnapshot snapshot;
    EXPECT_EQ(MainFrame_ReloadAll(snapshot, CStr(u"Clearing.")), 1);
    EXPECT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(MixCount(), 0);
}

// Saves the open documents to a temporary file, closes them and restores them, then compares tabs,
// order, selection and window visibility with the state before.
TEST_F(ReloadAll, AFullRoundBringsTheMixAndClipTabsBackAndRemovesTheTemporaryFile)
{
    ASSERT_TRUE(AppOpts_Init());
    Start();
    const CStr mix = SavedMix("kept.vmq");
    ASSERT_TRUE(Frame().GetMixingWnd()->OpenFile(mix));
    const CStr a = Wav("a.wav", 1), b = Png("b.png");
    for (const CStr& path : {a, b}) {
        Pass();
        ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), path), 1);
    }
    Pass();
    // The second clip tab is selected on purpose; the restored strip has to come back with index 1
    // selected.
    Tabs().GetTabs().Select(1, false);
    Win_Show(window, true);

    std::filesystem::path temporary;
    {
        // The snapshot lives in an inner block because its end is part of the test: the temporary
        // file must exist while it lives and be gone after it.
        CWorkspaceSnapshot snapshot;
        dialogs.AnswerMessage(kIdOk);
        ASSERT_EQ(MainFrame_ReloadAll(snapshot, CStr(u"Moving.")), 1);
        EXPECT_EQ(MixCount(), 0);
        EXPECT_EQ(Tabs().GetTabCount(), 0);
        ASSERT_NE(snapshot.stream, nullptr);
        ASSERT_NE(snapshot.progress, nullptr);
        // The path is copied out now, as the stream is gone by the time the removal is checked.
        temporary = snapshot.stream->GetPath().ToUtf8();
        EXPECT_TRUE(std::filesystem::exists(temporary));

        const size_t asked = dialogs.messages.size();
        EXPECT_EQ(MainFrame_RestoreWorkspace(snapshot, window), 0);
        // No further message since the count was taken means the restore had nothing to report.
        EXPECT_EQ(dialogs.messages.size(), asked) << LastMessage();
        EXPECT_TRUE(Win_IsVisible(window));
        // The restored mix is only queued for opening, so it shows up in the tabs after these
        // ticks.
        TickMixing();
        ASSERT_EQ(MixCount(), 1);
        EXPECT_EQ(U8(Frame().GetMixingWnd()->GetTabs().GetTabCaption(0)), "kept.vmq");
        Pass();
        CGrobTabs& strip = Tabs().GetTabs();
        // The strip counts one tab more than the two clips opened; the clips hold the first two
        // places.
        ASSERT_EQ(strip.GetCount(), 3);
        EXPECT_EQ(strip.GetTabCaption(0), a);
        EXPECT_EQ(strip.GetTabCaption(1), b);
        EXPECT_EQ(strip.GetSelected(), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(ReloadAll, ACacheThatCannotBeOpenedAndUnreadableDocumentsAreToldAndTheWindowComesBack)
{
    ASSERT_TRUE(AppOpts_Init());
    // Remembered so that the second half can run with a cache folder that works.
    const CStr defaultCache = AppOpts_GetCacheFolder();
    Start();
    Pass();
    ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), Wav("a.wav", 1)), 1);
    Win_Show(window, true);

    // A file where the cache folder should be.
    const std::filesystem::path blocker = folder / "not-a-folder";
    WriteBytes(blocker, {1, 2, 3});
    ASSERT_TRUE(AppOpts_SetCacheFolder(CStr(blocker.c_str())));
    {
        CWorkspaceSnapshot snapshot;
        dialogs.AnswerMessage(kIdOk);
        ASSERT_EQ(MainFrame_ReloadAll(snapshot, CStr(u"Moving.")), 1);
        const size_t asked = dialogs.messages.size();
        MainFrame_RestoreWorkspace(snapshot, window);
        // Exactly one new message, which has to name the path that could not be used.
        ASSERT_EQ(dialogs.messages.size(), asked + 1);
        EXPECT_NE(LastMessage().find("The media cache could not be opened"), std::string::npos) << LastMessage();
        EXPECT_NE(LastMessage().find(blocker.string()), std::string::npos);
        EXPECT_TRUE(Win_IsVisible(window));
        EXPECT_EQ(Tabs().GetTabCount(), 1) << "the documents come back all the same";
    }
    // With the working folder back, the message in the next block can be about the documents
    // alone.
    ASSERT_TRUE(AppOpts_SetCacheFolder(defaultCache));
    {
        // A temporary file cut short: every part is named and the window is shown again.
        CWorkspaceSnapshot snapshot;
        dialogs.AnswerMessage(kIdOk);
        ASSERT_EQ(MainFrame_ReloadAll(snapshot, CStr(u"Clearing.")), 1);
        // Six bytes are too few for any of the three parts to be read back.
        ASSERT_TRUE(snapshot.stream->SetLength(6));
        const size_t asked = dialogs.messages.size();
        MainFrame_RestoreWorkspace(snapshot, window);
        // The three failures are gathered into one message box, so each part's name is looked for
        // in the same text.
        ASSERT_EQ(dialogs.messages.size(), asked + 1);
        for (const char* part : {"mixes", "Snipdeck tabs", "slide shows"})
            EXPECT_NE(LastMessage().find(part), std::string::npos) << part;
        EXPECT_TRUE(Win_IsVisible(window));
    }
}

}  // namespace
}  // namespace velmor
