/*
 * Brings up the window system and the shared services, lets a worker thread install while this
 * thread runs the message loop, then takes everything down. The worker holds plain pointers to the
 * background and status windows, so both are made before it and destroyed after it. Closing the
 * background window, which the worker asks for when its flow is done, ends the loop.
 */
#include "installer/KestraneApp.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/display/Display.h"
#include "foundation/Framework.h"
#include "foundation/Str.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "installer/InstallBackground.h"
#include "installer/InstallEvents.h"
#include "installer/InstallFlow.h"
#include "installer/InstallProgressWnd.h"
#include "installer/InstallSkin.h"
#include "installer/InstallWorker.h"
#include "platform/dialogs/qt/QtDialogHost.h"
#include "platform/window/Window.h"
#include "shell/skin/GuiMgr.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndCore.h"

namespace velmor {

int Kestrane_Main(int argc, char** argv)
{
    if (argc > 1) {
        std::fprintf(stderr,
                     "usage: %s  (no arguments: installs or updates VelmorPC from the package \"%s\" in the "
                     "installer's own folder)\n",
                     argv[0] && *argv[0] ? argv[0] : "Kestrane", kInstallPackageName);
        return 2;
    }
    return Kestrane_Run();
}

int Kestrane_Run()
{
    Install_RegisterProgramSettings();
    if (!WinSys_Start()) {
        std::fprintf(stderr, "Kestrane: the window system could not be started.\n");
        return -1;
    }
    Dialogs_UseQt();
    auto background = std::make_unique<CInstallBackground>();
    if (!CInstallBackground::RegisterClass() || !background->Create()) {
        std::fprintf(stderr, "Kestrane: the background window could not be made.\n");
        // The window object goes before the window system that it was created on.
        background.reset();
        WinSys_Stop();
        return -1;
    }
    const WindowId window = background->GetWindow();
    background->ShowMaximized();
    Win_Invalidate(window, nullptr);
    Post_SetMainWindow(window);

    Framework_Init(Install_GetResModule(), window);
    SysInfo_Init();
    SysTimer_Init();
    DlgResParser_Init(Install_GetResModule(), kInstallStatusTemplate);
    Display_Init();
    GuiMgr_Init();
    DlgMgr_Init(kInstallAppName);

    std::unique_ptr<CAppInstallLaunchSync> events = Install_OpenLaunchSync();
    // The answer travels through the worker to the flow as its update flag.
    const int32_t update = Install_SignalStart(*events);

    auto status = std::make_unique<CInstallProgressWnd>(window, CStr(kInstallAppName));
    auto worker = std::make_unique<CInstallWorker>(background.get(), update, status.get());
    MsgLoop_Run(nullptr);

    // Joins the thread first; it may still be using the status window and the background.
    worker.reset();
    status.reset();
    // Walks a copy of the list, so a window that leaves the list while it is being ended cannot
    // upset the loop.
    for (CWndCore* open : std::vector<CWndCore*>(WndList_Get())) open->EndWindow(0);
    DlgResParser_Kill();
    DlgMgr_Kill();
    Framework_Term();
    SysTimer_Kill();
    GuiMgr_FreeDividerCache();
    Post_SetMainWindow(0);
    background.reset();
    // Waits until the windows are gone, since their controls draw with this font and icon.
    Install_FreeSkin();
    events.reset();  // m_evInstallerRunning, then m_evAppUpdate
    WinSys_Stop();
    return 0;
}

}  // namespace velmor
