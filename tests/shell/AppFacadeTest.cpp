// The application facade: every accessor without an application object, and with the
// running frame the media-in-use texts, the render source names, the collected media
// paths, opening in the clip editor and the media browser, and the close request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SnipdeckFacadeFixture.h"
#include "WaitFor.h"
#include "browser/BrowserAppHooks.h"
#include "browser/BrowserPlayer.h"
#include "browser/BrowserPlaylist.h"
#include "browser/ExplorerTab.h"
#include "browser/MediaBrowserWnd.h"
#include "browser/DirViewItem.h"
#include "browser/RecentFilesPane.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/StrArray.h"
#include "platform/window/WinMessages.h"
#include "shell/CloseGuards.h"
#include "shell/appstart/AppFacade.h"
#include "shell/appstart/AppStart.h"
#include "toolkit/GrobTitleBar.h"
#include "web/update/AppUpdate.h"

namespace velmor {
namespace {

std::string U8(const CStr& text) { return text.ToUtf8(); }

std::vector<std::string> Listed(const CStrArray& list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(U8(list[i]));
    return out;
}

// Whether a close of the window waits in the queue; the rest is dispatched.
bool ClosePosted(WindowId window)
{
    // A close message is taken from the queue but not dispatched, so the window stays open and the
    // test can go on. Closes for other windows are swallowed too, but do not count. The limit of
    // 200 keeps the loop finite when handling a message posts new ones.
    PostedMessage message;
    bool closing = false;
    for (int i = 0; i < 200 && WinMsg_Peek(message, true); ++i) {
        closing |= message.message == kMsgClose && message.window == window;
        if (message.message != kMsgClose) WinMsg_Dispatch(message);
    }
    return closing;
}

class AppFacade : public test::SnipdeckFrame {};

// A list of one file, as the browser's lists play their rows.
class OneFileList : public CBrowserPlaylist {
public:
    explicit OneFileList(const CStr& path) : m_path(path) {}
    // The row handle is simply the address of m_path, which GetItemPath casts back. It is valid
    // only as long as this list, so the list has to outlive the player's use of it.
    void* Item() { return &m_path; }
    void GetItemPath(CStr& path, void* item) override { path = *static_cast<CStr*>(item); }
    // Both steps leave the handle as it was passed in, since there is no second row to move to.
    void GetPrevItem(void*&) override {}
    void GetNextItem(void*&) override {}
    void SetItemPlaying(void*, int32_t) override {}

private:
    CStr m_path;
};

// A tick of the frame on which its 25-tick divider fires (the one-player check).
CGrobTickInfo QuarterTick()
{
    // Advances in steps of 0.01 until the divider fires and returns the tick in that state. A
    // caller may pass the same tick to the frame again and again, and the divider counts as fired
    // each time. If it had not fired within 100 steps, the tick would come back without it.
    CGrobTickInfo tick;
    for (int step = 1; step <= 100 && !tick.HasFired(kTickDiv25); ++step) tick.Advance(step * 0.01, CPointV(), CPointV());
    return tick;
}

TEST_F(AppFacade, WithoutAnApplicationObjectEveryAccessorIsEmpty)
{
    const CStr path = Wav("a.wav", 1);
    EXPECT_EQ(App_GetApp(), nullptr);
    EXPECT_EQ(App_GetMixingWnd(), nullptr);
    EXPECT_EQ(App_GetSnipdeckTabs(), nullptr);
    EXPECT_EQ(App_GetMediaBrowser(), nullptr);
    EXPECT_EQ(App_GetVideoOutPane(), nullptr);
    EXPECT_EQ(App_GetActiveMix(), nullptr);
    EXPECT_EQ(App_GetWebAlerts(), nullptr);
    EXPECT_FALSE(App_IsMixActive());
    EXPECT_EQ(App_NewMix(), 0);
    EXPECT_EQ(App_OpenWebPage(CStr(u"https://example.org/")), 0);
    EXPECT_FALSE(App_ActivateMix(nullptr));
    EXPECT_EQ(App_AddRecentFile(path), 0);
    EXPECT_EQ(App_ShowInMediaBrowser(path), 0);
    EXPECT_EQ(App_OpenInSnipdeck(path), 0);
    // Returns nothing to check; it only has to come back without a frame.
    App_ShowVideoOutput();
    // The two text calls differ when they find nothing: the media-in-use text leaves its output
    // alone, while the render source name empties it.
    CStr text(u"unchanged");
    EXPECT_EQ(App_GetMediaInUseText(text, path), 0);
    EXPECT_EQ(U8(text), "unchanged");
    CStr name(u"old");
    App_GetRenderSourceName(name, nullptr);
    EXPECT_TRUE(name.IsEmpty());
    CStrArray list;
    // The stale entry shows that the list is cleared first, not appended to. The null mix below
    // does the same for the vector.
    list.Add(CStr(u"stale"));
    App_CollectOpenMediaPaths(list);
    EXPECT_EQ(list.GetCount(), 0);
    std::vector<CSpecTimeline*> mixes{nullptr};
    App_SendSlideShowToMix(mixes);
    EXPECT_TRUE(mixes.empty());
    EXPECT_GT(App_Now(), 1700000000);
}

TEST_F(AppFacade, MediaInUseTextsRenderNamesAndCollectedPaths)
{
    Start();
    const CStr shared = Wav("shared.wav", 1), clipOnly = Wav("clip.wav", 1), unused = Wav("unused.wav", 1);
    CTimeline* mix = MixUsing(shared);
    Pass();
    // The file is now open in two places, in the mix and in the clip editor, which the texts and
    // the path list below depend on.
    ASSERT_EQ(App_OpenInSnipdeck(shared), 1);
    Pass();
    ASSERT_EQ(App_OpenInSnipdeck(clipOnly), 1);
    Pass();

    CStr text;
    EXPECT_NE(App_GetMediaInUseText(text, shared), 0);
    // With the file in both places the mix is reported, by the caption of its tab, and the clip
    // editor is not mentioned.
    EXPECT_EQ(U8(text), "in use in the palette mix: " + U8(Frame().GetMixingWnd()->GetTabs().GetTabCaption(0)));
    EXPECT_NE(App_GetMediaInUseText(text, clipOnly), 0);
    EXPECT_EQ(U8(text), "open in the Snipdeck");
    // A known text beforehand shows that an answer of 0 leaves the output untouched.
    text = CStr(u"as it was");
    EXPECT_EQ(App_GetMediaInUseText(text, unused), 0);
    EXPECT_EQ(U8(text), "as it was");

    CStr name;
    App_GetRenderSourceName(name, mix);
    EXPECT_EQ(name, Frame().GetMixingWnd()->GetTabs().GetTabCaption(0));
    // Tab 1 is the second file opened. A clip document is named by its path, a mix by its tab
    // caption.
    App_GetRenderSourceName(name, Tabs().GetWnd(1)->GetDocument());
    EXPECT_EQ(name, clipOnly);
    App_GetRenderSourceName(name, nullptr);
    EXPECT_TRUE(name.IsEmpty());

    CStrArray list;
    list.Add(CStr(u"stale"));
    App_CollectOpenMediaPaths(list);
    // The shared file is listed twice, once for each place it is open, so callers must expect
    // duplicates. The stale entry is gone.
    EXPECT_EQ(Listed(list), (std::vector<std::string>{U8(shared), U8(shared), U8(clipOnly)}));

    // Opening in the clip editor makes a recent file.
    ASSERT_NE(App_GetMediaBrowser(), nullptr);
    // The page's list takes the file on its worker.
    CDirViewItem* recent = nullptr;
    ::test::WaitFor([&] {
        // A miss gives null and holds nothing, so only the hit that ends the wait carries a
        // reference, which the Release at the end gives back.
        recent = App_GetMediaBrowser()->GetRecentFiles()->GetView().GetWorker().FindItem(CFilePathPtr(clipOnly));
        return recent != nullptr;
    }, 10000);
    ASSERT_NE(recent, nullptr);
    EXPECT_GT(recent->GetTimeValue(), 0);
    recent->Release();
}

TEST_F(AppFacade, MixesForTheSlideShowTheExplorerAndTheVideoOutput)
{
    Start();
    MixUsing(Wav("a.wav", 1));
    MixUsing(Wav("b.wav", 1));
    // Three empty slots go in and two mixes come out, so the vector is refilled, not extended.
    std::vector<CSpecTimeline*> mixes{nullptr, nullptr, nullptr};
    App_SendSlideShowToMix(mixes);
    ASSERT_EQ(mixes.size(), 2u);
    EXPECT_TRUE(App_ActivateMix(mixes[0]));
    EXPECT_EQ(Frame().GetMixingWnd()->GetTabs().GetSelected(), 0);
    // The call hands out each mix with a reference that the caller has to release, and
    // App_GetActiveMix below does the same.
    for (CSpecTimeline* mix : mixes) mix->Release();
    EXPECT_TRUE(App_IsMixActive());
    CSpecTimeline* active = App_GetActiveMix();
    ASSERT_NE(active, nullptr);
    active->Release();
    EXPECT_NE(App_GetWebAlerts(), nullptr);

    const CStr file = Wav("shown.wav", 1);
    CMediaBrowserWnd& browser = *App_GetMediaBrowser();
    // Starts from another tab, so that the selected tab 0 afterwards can only come from the call.
    browser.GetTabs().Select(2, false);
    EXPECT_EQ(App_ShowInMediaBrowser(file), 1);
    EXPECT_EQ(browser.GetTabs().GetSelected(), 0);
    EXPECT_EQ(browser.GetExplorer()->GetChosenFile(), file);
    EXPECT_EQ(U8(browser.GetExplorer()->GetFolder()), folder.string());
    // A file that does not exist is refused, and the file chosen before stays chosen.
    EXPECT_EQ(App_ShowInMediaBrowser(CStr((folder / "gone.wav").c_str())), 0);
    EXPECT_EQ(browser.GetExplorer()->GetChosenFile(), file);
    // The browser's lists reach the explorer through the hook the start connects.
    App_ConnectBrowser();
    browser.GetTabs().Select(2, false);
    EXPECT_EQ(BrowserApp_ShowInMediaBrowser(file), 1);
    EXPECT_EQ(browser.GetTabs().GetSelected(), 0);
    // Puts back empty hooks. They are shared by the whole process, so a later test would otherwise
    // still reach this test's application.
    Browser_SetAppHooks(BrowserAppHooks());
    EXPECT_EQ(BrowserApp_ShowInMediaBrowser(file), 0) << "unconnected, the hook answers 0";

    CGrobTitleBar* video = Frame().GetPane(CMainFrame::kVideoOutput);
    // Hidden first, so that the call has something to change.
    video->SetVisible(false);
    App_ShowVideoOutput();
    EXPECT_TRUE(video->IsVisible());
}

// One player at a time: a preview the browser starts stops a playing mix, a mix started
// stops the preview; the file the preview has open is in use "in the Media Browser".
TEST_F(AppFacade, TheBrowserPreviewAndTheMixesStopEachOther)
{
    Start();
    CTimeline* mix = MixUsing(Wav("mix.wav", 3));
    const CStr preview = Wav("preview.wav", 3);
    CMediaBrowserWnd& browser = *App_GetMediaBrowser();
    CBrowserPlayer& player = *browser.GetPlayer();
    OneFileList list(preview);
    // Each frame tick below reuses this one, so the one-player check runs on every call without
    // waiting for the divider to come round.
    const CGrobTickInfo tick = QuarterTick();

    mix->Play();
    Frame().Tick(tick);
    ASSERT_TRUE(Frame().GetMixingWnd()->AnyMixPlaying());
    // The preview counts as playing from here on, although its file is not open yet. That is why
    // the very next tick already stops the mix.
    player.PlayItem(&list, list.Item());
    EXPECT_TRUE(browser.IsPreviewPlaying()) << "waiting for its start delay";
    Frame().Tick(tick);
    EXPECT_FALSE(Frame().GetMixingWnd()->AnyMixPlaying()) << "the preview stopped the mix";
    // Further ticks carry the player past its start delay. Only then is the file open, and only an
    // open file is reported as in use.
    for (int i = 0; i < 8; ++i) Frame().Tick(tick);
    ASSERT_TRUE(player.IsPathOpen(preview)) << "the browser's ticks opened the file";
    CStr text;
    EXPECT_EQ(App_GetMediaInUseText(text, preview), 1);
    EXPECT_EQ(U8(text), "playing in the Media Browser");

    // The same check in the other direction: both are playing at this tick, and the one started
    // last goes on.
    mix->Play();
    Frame().Tick(tick);
    EXPECT_FALSE(browser.IsPreviewPlaying()) << "the mix stopped the preview";
    // The player does more than pause: it lets go of the list and the file, so the path is no
    // longer in use.
    EXPECT_FALSE(player.IsSource(&list));
    EXPECT_TRUE(Frame().GetMixingWnd()->AnyMixPlaying());
    text = CStr(u"as it was");
    EXPECT_EQ(App_GetMediaInUseText(text, preview), 0);
    EXPECT_EQ(U8(text), "as it was");
    mix->Stop();

    // The window's settings carry the player's; a record stored before they did is an
    // empty chunk, which leaves them as they are.
    player.SetVolume(30.0f, 150.0f);
    player.SetRepeat(0);
    CBinArchive store;
    store.OpenMemoryWrite(0);
    browser.Serialize(store);
    const std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());
    // Moves all three values away from the stored ones, so that the checks after loading cannot
    // pass unless the record was really read.
    player.SetVolume(90.0f, 200.0f);
    player.SetRepeat(1);
    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    browser.Serialize(load);
    EXPECT_FLOAT_EQ(player.GetVolume(), 30.0f);
    EXPECT_FLOAT_EQ(player.GetMaxVolume(), 150.0f);
    EXPECT_EQ(player.GetRepeat(), 0);
    CBinArchive empty;
    empty.OpenMemoryWrite(0);
    {
        // Opens and ends a chunk with nothing in it, the form of the older record. The inner scope
        // finishes the chunk before anything is written after it.
        CArchiveChunk chunk(empty);
        chunk.End();
    }
    // A mark right behind the chunk. Reading it back after Serialize proves that loading stopped
    // exactly at the chunk's end, neither short of it nor beyond.
    empty.WriteInt(0x5EED);
    const std::vector<uint8_t> old(empty.GetBuffer(), empty.GetBuffer() + empty.GetLength());
    CBinArchive loadOld;
    loadOld.OpenMemoryRead(old.data(), old.size());
    browser.Serialize(loadOld);
    EXPECT_EQ(loadOld.ReadInt(), 0x5EED);
    EXPECT_FLOAT_EQ(player.GetVolume(), 30.0f);
    EXPECT_EQ(player.GetRepeat(), 0);
}

TEST_F(AppFacade, ARequestedCloseWithoutConfirmSkipsTheGuardsAndWithConfirmTheyAsk)
{
    Start();
    MixUsing(Wav("a.wav", 1));  // changed and never saved
    Win_Show(window, true);
    Pump();
    EXPECT_EQ(App_GetMainWnd(), window);

    // The request only posts the close message and notes whether to ask. The guards run later, in
    // App_MayClose.
    EXPECT_EQ(App_RequestClose(0), 1);
    EXPECT_TRUE(ClosePosted(window));
    // The count taken here is the base for both halves: unchanged after the close without confirm,
    // one higher after the close with it.
    const size_t asked = dialogs.messages.size();
    EXPECT_TRUE(App_MayClose());
    EXPECT_EQ(dialogs.messages.size(), asked) << "no question";

    EXPECT_EQ(App_RequestClose(1), 1);
    EXPECT_TRUE(ClosePosted(window));
    // The answer has to be queued before App_MayClose, which asks and reads it within the call.
    dialogs.AnswerMessage(kIdCancel);
    EXPECT_FALSE(App_MayClose());
    EXPECT_EQ(dialogs.messages.size(), asked + 1) << "the save question";
    // The flag is not part of the frame and would carry over into later tests, so it is set back
    // to asking.
    App_SetConfirmOnClose(true);
}

TEST_F(AppFacade, TheUpdateHandOverReachesTheMixesAndTheCloseThroughTheStartsHooks)
{
    Start();
    MixUsing(Wav("a.wav", 1));  // changed and never saved
    Win_Show(window, true);
    Pump();
    App_ConnectAppUpdate();
    const AppUpdateHooks& hooks = AppUpdate_GetHooks();
    ASSERT_NE(hooks.webAlerts, nullptr);
    // The hook must lead to the same object as the facade, not to one of its own.
    EXPECT_EQ(hooks.webAlerts(), App_GetWebAlerts());
    ASSERT_NE(hooks.closeAllMixes, nullptr);
    const size_t asked = dialogs.messages.size();
    // The mix is unsaved, so closing all mixes asks once; Cancel makes the hook answer false,
    // which tells the update not to go on.
    dialogs.AnswerMessage(kIdCancel);
    EXPECT_FALSE(hooks.closeAllMixes()) << "the save question refused";
    EXPECT_EQ(dialogs.messages.size(), asked + 1);
    ASSERT_NE(hooks.endUploads, nullptr);
    // No upload or render was started here, so both hooks can report success at once.
    EXPECT_TRUE(hooks.endUploads());
    ASSERT_NE(hooks.endRenders, nullptr);
    EXPECT_TRUE(hooks.endRenders());
    ASSERT_NE(hooks.requestClose, nullptr);
    // Acts like App_RequestClose(0): it posts the close and turns the confirm flag off, since the
    // mixes have had their question by then.
    hooks.requestClose();
    EXPECT_TRUE(ClosePosted(window));
    EXPECT_FALSE(App_GetConfirmOnClose()) << "the close asks nothing more";
    App_SetConfirmOnClose(true);
    // Empties the process-wide hooks again, after the confirm flag has been restored.
    AppUpdate_SetHooks({});
}

}  // namespace
}  // namespace velmor
