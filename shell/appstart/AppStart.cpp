/*
 * Takes the program from App_Main to its exit. AppStart opens the window system and claims the
 * single instance; only the owner goes on to RunApplication, which makes the main window, connects
 * the hooks, runs the module chain over kRows, creates CMainApp and enters the message loop.
 * AppShutdown then takes down dialogs, application object and modules, in that order. The globals
 * g_app, g_logViewer and g_resources carry state between these steps on the UI thread, while raise
 * and end requests arrive on other threads and just set a flag or post a message.
 */
#include "shell/appstart/AppStart.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <thread>

#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SapStore.h"
#include "browser/BrowserAppHooks.h"
#include "browser/drivemon/DriveMon.h"
#include "browser/propdlg/MediaPropDlg.h"
#include "editors/SlideShowPresets.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "effects/DXTransform.h"
#include "effects/VideoFX.h"
#include "effects/VideoTrans.h"
#include "effects/dialogs/EffectDialogs.h"
#include "engine/AudioIO.h"
#include "engine/CaptureDevice.h"
#include "engine/DXGraphics.h"
#include "engine/renderdlg/RenderDlg.h"
#include "engine/RenderJobChain.h"
#include "engine/Timeline.h"
#include "engine/TimelineHooks.h"
#include "engine/display/Display.h"
#include "foundation/CommonDialogs.h"
#include "foundation/FileSys.h"
#include "foundation/Framework.h"
#include "foundation/Log.h"
#include "foundation/ShellFileOps.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/ExifReader.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/files/SpecPasteFilesDlg.h"
#include "platform/dialogs/qt/QtDialogHost.h"
#include "platform/folders/Folders.h"
#include "platform/input/keyquery/KeyboardQuery.h"
#include "platform/instance/EndSignals.h"
#include "platform/instance/InstanceChannel.h"
#include "platform/instance/InstanceLock.h"
#include "platform/post/EndRequest.h"
#include "platform/resources/ResModule.h"
#include "platform/window/devices/DeviceNotices.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinStyle.h"
#include "platform/window/Window.h"
#include "shell/appopts/AppOpts.h"
#include "shell/SpecUiPoster.h"
#include "shell/CloseGuards.h"
#include "shell/DdeServer.h"
#include "shell/skin/GuiMgr.h"
#include "shell/GuiMgrColour.h"
#include "shell/LogDlg.h"
#include "shell/appstart/MainApp.h"
#include "shell/appstart/MainFrame.h"
#include "mixdoc/files/MixingWnd.h"
#include "web/YouTubeDlg.h"
#include "shell/MainWndProc.h"
#include "shell/appstart/AppFacade.h"
#include "shell/appstart/CacheHostLink.h"
#include "shell/appstart/TracksPanel.h"
#include "shell/MissingFilesDlg.h"
#include "shell/MissingItemsDlg.h"
#include "shell/ProgressDlg.h"
#include "shell/PromptPane.h"
#include "shell/PropPageDlg.h"
#include "shell/Prompts.h"
#include "shell/settings/Registry.h"
#include "shell/skin/SkinGraphics.h"
#include "shell/EffectShapes.h"
#include "shell/appstart/SplashWnd.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndCore.h"
#include "timeline/OvlCache.h"
#include "timeline/TimelineMenuHooks.h"
#include "timeline/TimelineWnd.h"
#include "web/update/AppUpdate.h"
#include "web/CYouTubeDownloadConfigFiles.h"
#include "web/alerts/WebAlerts.h"
#include "web/WebSettings.h"
#include "web/YouTube.h"

namespace velmor {
namespace {

constexpr const char* kProductName = "VelmorPC";
// Both ends of an open request use this name: the CDdeServer is made with it and a second start
// sends its commands under it, so the two must stay equal.
constexpr const char16_t* kApplication = u"VelmorPC";
constexpr int kRaiseAnswerMs = 5000;
constexpr int32_t kMainWidth = 1024;
constexpr int32_t kMainHeight = 768;

bool g_testMode = false;
// Loaded by RunApplication and freed by EndFramework. Strings, the dialog parser and GIDX are
// handed this same module through the framework, so it has to outlive the module chain.
ResModule* g_resources = nullptr;
// The owner of the application object; App_Set only gets the raw pointer and must be reset before
// this is.
std::unique_ptr<CMainApp> g_app;
// The log viewer of a run with "showlog": from the module chain to the end.
std::unique_ptr<CLogDlg> g_logViewer;

// ---- the module rows ----

bool InitSysInfo(const StartParams&) { return SysInfo_Init(); }
bool InitSysTimer(const StartParams&) { return SysTimer_Init(); }
bool InitPeriodicMaint(const StartParams&) { return PeriodicMaint_Init(); }
bool InitLog(const StartParams& p)
{
    return Log_Init(p.logOn, p.logLevel, u"Corvelund", u"VelmorPC", kLegalNotice, p.testMode);
}
void KillLog() { Log_Kill(); }
bool InitStrings(const StartParams&)
{
    CStr::SetResourceModule(Framework_GetResModule());
    return true;
}
bool InitRegistry(const StartParams&) { return Registry_Init() != 0; }
bool InitAppOpts(const StartParams&) { return AppOpts_Init(); }
void KillAppOpts() { AppOpts_Kill(); }
bool InitDlgResParser(const StartParams&) { return DlgResParser_Init(Framework_GetResModule()) != 0; }
void KillDlgResParser() { DlgResParser_Kill(); }
bool InitFileTypes(const StartParams&) { return FileTypes_Init() != 0; }
bool InitMemMgr(const StartParams&) { return MemMgr_Init(); }
void KillMemMgr() { MemMgr_Kill(); }
bool InitClipboard(const StartParams&) { return Clipboard_Init() != 0; }
bool InitDlgMgr(const StartParams&) { return DlgMgr_Init(kProductName); }
bool InitGidx(const StartParams&) { return GIDX_Init(Framework_GetResModule()) != 0; }
void KillGidx() { GIDX_Kill(); }
bool InitVideoTrans(const StartParams&) { return ParseVideoTrans(); }
bool InitSap(const StartParams&)
{
    // The second folder lies in the user's configuration folder, while the first comes from the
    // program options, so this row can only run after AppOpts_Init.
    const CStr vmc(
        (Folder_Get(FolderKind::Config) + "/" + kMakerFolder + "/" + kProductFolder + "/Vmc").c_str());
    return Sap_Init(AppOpts_GetSapFolder(), vmc);
}
bool InitFileSig(const StartParams&) { return FileSig_Init(AppOpts_GetSignatureFolder()); }
bool InitMediaInfoCache(const StartParams&) { return MediaInfoCache_Init(); }
// The live cache folder holds the media caches; text caches stay in the default one.
bool InitReader(const StartParams&)
{
    return Reader_Init(AppOpts_GetCacheFolder(), AppOpts_GetDefaultCacheFolder());
}
bool InitPrompts(const StartParams&) { return Prompts_Init(); }
bool InitAudioIO(const StartParams&) { return AudioIO_Init() != 0; }

// The wait window of the upload configuration's download, owned by the main window.
std::unique_ptr<CProgressDlg> g_youTubeWait;
// One wait window is held at a time: showing another destroys the one before, and its handle must
// not be used after that. The handle returned is the raw pointer, with ownership staying here.
void* ShowYouTubeWait(const CStr& text, const CStr& title)
{
    // With a Cancel: the wait can last as long as the server takes to answer.
    g_youTubeWait = std::make_unique<CProgressDlg>(Post_GetMainWindow(), text, false, true, false);
    g_youTubeWait->SetTitle(title);
    g_youTubeWait->SetText(text);
    return g_youTubeWait.get();
}
// The handle is ignored, since the single window held above is the one to close. Closing twice
// does no harm.
void CloseYouTubeWait(void*) { g_youTubeWait.reset(); }
// The handle must come from ShowYouTubeWait and its window must still be open, as it is used
// without a test.
bool YouTubeWaitCancelled(void* window) { return static_cast<CProgressDlg*>(window)->IsCancelled(); }
bool InitYouTube(const StartParams& params)
{
    // Test mode and the wait window hooks go in before YouTube_Init, so that a download started by
    // the init already has its window and its Cancel.
    YouTube_SetTestMode(params.testMode);
    YouTube_SetWaitDialogHooks(&ShowYouTubeWait, &CloseYouTubeWait, &YouTubeWaitCancelled);
    return YouTube_Init() != 0;
}
void KillYouTube() { YouTube_Kill(); }
bool InitDisplay(const StartParams&) { return Display_Init(); }
// Waits until no thread reads the list.
void KillDisplay() { CCritLock lock(DisplayLock()); }
bool InitAppUpdate(const StartParams&) { return AppUpdate_Init(UpdateBundle_BuiltInKeys()) != 0; }
void KillAppUpdate() { AppUpdate_Kill(); }

// The timeline's overlay caches; the kill also runs after a failed init, for the caches
// that were made.
bool InitGrobs(const StartParams&) { return CXOvlCache_Init() && OvlBkdCache_Init() && OvlCache_Init(); }
// The chain of && in InitGrobs stops at the first failure, so these calls can also meet caches
// that were never initialised.
void KillGrobs()
{
    CXOvlCache_Term();
    OvlBkdCache_Term();
    OvlCache_Term();
}

// The table is walked from top to bottom at the start and searched by number at the stop. Rows 1
// to 4 have no log text because the log itself starts with row 4; they carry a failure text
// instead, while later rows fail without a box from the chain. Rows 12 and 22 have no init and
// only write their lines. Row 7 must stay ahead of rows 24, 27 and 29, whose inits read folders
// that AppOpts_Init sets. A new row also needs kModuleRowCount and the kill order extended.
const ModuleRow kRows[] = {
    {1, nullptr, nullptr, InitSysInfo, nullptr,
     u"Failed to initialise the SysInfo module.\nMust terminate the application."},
    {2, nullptr, nullptr, InitSysTimer, SysTimer_Kill,
     u"Failed to initialise the SysTimer module.\nMust terminate the application."},
    {3, nullptr, nullptr, InitPeriodicMaint, PeriodicMaint_Kill,
     u"Failed to initialise the Periodic Maintenance module.\nMust terminate the application."},
    {4, nullptr, nullptr, InitLog, KillLog,
     u"Failed to initialise the Message Log module.\nMust terminate the application."},
    {5, u"Initialising String Module", nullptr, InitStrings, nullptr, nullptr},
    {6, u"Initialising Registry", nullptr, InitRegistry, nullptr, nullptr},
    {7, u"Initialising AppOpts", nullptr, InitAppOpts, KillAppOpts, nullptr},
    {8, u"Initialising DlgResParser", nullptr, InitDlgResParser, KillDlgResParser, nullptr},
    {9, u"Initialising Display Manager", nullptr, InitDisplay, KillDisplay, nullptr},
    {10, u"Initialising Drive Monitor", nullptr, [](const StartParams&) { return DriveMon_Init() != 0; },
     [] { DriveMon_Term(); }, nullptr},
    {11, u"Initialising FileTypes", nullptr, InitFileTypes, FileTypes_Clear, nullptr},
    {12, u"Initialising IPPUtil", nullptr, nullptr, nullptr, nullptr},
    {13, u"Initialising MemMgrMedia", nullptr, InitMemMgr, KillMemMgr, nullptr},
    {14, u"Initialising Prompts", nullptr, InitPrompts, nullptr, nullptr},
    {15, u"Initialising Clipboard", nullptr, InitClipboard, nullptr, nullptr},
    {16, u"Initialising DirectX Graphics", nullptr, [](const StartParams&) { return DXGraphics_Init(); },
     [] { DXGraphics_Term(); }, nullptr},
    {17, u"Initialising DlgMgr", nullptr, InitDlgMgr, DlgMgr_Kill, nullptr},
    {18, u"Initialising GIDX", nullptr, InitGidx, KillGidx, nullptr},
    {19, u"Initialising Maintenance", u"Initialising Maintenance Module...", InitMaintenance, KillMaintenance, nullptr},
    {20, u"Initialising YouTube", u"Initialising YouTube Module...", InitYouTube, KillYouTube, nullptr},
    {21, u"Initialising Audio Effects", u"Initialising Audio Effects...", [](const StartParams&) { return AudioFX_Init(); }, [] { AudioFX_SetCatalogueSize(0); }, nullptr},
    {22, u"Initialising Video Effects", u"Initialising Video Effects...", nullptr, nullptr, nullptr},
    {23, u"Initialising Video Transitions", u"Initialising Video Transitions...", InitVideoTrans, nullptr, nullptr},
    {24, u"Initialising SAP", u"Initialising SAP...", InitSap, Sap_Kill, nullptr},
    {25, u"Initialising Grobs", u"Initialising Grobs...", InitGrobs, KillGrobs, nullptr},
    {26, u"Initialising Slide Show Presets", u"Initialising Slide Show Presets...",
     [](const StartParams&) { SlideShowPresets_Init(); return true; }, [] { SlideShowPresets_Term(); }, nullptr},
    {27, u"Initialising FileSig Database", u"Initialising FileSig...", InitFileSig, FileSig_Kill, nullptr},
    {28, u"Initialising Media Info Cache", u"Initialising Media Info Cache...", InitMediaInfoCache,
     MediaInfoCache_Kill, nullptr},
    {29, u"Initialising Reader", u"Initialising Reader...", InitReader, Reader_Kill, nullptr},
    {30, u"Initialising Audio IO", u"Initialising Audio IO...", InitAudioIO, AudioIO_Term, nullptr},
    {31, u"Initialising App Update Module", u"Initialising App Update Module...", InitAppUpdate, KillAppUpdate,
     nullptr},
};

// ---- the main window ----

CMainWndProc g_mainProc;

void OnRaiseRequest(void*)
{
    // The channel's thread: the UI thread does the raising.
    Post_Message(Post_GetMainWindow(), kMsgInstanceRaise, 0, 0);
}

// The watching thread: a request to end (logout, Ctrl+C) ends every modal loop as
// Cancel and closes the main window like the user would, so that the modules stop in
// order and their records are saved. Before the main loop runs, the start-up sees it.
void OnEndSignal()
{
    // The flag is raised before the message is posted. During the start no loop may be there to
    // handle the close, and then the flag alone counts: the module chain tests it before each row,
    // the splash wait tests it in each step, and RunApplication tests it before entering the loop.
    Post_RequestEnd();
    Post_Message(Post_GetMainWindow(), kMsgClose, 0, 0);
}

// Needs the window class registered under kProductName first. The style has no visible bit, so the
// window stays hidden through the checks and the module chain until RunApplication shows it. The
// caller tests the result for 0.
WindowId CreateMainWindow()
{
    WinCreateParams params;
    params.className = kProductName;
    params.caption = kProductName;
    params.style = kWsCaption | kWsSysMenu | kWsThickFrame | kWsMinimizeBox | kWsMaximizeBox;
    params.windowRect = WinRect{0, 0, kMainWidth, kMainHeight};
    return Win_CreateEx(&g_mainProc, params);
}

void Warn(const char* text) { AppMessageBox(Post_GetMainWindow(), CStr(text), kMbIconWarning); }

ChainServices ProgramChainServices()
{
    ChainServices services;
    services.makeSplash = [] { return std::unique_ptr<ChainSplash>(std::make_unique<CSplashWnd>()); };
    // Ends at the time limit or as soon as the program is asked to end. With steps of 20 ms, a
    // wait of 1800 ms takes at most about 90 rounds. The steady clock keeps the wait right when
    // the system time is changed.
    services.waitMs = [](uint32_t ms, ChainSplash* splash) {
        // Sleeps in short steps so that the splash keeps painting.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !Post_EndRequested()) {
            // A null splash gives a null cast, and the wait then just sleeps.
            if (auto* window = dynamic_cast<CSplashWnd*>(splash)) window->PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    services.openLogViewer = [] { g_logViewer = std::make_unique<CLogDlg>(); };
    services.endRequested = &Post_EndRequested;
    return services;
}

// The close asks about running uploads, renders and update downloads.
void ConnectCloseGuards()
{
    App_SetCloseGuard(CloseGuard::Uploads, [] { return YouTube_CanClose() != 0; });
    App_SetCloseGuard(CloseGuard::Renders, [] { return RenderDlg_ConfirmAbortAll() != 0; });
    App_SetCloseGuard(CloseGuard::UpdateDownload, [] { return AppUpdate_CanClose() != 0; });
}


// Runs on each way out of RunApplication once the framework set-up was tried, after AppShutdown
// where that is called. The resource module goes last because the framework was initialised with
// it; the null test covers a module that failed to load.
void EndFramework()
{
    GuiMgr_FreeDividerCache();
    Framework_Term();
    if (g_resources) {
        Res_FreeModule(g_resources);
        g_resources = nullptr;
    }
}

// Steps after the instance lock: window, resources, checks, chain, loop.
void RunApplication(const StartParams& params)
{
    // Nothing has been set up at this point, so a failure returns without any clean-up.
    if (!WinClass_Register(kProductName, kCsHRedraw | kCsVRedraw | kCsDblClks)) return;
    const WindowId main = CreateMainWindow();
    // Registered before the checks below, because the warning boxes take this window as their
    // owner and an end signal posts its close to it.
    Post_SetMainWindow(main);

    const std::string programFolder = Folder_Get(FolderKind::Program);
    // Loaded before Framework_Init, which takes the module as an argument. A null result is passed
    // on as it is and reported below.
    g_resources = Res_LoadModule(programFolder + "/libWendra.so");
    const int framework = Framework_Init(g_resources, main);
    if (framework) GuiMgr_Init();
    // Three states: null means that the start goes on, a text is shown as it stands, and the empty
    // text says that the message is in companions. The checks run in order and stop at the first
    // failure, so the user sees one box at most.
    const char* failure = nullptr;
    CStr companions;
    if (!framework) failure = "Failed to initialise the base library.";
    else if (!g_resources) failure = "Failed to load Wendra.dll.";
    else if (!main) failure = "Failed to create app window.";
    else if (!(companions = App_CheckCompanions(programFolder)).IsEmpty()) failure = "";
    else if (GetDirectXVersion() < 0x900)
        failure = "This application was designed to operate with DirectX version 9.0 or later.\r\n"
                  "It seems that a earlier version of DirectX is presently installed on your computer.\r\n"
                  "The latest version of DirectX may be downloaded from the Microsoft website.";
    if (failure) {
        if (*failure) Warn(failure);
        else AppMessageBox(main, companions, kMbIconWarning);
        EndFramework();
        return;
    }

    // Document events sent on worker, audio and video threads reach the UI listeners on
    // this thread; registered until the windows and modules are gone.
    CAppSpecPoster specPoster;
    // Declared after specPoster and therefore destroyed before it, so the listeners never keep a
    // pointer to a poster that is gone. The destructor also covers the early return and an
    // exception. When the poster is not open, null is registered.
    struct PosterRegistration {
        explicit PosterRegistration(CAppSpecPoster* poster) { SpecListener_SetUiPoster(poster); }
        ~PosterRegistration() { SpecListener_SetUiPoster(nullptr); }
    } posterRegistration(specPoster.IsOpen() ? &specPoster : nullptr);

    // Covers everything from the hooks to the end of the message loop, so an exception from a
    // module start or a message handler ends in the same box and the same shutdown.
    try {
        // What the lower subsystems wait for from above, before any module starts.
        PromptPane_ConnectGrobs();
        PropPageDlg_ConnectAudioEffects();
        App_ConnectCapturePages();
        GIDX_ConnectEffectShapes();
        GuiMgr_ConnectColourPicker();
        ProgressDlg_ConnectMergeProgress();
        PasteDialogs_ConnectDialogs();
        App_ConnectMissingFiles();
        // Export and the snapshot open the render dialog through the timeline.
        Timeline_SetRenderDialogHook(&RenderDlg_ShowForMix);
        ConnectCloseGuards();
        App_ConnectAppUpdate();
        App_ConnectFacade();
        App_ConnectBrowser();
        MixPalette_Connect();
        Timeline_SetShowInBrowserHook(&App_ShowInMediaBrowser);
        DXTransform_RegisterBuiltIn();
        Effects_InstallCatalogue();
        EffectDialogs_Connect();
        Exif_InstallPictureHook();
        TimelineWnd_SetMissingEffectsHook(
            [](WindowId owner, const CStr& title, const CStr& text, const CStrArray& names) {
                CLogDlg::ShowMissingItems(owner, title, text, names);
            });
        // Started before the module chain and stopped after it, at the end of AppShutdown.
        RenderJobChain_Init();
        YouTube_ConnectTimelineHooks();
        // The Mixing Window is looked up when the hook is called, because neither the application
        // object nor the frame exists yet when it is set. A call that comes too early does
        // nothing.
        YouTube_SetOpenWebPageHook([](const CStr& url) {
            CMainApp* app = App_Get();
            CMainFrame* frame = app ? app->GetFrame() : nullptr;
            CMixingWnd* mixing = frame ? frame->GetMixingWnd() : nullptr;
            if (mixing) mixing->OpenWebPage(url);
        });
        // F8 held since before the program had a window: the registry row asks about it.
        KeyState_QueryKeyboard();

        // On 0 some rows may already be running; AppShutdown stops them by their flags. g_app is
        // still null then, which AppShutdown allows for.
        if (!InitAppModules(App_ModuleTable(), params, ProgramChainServices())) {
            AppShutdown();
            EndFramework();
            return;
        }

        g_app = std::make_unique<CMainApp>(main);
        // Set before the main frame is created, so that code running during the creation can
        // already reach the application object through the facade.
        App_Set(g_app.get());
        // The test of g_app keeps messages that arrive without an application object away from it;
        // the hook then answers false.
        MainWnd_SetAppHook([](uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return g_app && g_app->OnMessage(message, wParam, lParam);
        });
        g_app->CreateMainFrame();
        // Started once the frame exists, and the first thing AppShutdown stops.
        DeviceNotices_Start();

        if (DrawIcon* big = GIDX_LoadIcon(1, CPointV(32, 32)))
            Win_SendMessage(main, kMsgSetIcon, kIconBig, reinterpret_cast<intptr_t>(big));
        if (DrawIcon* small = GIDX_LoadIcon(1, CPointV(16, 16)))
            Win_SendMessage(main, kMsgSetIcon, kIconSmall, reinterpret_cast<intptr_t>(small));
        // A fresh set of settings or a first launch opens maximised; otherwise the window is shown
        // without that.
        if (Registry_IsDefaultState() || Registry_IsFirstLaunchOfVersion(1, 1)) Win_ShowMaximized(main);
        else Win_Show(main, true);
        if (params.logOn || params.testMode) Win_SetCaption(main, CommandLine_Title(params).c_str());
        MainWnd_BringToFront();
        // Open requests that came during the start wait until now.
        if (CDdeServer* dde = DdeServer_Get()) dde->Dispatch(kMsgDdeExecute);
        App_OpenQueuedFiles();
        App_SetLoopRunning(true);
        // An end request that came during the start skips the loop, and control falls straight
        // through to the shutdown below.
        if (!Post_EndRequested()) MsgLoop_Run(nullptr);
    } catch (...) {
        // A traced process gets the exception passed on, which skips both the box and the shutdown
        // below.
        if (Process_IsTraced()) throw;
        AppMessageBox(main, CStr(u"Velmor has experienced an unexpected error. \r\n\r\nThe application must now close."),
                      kMbIconError);
    }
    // The normal end and a caught exception meet here, so after an error too the modules are
    // stopped in order and can store their records.
    App_SetLoopRunning(false);
    AppShutdown();
    EndFramework();
}

}  // namespace

std::span<const ModuleRow> App_ModuleTable() { return kRows; }

// The update hand-over closes the mixes, uploads and renders and then the program.
void App_ConnectAppUpdate()
{
    AppUpdateHooks hooks;
    hooks.webAlerts = &App_GetWebAlerts;
    // Without a Mixing Window there are no mixes to close, which counts as success.
    hooks.closeAllMixes = [] {
        CMixingWnd* mixing = App_GetMixingWnd();
        return !mixing || mixing->CloseAllMixes();
    };
    hooks.endUploads = [] { return YouTube_CanClose() != 0; };
    hooks.endRenders = [] { return RenderDlg_ConfirmAbortAll() != 0; };
    // Passes 0 so that the close guards do not ask again: uploads and renders have their own hooks
    // above.
    hooks.requestClose = [] { App_RequestClose(0); };
    hooks.now = &App_Now;
    AppUpdate_SetHooks(hooks);
}

// The media browser's lists reach the explorer, the documents and the clip editor.
void App_ConnectBrowser()
{
    BrowserAppHooks hooks;
    hooks.showInMediaBrowser = &App_ShowInMediaBrowser;
    hooks.getMediaInUseText = &App_GetMediaInUseText;
    hooks.addRecentFile = &App_AddRecentFile;
    hooks.openInSnipdeck = &App_OpenInSnipdeck;
    Browser_SetAppHooks(hooks);
}

void App_ConnectMissingFiles()
{
    Timeline_SetMissingFilesHook([](CTimeline* mix, const CStr& fileName, int32_t* listed) {
        return MissingFilesDlg_Run(mix, fileName, listed);
    });
}

void App_ConnectCapturePages()
{
    CaptureDevice_SetPageHook([](std::shared_ptr<IPropPageProvider> pages, const std::string& title, WindowId owner) {
        return CPropPageDlg::RunModal(std::move(pages), title, owner,
                                      u"This device does not appear to have a parameter set");
    });
}

bool App_IsTestMode() { return g_testMode; }

// Each path is copied out of a temporary that ends with its round, so the result stands on its
// own. Order and duplicates are kept, and no paths give an empty list. AppStart uses it both for
// the claim and for its own queue.
std::vector<std::u16string> App_OpenPaths(const StartParams& params)
{
    std::vector<std::u16string> paths;
    for (const std::string& path : params.openPaths) {
        const CStr wide(path.c_str());
        paths.emplace_back(wide.GetString(), size_t(wide.GetLength()));
    }
    return paths;
}

InstanceClaim App_ClaimInstance(const std::string& folder, CInstanceLock& lock, CInstanceServer& server,
                                COpenRequestHandler* openHandler, const std::vector<std::u16string>& paths)
{
    // The lock file decides who owns the program, and the socket is only the way to reach the
    // owner. A start that does not get the lock first hands over its documents, then asks the
    // owner to come to the front. An answer gives Raised; no answer is taken to mean that another
    // user holds the lock, and a box says so.
    const std::string socket = Instance_SocketPath();
    if (lock.Take(folder + "/Velmor.bin") == InstanceLockResult::Taken) {
        // Only the holder of the lock may replace a socket an earlier run left behind.
        server.Start(socket, OnRaiseRequest, nullptr, openHandler);
        return InstanceClaim::Owner;
    }
    if (!paths.empty()) {
        // A path with a '"' cannot be carried by the command: rather none than a wrong one.
        std::vector<std::u16string> commands;
        std::u16string command;
        // A path that cannot be put into a command is left out alone; the others are still sent,
        // in their order.
        for (const std::u16string& path : paths)
            if (CDdeServer::MakeOpenCommand(path, command)) commands.push_back(command);
        Instance_SendCommands(socket, kApplication, u"system", commands, kRaiseAnswerMs);
    }
    if (Instance_AskRaise(socket, kRaiseAnswerMs)) return InstanceClaim::Raised;
    Warn("It appears that another user is currently logged on to this machine and using Velmor. Velmor does not "
         "support multiple concurrent uses on the same machine.");
    return InstanceClaim::AnotherUser;
}

CStr App_CheckCompanions(const std::string& programFolder)
{
    static const struct {
        const char* file;
        const char16_t* message;
    } kCompanions[] = {
        {"libQirn.so", u"Failed to load Qirn.dll."},
        {"Drovik", u"Failed to load Drovik.exe."},
        {"FileChck.Dll", u"Failed to load FileChck.dll."},
    };
    // A file counts as present from 10 bytes up, so an empty one left by a broken installation
    // fails as well. The first failure decides the message; an empty result means that all three
    // were found.
    for (const auto& companion : kCompanions)
        if (!File_ExistsMinSize(CStr((programFolder + "/" + companion.file).c_str()), 10))
            return CStr(companion.message);
    return CStr();
}

void AppStart(const StartParams& params)
{
    g_testMode = params.testMode;
    // The server is passed as a function, so it is read from the web settings when the alerts need
    // it and not here, before any module has started.
    WebAlerts_SetSource({[] { return WebSettings_Get().configServer; }, params.testMode});
    // The widget application comes first: a drawing-only one cannot host windows.
    if (!WinSys_Start()) {
        std::fprintf(stderr, "VelmorPC: the window system could not be started.\n");
        return;
    }
    Dialogs_UseQt();
    // From here a signal answers any box, the instance claim's too.
    EndSignals_Watch(OnEndSignal);

    // The order of these locals matters when they are destroyed: the server goes before the DDE
    // server it passes open requests to, and the lock goes last, so it is held for the whole run.
    CInstanceLock lock;
    CDdeServer dde(CStr(kApplication), 0);
    DdeServer_Set(&dde);
    CInstanceServer server;
    const std::string shared = Folder_Get(FolderKind::Cache) + "/" + kMakerFolder + "/" + kProductFolder;
    // The lock file lies in this folder, so without it no claim can be made and the start ends
    // after the box.
    if (!CreateFolderPath(CStr(shared.c_str()))) {
        AppMessageBox(0, CStr(u"Cannot create app data path"), kMbIconError);
    } else if (App_ClaimInstance(shared, lock, server, &dde, App_OpenPaths(params)) == InstanceClaim::Owner) {
        // This start's own documents open with the others once the Mixing Window exists.
        for (const std::u16string& path : App_OpenPaths(params)) dde.QueuePath(path);
        RunApplication(params);
    }
    // The sources of outside requests stop first: after this no signal posts a close, and once the
    // instance server has stopped no open request reaches dde. Only then are the pointers to dde
    // and the main window cleared and the window system closed. The sequence also runs when the
    // claim failed or the folder could not be made.
    EndSignals_Stop();
    server.Stop();
    DdeServer_Set(nullptr);
    Post_SetMainWindow(0);
    WinSys_Stop();
    EndSignals_Unblock();
}

void AppShutdown()
{
    DeviceNotices_Stop();
    // Must come while the frame and its windows still exist. There is no application object when
    // the module chain failed.
    if (g_app) g_app->SaveLayout();
    // The dialogs close first: the log viewer stores its placement while the registry works.
    DlgMgr_Kill();
    g_logViewer.reset();
    MissingItemsDlg_FreeAll();
    MediaPropDlg_FreeClosed();
    // Effect settings dialogs ended above are only queued: deleted while windows exist.
    EffectDialogs_Disconnect();
    // The hook and the global pointer are cleared before the object is destroyed, so messages and
    // facade calls made during its destruction find no application object.
    MainWnd_SetAppHook(nullptr);
    App_Set(nullptr);
    g_app.reset();
    // Comes after the windows are gone, as these may use the modules until their end. Rows that
    // were never reached are not flagged and are skipped.
    KillAppModules(App_ModuleTable(), AppModules_KillOrder());
    RenderJobChain_Kill();
}

int App_Main(int argc, char** argv)
{
    EndSignals_Block();  // before any thread: they all inherit it
    std::setlocale(LC_ALL, "");
    // Must follow the line above, which sets every category: in the other order a German locale
    // would write 1,5 where files expect 1.5.
    std::setlocale(LC_NUMERIC, "C");  // numbers in files and logs keep "."
    // Makes sure that the shutdown stops only modules which this run has started.
    AppModules_ClearFlags();
    std::vector<std::string> paths;
    // The split fills paths while the parser's argument is evaluated, so the list may be moved
    // into params only after this line.
    StartParams params = CommandLine_Parse(CommandLine_SplitPaths(argc, argv, paths));
    params.openPaths = std::move(paths);
    AppStart(params);
    // The exit code is 0 in every case, also when the start failed or another instance took over.
    return 0;
}

}  // namespace velmor
