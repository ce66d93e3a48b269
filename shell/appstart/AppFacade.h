// The application facade: the module functions through which the other subsystems reach
// the main window, the application object and the main frame's contents. Each tolerates
// a missing application object, frame or content: it then does nothing and answers null,
// 0 or false. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Str.h"
#include "platform/post/WindowPost.h"

namespace velmor {

class CMainApp;
class CMediaBrowserWnd;
class CMixingWnd;
class CPromptPane;
class CSnipdeckTabs;
class CSpecTimeline;
class CStrArray;
class CVideoOutPane;
class CWebAlerts;

WindowId App_GetMainWnd();
CMainApp* App_GetApp();
CMixingWnd* App_GetMixingWnd();
CSnipdeckTabs* App_GetSnipdeckTabs();
CMediaBrowserWnd* App_GetMediaBrowser();
CVideoOutPane* App_GetVideoOutPane();
// The active mix with a reference added, or null.
CSpecTimeline* App_GetActiveMix();
bool App_IsMixActive();
CWebAlerts* App_GetWebAlerts();
// The calendar time in seconds.
int64_t App_Now();

int32_t App_OpenWebPage(const CStr& address);
// The new mix's tab, or 0 without a Mixing Window.
int32_t App_NewMix();
bool App_ActivateMix(const CSpecTimeline* mix);
// Empties the list, then fills it with every open mix, each with a reference added.
void App_SendSlideShowToMix(std::vector<CSpecTimeline*>& mixes);
int32_t App_AddRecentFile(const CStr& path);
// The Explorer tab of the media browser goes to the path; its result, or 0.
int32_t App_ShowInMediaBrowser(const CStr& path);
// 1 when the file was loaded into a clip-editor tab (it is then a recent file), else 0.
int32_t App_OpenInSnipdeck(const CStr& path);
void App_ShowVideoOutput();
// Posts the close of the main window; with confirm 0 the close guards do not ask. 1.
int32_t App_RequestClose(int32_t confirm);
// Non-zero when the media file is in use, with the text saying where; otherwise 0 and
// the text as it was.
int App_GetMediaInUseText(CStr& text, const CStr& path);
// The tab title of the mix holding the timeline, else the caption of the clip-editor
// tab holding it; empty when neither does.
void App_GetRenderSourceName(CStr& name, const CSpecTimeline* timeline);
// Empties the list, then appends the media paths of the open mixes, the clip-editor
// documents and the slide shows, in that order; duplicates are kept.
void App_CollectOpenMediaPaths(CStrArray& list);

// Program start: connects the facade to the lower subsystems that ask it.
void App_ConnectFacade();

}  // namespace velmor
