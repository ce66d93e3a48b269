/*
 * Decides when to look for a newer program version, keeps the single update dialog, and hands a
 * downloaded bundle to its installer. Both check calls share the next-check time, which is loaded
 * at init and saved at kill, and a busy mark that turns away overlapping calls. A dialog that ends
 * moves from the open slot to a closed list and is destroyed by a later module call, because the
 * end may be reported from inside the dialog's own code. The hand-over verifies and unpacks first,
 * then asks the closing questions, and only then starts the controller and waits for its signal.
 */
#include "web/update/AppUpdate.h"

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
#include "platform/post/EndRequest.h"
#include "shell/appopts/AppOpts.h"
#include "shell/launchsync/AppInstallLaunchSync.h"
#include "shell/settings/Registry.h"
#include "shell/settings/SerializeCallback.h"
#include "web/alerts/WebAlerts.h"
#include "web/update/AppUpdateDlg.h"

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

// Null while no dialog is open. Ended dialogs wait in g_closed, so the object outlives the call
// that ended it.
std::unique_ptr<CAppUpdateDlg> g_dialog;
std::vector<std::unique_ptr<CAppUpdateDlg>> g_closed;

class CRecordSerializer : public CSerializeCallback {
public:
    int Invoke(CBinArchive& archive) override { return AppUpdate_Serialize(archive); }
};

// Creates the dialog as the open one and its window, modeless; the busy mark goes first.
void OpenDialog(WindowId parent, int32_t explicitFlag, CAppUpdateBusy& busy)
{
    AppUpdate_SetDlgOwner({&AppUpdate_LaunchInstaller, &AppUpdate_DialogEnded});
    g_dialog = std::make_unique<CAppUpdateDlg>(parent, explicitFlag);
    // Kept as a plain pointer because g_dialog may be emptied while Create runs. The comparison
    // below then tells whether the dialog has already moved to g_closed.
    CAppUpdateDlg* dialog = g_dialog.get();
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
        // Asked before the clock, so a signal arriving in the last interval still counts.
        if (running.Wait(kPollMs)) return true;
        // The controller is on its way and the program ends anyway: no minute's wait.
        if (Post_EndRequested()) return true;
        if (dialog) dialog->PumpMessages();
        if (SysTimer_GetSeconds() >= end) return false;
    }
}

// Every closing question agrees, each pass asking from the first again. False once the
// program was asked to end: its boxes answer Cancel, and the hand-over is given up.
bool AskClosingQuestions()
{
    for (;;) {
        if (Post_EndRequested()) return false;
        // A hook that is not set counts as agreement. A refusal starts over: after endUploads says
        // no, closeAllMixes is called again, so the hooks must bear repeated calls.
        if (AppUpdate_GetHooks().closeAllMixes && !AppUpdate_GetHooks().closeAllMixes()) continue;
        if (AppUpdate_GetHooks().endUploads && !AppUpdate_GetHooks().endUploads()) continue;
        if (AppUpdate_GetHooks().endRenders && !AppUpdate_GetHooks().endRenders()) continue;
        return true;
    }
}

}  // namespace

CAppUpdateDlg* AppUpdate_GetOpenDialog() { return g_dialog.get(); }
// Ignores a dialog that is not the open one, so a second report of the same end changes nothing.
void AppUpdate_DialogEnded(CAppUpdateDlg* dialog)
{
    if (g_dialog.get() == dialog) g_closed.push_back(std::move(g_dialog));
}

void AppUpdate_FreeClosedDialog()
{
    std::vector<std::unique_ptr<CAppUpdateDlg>> closed;
    // Swapped into a local list first, so a destructor that leads back into this module finds
    // g_closed empty and valid.
    closed.swap(g_closed);
}

// One function serves both directions, so the written and the read layout must be changed
// together.
int AppUpdate_Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) archive.WriteInt64(AppUpdate_GetNextCheck());
    else AppUpdate_SetNextCheck(archive.ReadInt64());
    chunk.End();
    return 1;
}

int AppUpdate_Init(const std::vector<UpdateKey>& trustedKeys)
{
    AppUpdate_SetTrustedKeys(trustedKeys);
    // Set before the load: if that brings no time, zero stands and the first automatic check is
    // due at once.
    AppUpdate_SetNextCheck(0);
    CRecordSerializer serializer;
    Registry_LoadObject(CStr(kRecord), serializer);
    return 1;
}

int AppUpdate_Kill()
{
    if (g_dialog) g_dialog->Close(0);
    // Catches a dialog that is still in the open slot after Close, so the call below frees it too.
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
        // Given up before the modal box; otherwise AppUpdate_CanClose would find the module busy
        // and refuse for as long as the box is up.
        busy.Release();
        if (explicitFlag) AppMessageBox(parent, CStr(kMonitorOffText), kMbIconInformation);
        return 0;
    }
    const int64_t now = AppUpdate_Now();
    // An automatic call before its time returns 0 without a message; an explicit one ignores the
    // clock.
    if (!explicitFlag && now < AppUpdate_GetNextCheck()) return 0;
    // Moved on before the answer is known, so a fruitless check also counts: at 10000 the next one
    // is due at 13600.
    AppUpdate_SetNextCheck(now + kCheckSeconds);
    WebLatestVersion latest;
    if (CWebAlerts* alerts = AppUpdate_GetHooks().webAlerts ? AppUpdate_GetHooks().webAlerts() : nullptr) alerts->GetLatestVersion(latest);
    // An explicit check opens the dialog even without a newer version. Otherwise -1, no known
    // version, must be sorted out first, as the cast would turn it into 4294967295.
    if (explicitFlag || (latest.version != -1 && AppUpdate_IsNewer(uint32_t(latest.version))))
        OpenDialog(parent, explicitFlag, busy);
    return 1;
}

void AppUpdate_AutoCheck(WindowId mainWindow, CWebAlerts* alerts)
{
    AppUpdate_FreeClosedDialog();
    CAppUpdateBusy busy;
    // Returns before the time is moved, so a check skipped here stays due.
    if (!busy.Owns() || g_dialog || !AppOpts_GetMonitorWebSite()) return;
    const int64_t now = AppUpdate_Now();
    if (now < AppUpdate_GetNextCheck()) return;
    AppUpdate_SetNextCheck(now + kCheckSeconds);
    WebLatestVersion latest;
    if (alerts) alerts->GetLatestVersion(latest);
    if (latest.version != -1 && AppUpdate_IsNewer(uint32_t(latest.version))) OpenDialog(mainWindow, 0, busy);
}

int AppUpdate_CanClose()
{
    AppUpdate_FreeClosedDialog();
    CAppUpdateBusy busy;
    if (!busy.Owns()) return 0;
    // Only a running transfer needs the user's consent; a dialog in another state does not hold up
    // the close.
    if (!g_dialog || g_dialog->GetState() != CAppUpdateDlg::kTransfer) return 1;
    if (AppMessageBox(Post_GetMainWindow(), CStr(kDownloadingText), kMbOkCancel | kMbIconWarning) != kIdOk) return 0;
    // Tested again because the dialog may have ended while the box was open.
    if (g_dialog) g_dialog->Close(0);
    return 1;
}

// Does not free closed dialogs, because the dialog passed in may be the caller.
int32_t AppUpdate_LaunchInstaller(CAppUpdateDlg* dialog, const CStr& bundlePath)
{
    const WindowId owner = dialog && dialog->GetWindow() ? dialog->GetWindow() : Post_GetMainWindow();
    // Opened once without following links, verified and unpacked from that descriptor
    // into a new folder of our own: a file changed since the download never runs.
    const CStr updates = AppOpts_GetUpdatesFolder();
    std::string folder;
    UpdateBundleResult result = UpdateBundleResult::OpenFailed;
    // Without a dialog or a prepared folder the result stays OpenFailed and takes the refusal
    // path. The offered version goes into the signed statement, so it must be the one the
    // signature was made for.
    if (dialog && AppUpdate_PrepareUpdatesFolder(updates))
        result = UpdateBundle_VerifyAndUnpack(bundlePath.ToUtf8(), FormatVersion(dialog->GetOfferedVersion()).ToUtf8(),
                                              dialog->GetOfferedSignature(), AppUpdate_TrustedKeys(), updates.ToUtf8(), &folder);
    if (result != UpdateBundleResult::Ok) {
        if (Log_IsOn())
            Log_Write(1, "AppUpdate_LaunchInstaller", __LINE__, u"%s refused: %s", bundlePath.GetString(),
                      CStr(UpdateBundle_ResultText(result)).GetString());
        std::error_code error;
        // Every failure ends here, a failed write as well as a bad signature, so a new attempt
        // needs a new download. The error_code form keeps a failed removal from throwing.
        std::filesystem::remove(bundlePath.ToUtf8(), error);
        AppMessageBox(owner, CStr(kRefusedText), kMbIconError);
        return 0;
    }

    // Asked after verification, so nobody closes their work for a bundle that is then refused.
    // Giving up removes the unpacked files but leaves the bundle.
    if (!AskClosingQuestions()) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        return 0;
    }
    CAppInstallLaunchSync sync;
    bool started = false;
    // The update event is set before the launch, so the controller finds it set from its start. If
    // either event is not open, nothing is launched.
    if (sync.m_evAppUpdate.IsOpen() && sync.m_evInstallerRunning.IsOpen() && sync.m_evAppUpdate.Set()) {
        // The user's own controller, with an argument vector and no elevation: the
        // install it updates is the user's.
        const CStr controller((folder + "/" + kUpdateBundleController).c_str());
        started = LaunchProcess(CStr(), false, controller, CStr(), true, 0) != 0;
    }
    if (started) {
        // The program is asked to close only after the wait succeeds; after a timeout it keeps
        // running, yet the call still returns 1. The folder stays, since the controller runs from
        // it.
        if (WaitForInstaller(sync.m_evInstallerRunning, dialog) && AppUpdate_GetHooks().requestClose) AppUpdate_GetHooks().requestClose();
    } else {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        AppMessageBox(owner, CStr(kLaunchFailedText), kMbIconError);
    }
    sync.m_evInstallerRunning.Close();
    sync.m_evAppUpdate.Close();
    return started ? 1 : 0;
}

}  // namespace velmor
