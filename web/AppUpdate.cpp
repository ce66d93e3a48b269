/*
 * Decides when to look for a newer version, owns the one update dialog and passes a verified
 * bundle to the controller process. The menu command and the periodic check share the busy mark
 * and the next-check time, and both take the version from the alerts object. A dialog that ends
 * moves from g_dialog to g_closed and is destroyed by a later call, since its own code may still
 * be running. AppUpdate_Init supplies the keys and the saved time before checks begin;
 * AppUpdate_Kill closes the dialog and saves the time.
 */
#include "web/AppUpdate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Log.h"
#include "foundation/ProcessLaunch.h"
#include "foundation/SysTimer.h"
#include "platform/dialogs/DialogHost.h"
#include "shell/AppInstallLaunchSync.h"
#include "shell/AppOpts.h"
#include "shell/Registry.h"
#include "shell/SerializeCallback.h"
#include "web/AppUpdateDlg.h"
#include "web/WebAlerts.h"

namespace velmor {
namespace {

constexpr const char16_t kRecord[] = u"AppUpdate";
constexpr int64_t kCheckSeconds = 3600;
constexpr int32_t kPollMs = 50;
constexpr double kInstallerWaitSeconds = 60.0;

constexpr const char16_t kMonitorOffText[] =
    u"Cannot check for updates as the \"Monitor Web Site\" option is disabled. \r\n\r\nThis may be changed from the "
    u"main menu using :- [Options]->[Preferences].";
constexpr const char16_t kDownloadingText[] =
    u"The application is currently downloading an update. \r\nClick Ok to abort this download.";
constexpr const char16_t kLaunchFailedText[] = u"Failed to launch the installer.";
constexpr const char16_t kRefusedText[] =
    u"The downloaded update could not be verified and was deleted. It will not be installed.";

AppUpdateHooks g_hooks;
std::vector<UpdateKey> g_keys;
int64_t g_nextCheck = 0;
bool g_busy = false;
std::unique_ptr<CAppUpdateDlg> g_dialog;
std::vector<std::unique_ptr<CAppUpdateDlg>> g_closed;

class CRecordSerializer : public CSerializeCallback {
public:
    int Invoke(CBinArchive& archive) override { return AppUpdate_Serialize(archive); }
};

// Creates the dialog as the open one and its window, modeless; the busy mark goes first.
void OpenDialog(WindowId parent, int32_t explicitFlag, CAppUpdateBusy& busy)
{
    // Stored as the open dialog before its window exists, so that AppUpdate_DialogEnded can
    // recognise it if creation fails. In that case it has already moved to g_closed, and the
    // comparison below keeps it from being moved twice.
    g_dialog = std::make_unique<CAppUpdateDlg>(parent, explicitFlag);
    CAppUpdateDlg* dialog = g_dialog.get();
    // While the mark is held, AppUpdate_CanClose answers 0 and checks are skipped; releasing it
    // here lets such calls through while the window is being made and shown.
    busy.Release();
    if (!dialog->Create(false)) {
        // A window that could not be made has ended already.
        if (g_dialog.get() == dialog) g_closed.push_back(std::move(g_dialog));
        return;
    }
    dialog->Show(true);
}

// Polls the controller's event every 50 ms for up to a minute of the program's clock,
// keeping the dialog painted meanwhile.
bool WaitForInstaller(const PlatNamedEvent& running, CAppUpdateDlg* dialog)
{
    const double end = SysTimer_GetSeconds() + kInstallerWaitSeconds;
    for (;;) {
        // The event is tested before the deadline, so it is polled at least once; 60 seconds in
        // steps of 50 ms make about 1200 passes.
        if (running.Wait(kPollMs)) return true;
        if (dialog) dialog->PumpMessages();
        if (SysTimer_GetSeconds() >= end) return false;
    }
}

// Every closing question agrees, each pass asking from the first again.
void AskClosingQuestions()
{
    for (;;) {
        // A refusal starts the round again: if uploads are kept, the mixes are asked about once
        // more. On return, all connected questions have agreed within one pass.
        if (g_hooks.closeAllMixes && !g_hooks.closeAllMixes()) continue;
        if (g_hooks.endUploads && !g_hooks.endUploads()) continue;
        if (g_hooks.endRenders && !g_hooks.endRenders()) continue;
        return;
    }
}

}  // namespace

// The member reads the mark before the body sets it, so only the first holder owns it. A nested
// one gets false, and its destructor leaves the mark alone.
CAppUpdateBusy::CAppUpdateBusy() : m_owns(!g_busy) { g_busy = true; }

CAppUpdateBusy::~CAppUpdateBusy() { Release(); }

void CAppUpdateBusy::Release()
{
    // The destructor calls this again after an early release; without this test it could clear a
    // mark that another holder has taken since.
    if (!m_owns) return;
    m_owns = false;
    g_busy = false;
}

void AppUpdate_SetHooks(const AppUpdateHooks& hooks) { g_hooks = hooks; }
const AppUpdateHooks& AppUpdate_GetHooks() { return g_hooks; }

int64_t AppUpdate_Now() { return g_hooks.now ? g_hooks.now() : int64_t(std::time(nullptr)); }

const std::vector<UpdateKey>& AppUpdate_TrustedKeys() { return g_keys; }

bool AppUpdate_IsNewerThan(uint32_t offered, uint32_t current) { return offered != kVersionNone && offered > current; }
bool AppUpdate_IsNewer(uint32_t version) { return AppUpdate_IsNewerThan(version, GetAppVersion()); }

CAppUpdateDlg* AppUpdate_GetOpenDialog() { return g_dialog.get(); }
int64_t AppUpdate_GetNextCheck() { return g_nextCheck; }
void AppUpdate_SetNextCheck(int64_t seconds) { g_nextCheck = seconds; }

void AppUpdate_DialogEnded(CAppUpdateDlg* dialog)
{
    if (g_dialog.get() == dialog) g_closed.push_back(std::move(g_dialog));
}

void AppUpdate_FreeClosedDialog()
{
    // The list is emptied before the destructors run, so a call back into the module from one of
    // them finds nothing left to free.
    std::vector<std::unique_ptr<CAppUpdateDlg>> closed;
    closed.swap(g_closed);
}

bool AppUpdate_PrepareUpdatesFolder(const CStr& folder)
{
    const std::string path = folder.ToUtf8();
    std::error_code error;
    std::filesystem::create_directories(path, error);
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link to a folder fails the directory test.
    // Errors from creating the folder also show up here, as a missing entry.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    // A folder with mode 0755 is narrowed to 0700; if that fails, the folder is not used.
    return (st.st_mode & 0777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

int AppUpdate_Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) archive.WriteInt64(g_nextCheck);
    else g_nextCheck = archive.ReadInt64();
    chunk.End();
    return 1;
}

int AppUpdate_Init(const std::vector<UpdateKey>& trustedKeys)
{
    g_keys = trustedKeys;
    // If loading the record does not set a time, zero makes the first automatic check due at once.
    g_nextCheck = 0;
    CRecordSerializer serializer;
    Registry_LoadObject(CStr(kRecord), serializer);
    return 1;
}

int AppUpdate_Kill()
{
    if (g_dialog) g_dialog->Close(0);
    // Close may already have moved the dialog through AppUpdate_DialogEnded; if it has not, it is
    // moved here so that the next call frees it.
    if (g_dialog) g_closed.push_back(std::move(g_dialog));
    AppUpdate_FreeClosedDialog();
    CRecordSerializer serializer;
    Registry_SaveObject(serializer, CStr(kRecord));
    return 1;
}

int32_t AppUpdate_CheckForUpdates(WindowId parent, int32_t explicitFlag)
{
    AppUpdate_FreeClosedDialog();
    CAppUpdateBusy busy;
    if (!busy.Owns()) return 0;
    if (g_dialog) {
        if (explicitFlag) g_dialog->BringForward();
        return 1;
    }
    if (!AppOpts_GetMonitorWebSite()) {
        // Released before the box opens, so the module is not blocked for as long as the user
        // leaves it unanswered.
        busy.Release();
        if (explicitFlag) AppMessageBox(parent, CStr(kMonitorOffText), kMbIconInformation);
        return 0;
    }
    const int64_t now = AppUpdate_Now();
    // An explicit check ignores the waiting time but still restarts it: one made at 10:00 holds
    // automatic checks back until 11:00.
    if (!explicitFlag && now < g_nextCheck) return 0;
    g_nextCheck = now + kCheckSeconds;
    WebLatestVersion latest;
    if (CWebAlerts* alerts = g_hooks.webAlerts ? g_hooks.webAlerts() : nullptr) alerts->GetLatestVersion(latest);
    // An explicit request opens the dialog whatever version was found. The -1 is tested before the
    // cast, which would turn it into 4294967295.
    if (explicitFlag || (latest.version != -1 && AppUpdate_IsNewer(uint32_t(latest.version))))
        OpenDialog(parent, explicitFlag, busy);
    return 1;
}

void AppUpdate_AutoCheck(WindowId mainWindow, CWebAlerts* alerts)
{
    AppUpdate_FreeClosedDialog();
    CAppUpdateBusy busy;
    // Unlike the menu command, this leaves an open dialog where it is and does not bring it
    // forward.
    if (!busy.Owns() || g_dialog || !AppOpts_GetMonitorWebSite()) return;
    const int64_t now = AppUpdate_Now();
    if (now < g_nextCheck) return;
    g_nextCheck = now + kCheckSeconds;
    WebLatestVersion latest;
    if (alerts) alerts->GetLatestVersion(latest);
    if (latest.version != -1 && AppUpdate_IsNewer(uint32_t(latest.version))) OpenDialog(mainWindow, 0, busy);
}

int AppUpdate_CanClose()
{
    AppUpdate_FreeClosedDialog();
    CAppUpdateBusy busy;
    if (!busy.Owns()) return 0;
    if (!g_dialog || g_dialog->GetState() != CAppUpdateDlg::kTransfer) return 1;
    if (AppMessageBox(Post_GetMainWindow(), CStr(kDownloadingText), kMbOkCancel | kMbIconWarning) != kIdOk) return 0;
    // Tested again because the dialog may have ended while the question was on screen.
    if (g_dialog) g_dialog->Close(0);
    return 1;
}

int32_t AppUpdate_LaunchInstaller(CAppUpdateDlg* dialog, const CStr& bundlePath)
{
    const WindowId owner = dialog && dialog->GetWindow() ? dialog->GetWindow() : Post_GetMainWindow();
    // Opened once without following links, verified and unpacked from that descriptor
    // into a new folder of our own: a file changed since the download never runs.
    const CStr updates = AppOpts_GetUpdatesFolder();
    std::string folder;
    // This starting value also covers a null dialog and an unusable updates folder: both take the
    // refusal path, which deletes the bundle and starts nothing.
    UpdateBundleResult result = UpdateBundleResult::OpenFailed;
    if (dialog && AppUpdate_PrepareUpdatesFolder(updates))
        result = UpdateBundle_VerifyAndUnpack(bundlePath.ToUtf8(), FormatVersion(dialog->GetOfferedVersion()).ToUtf8(),
                                              dialog->GetOfferedSignature(), g_keys, updates.ToUtf8(), &folder);
    if (result != UpdateBundleResult::Ok) {
        if (Log_IsOn())
            Log_Write(1, "AppUpdate_LaunchInstaller", __LINE__, u"%s refused: %s", bundlePath.GetString(),
                      CStr(UpdateBundle_ResultText(result)).GetString());
        std::error_code error;
        std::filesystem::remove(bundlePath.ToUtf8(), error);
        AppMessageBox(owner, CStr(kRefusedText), kMbIconError);
        return 0;
    }

    // Asked only after the bundle has passed, so a refused one does not make the user close any
    // work.
    AskClosingQuestions();
    CAppInstallLaunchSync sync;
    bool started = false;
    // Both events must be open, and the first is set before the launch, so it is already signalled
    // when the controller begins to run.
    if (sync.m_evAppUpdate.IsOpen() && sync.m_evInstallerRunning.IsOpen() && sync.m_evAppUpdate.Set()) {
        // The user's own controller, with an argument vector and no elevation: the
        // install it updates is the user's.
        const CStr controller((folder + "/" + kUpdateBundleController).c_str());
        started = LaunchProcess(CStr(), false, controller, CStr(), true, 0) != 0;
    }
    if (started) {
        // If the signal does not come within the minute, the program stays open, but the result is
        // still 1 because the controller was started.
        if (WaitForInstaller(sync.m_evInstallerRunning, dialog) && g_hooks.requestClose) g_hooks.requestClose();
    } else {
        std::error_code error;
        // The unpacked folder is removed only when the launch failed; a started controller runs
        // from it.
        std::filesystem::remove_all(folder, error);
        AppMessageBox(owner, CStr(kLaunchFailedText), kMbIconError);
    }
    sync.m_evInstallerRunning.Close();
    sync.m_evAppUpdate.Close();
    return started ? 1 : 0;
}

}  // namespace velmor
