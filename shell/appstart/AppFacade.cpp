/*
 * Gives the other subsystems one way to the main window's contents. A call typically runs down a
 * chain: Frame finds the main frame through the application object, a getter takes one of its
 * contents, and the function forwards to that. Nothing found on the way is kept, so calls made
 * before the frame exists or after it has gone end at a null test. App_ConnectFacade works the
 * other way round and hands entry points to the encoder, the recorder and the slide-show editors.
 */
#include "shell/appstart/AppFacade.h"

#include <ctime>

#include "browser/ExplorerTab.h"
#include "browser/MediaBrowserWnd.h"
#include "editors/SlideShow.h"
#include "editors/SlideShowMix.h"
#include "engine/recorddlg/RecordDlg.h"
#include "export/EncoderMgr.h"
#include "foundation/StrArray.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/files/MixingWnd.h"
#include "platform/window/WinMessages.h"
#include "shell/CloseGuards.h"
#include "shell/appstart/MainApp.h"
#include "shell/appstart/MainFrame.h"
#include "shell/appstart/SnipdeckTabs.h"

namespace velmor {
namespace {

// Null stands for two cases, no application object yet and an object without a frame, so callers
// need one test.
CMainFrame* Frame()
{
    CMainApp* app = App_Get();
    return app ? app->GetFrame() : nullptr;
}

// Send To Mix of the slide-show editors reaches the Mixing Window through this.
class CAppSlideShowMixTarget final : public CSlideShowMixTarget {
public:
    bool IsMixActive() override { return App_IsMixActive(); }
    bool NewMix() override { return App_NewMix() != 0; }
    // The reference that App_GetActiveMix adds passes on to the caller, who has to release it.
    CSpecTimeline* GetActiveMix() override { return App_GetActiveMix(); }
    void GetOpenMixes(std::vector<CSpecTimeline*>& list) override { App_SendSlideShowToMix(list); }
    CStr GetMixTitle(const CSpecTimeline* mix) override
    {
        CMixingWnd* mixing = App_GetMixingWnd();
        return mixing ? mixing->GetMixTitle(mix) : CStr();
    }
    bool ActivateMix(const CSpecTimeline* mix) override { return App_ActivateMix(mix); }
};
// Static, because SlideShowMix_Connect is given its address and not a copy.
CAppSlideShowMixTarget g_slideShowMixTarget;

}  // namespace

WindowId App_GetMainWnd()
{
    // The posted-message window is asked first because it is registered before the application
    // object is made, so early message boxes have an owner too.
    const WindowId window = Post_GetMainWindow();
    if (window) return window;
    CMainApp* app = App_Get();
    return app ? app->GetWindowId() : WindowId(0);
}
CMainApp* App_GetApp() { return App_Get(); }

CMixingWnd* App_GetMixingWnd()
{
    CMainFrame* frame = Frame();
    return frame ? frame->GetMixingWnd() : nullptr;
}

CSnipdeckTabs* App_GetSnipdeckTabs()
{
    CMainFrame* frame = Frame();
    return frame ? frame->GetSnipdeckTabs() : nullptr;
}

CMediaBrowserWnd* App_GetMediaBrowser()
{
    CMainFrame* frame = Frame();
    return frame ? frame->GetMediaBrowser() : nullptr;
}

CVideoOutPane* App_GetVideoOutPane()
{
    CMainFrame* frame = Frame();
    return frame ? frame->GetVideoOutPane() : nullptr;
}

CSpecTimeline* App_GetActiveMix()
{
    CMixingWnd* mixing = App_GetMixingWnd();
    return mixing ? mixing->GetActiveMix() : nullptr;
}

bool App_IsMixActive()
{
    CMixingWnd* mixing = App_GetMixingWnd();
    return mixing && mixing->IsMixActive();
}

CWebAlerts* App_GetWebAlerts()
{
    CMixingWnd* mixing = App_GetMixingWnd();
    return mixing ? &mixing->GetWebAlerts() : nullptr;
}

int64_t App_Now() { return int64_t(std::time(nullptr)); }

int32_t App_OpenWebPage(const CStr& address)
{
    CMixingWnd* mixing = App_GetMixingWnd();
    return mixing ? mixing->OpenWebPage(address) : 0;
}

int32_t App_NewMix()
{
    CMixingWnd* mixing = App_GetMixingWnd();
    return mixing ? mixing->NewMix(true) : 0;
}

bool App_ActivateMix(const CSpecTimeline* mix)
{
    CMixingWnd* mixing = App_GetMixingWnd();
    return mixing && mixing->ActivateMix(mix);
}

void App_SendSlideShowToMix(std::vector<CSpecTimeline*>& mixes)
{
    // Emptied before the lookup, so that without a Mixing Window the caller gets no old pointers
    // back.
    mixes.clear();
    if (CMixingWnd* mixing = App_GetMixingWnd()) mixing->GetOpenMixes(mixes);
}

int32_t App_AddRecentFile(const CStr& path)
{
    CMediaBrowserWnd* browser = App_GetMediaBrowser();
    return browser ? browser->AddRecentFile(path) : 0;
}

int32_t App_ShowInMediaBrowser(const CStr& path)
{
    CMediaBrowserWnd* browser = App_GetMediaBrowser();
    if (!browser) return 0;
    // The first tab is selected and shown before the path is passed on, so the page is already in
    // front when the explorer moves to the file.
    browser->GetTabs().Select(0, false);
    browser->GetTabs().ShowSelectedPage();
    CExplorerTab* explorer = browser->GetExplorer();
    return explorer ? explorer->ShowPath(path) : 0;
}

int32_t App_OpenInSnipdeck(const CStr& path)
{
    // A failed load returns here, before the recent-file list is touched.
    if (!Snipdeck_OpenMedia(App_GetSnipdeckTabs(), path)) return 0;
    App_AddRecentFile(path);
    return 1;
}

void App_ShowVideoOutput()
{
    if (CMainFrame* frame = Frame()) frame->ShowVideoOutput();
}

int32_t App_RequestClose(int32_t confirm)
{
    // Set before the message is posted, because the close is handled later and has to find the
    // choice in place. The 1 returned means that the close was requested, not that it happened.
    App_SetConfirmOnClose(confirm != 0);
    Post_Message(App_GetMainWnd(), kMsgClose, 0, 0);
    return 1;
}

int App_GetMediaInUseText(CStr& text, const CStr& path)
{
    // The first hit ends the search, so a file used both in a mix and in the Snipdeck is reported
    // for the mix.
    if (App_Get()) {
        CStr title;
        if (CMixingWnd* mixing = App_GetMixingWnd(); mixing && mixing->FindMixUsingFile(path, title)) {
            text = CStr(u"in use in the palette mix: ") + title;
            return 1;
        }
        if (CSnipdeckTabs* tabs = App_GetSnipdeckTabs(); tabs && tabs->UsesMediaFile(path)) {
            text = CStr(u"open in the Snipdeck");
            return 1;
        }
        if (CMediaBrowserWnd* browser = App_GetMediaBrowser(); browser && browser->IsPreviewPlaying(path)) {
            text = CStr(u"playing in the Media Browser");
            return 1;
        }
    }
    // Asked outside the test above: slide shows are searched even when there is no application
    // object.
    if (SlideShow_UsesMediaFile(path)) {
        text = CStr(u"in use in a slide show");
        return 1;
    }
    return 0;
}

void App_GetRenderSourceName(CStr& name, const CSpecTimeline* timeline)
{
    name = CStr();
    if (CMixingWnd* mixing = App_GetMixingWnd()) name = mixing->GetMixTitle(timeline);
    // An empty title counts as not found, which is what sends the search on to the clip-editor
    // tabs.
    if (!name.IsEmpty()) return;
    if (CSnipdeckTabs* tabs = App_GetSnipdeckTabs()) name = tabs->GetDocName(timeline);
}

void App_CollectOpenMediaPaths(CStrArray& list)
{
    list.RemoveAll();
    if (CMixingWnd* mixing = App_GetMixingWnd()) mixing->CollectMediaPaths(list);
    if (CSnipdeckTabs* tabs = App_GetSnipdeckTabs()) tabs->CollectMediaPaths(list);
    SlideShow_CollectMediaFiles(list);
}

void App_ConnectFacade()
{
    EncoderMgr_SetMediaInUseHook(App_GetMediaInUseText);
    RecordDlg_SetMediaInUseHook(App_GetMediaInUseText);
    SlideShowMix_Connect(&g_slideShowMixTarget);
}

}  // namespace velmor
