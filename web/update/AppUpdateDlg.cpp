/*
 * Runs the update dialog as a state machine: ticks call Timer, which handles one state per run,
 * and then UpdateButtons shows the controls for the state reached. Button clicks mostly just set a
 * state that the next run acts on. An offer read from the alerts supplies the address, version and
 * signature; a background job fetches the bundle, and the dialog offers Install only after
 * VerifyBundle has accepted the file. The job is polled, never waited for in Timer's states.
 * Closing saves the reminder interval and sets the time of the next check.
 */
#include "web/update/AppUpdateDlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/FileStream.h"
#include "foundation/Log.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinStyle.h"
#include "platform/window/Window.h"
#include "shell/appopts/AppOpts.h"
#include "shell/settings/Registry.h"
#include "shell/settings/SerializeCallback.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/draw/GdiHolders.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobProgress.h"
#include "toolkit/WndText.h"
#include "web/update/AppUpdateCore.h"
#include "web/update/AppUpdateDownload.h"
#include "web/bundle/UpdateBundle.h"
#include "web/alerts/WebAlerts.h"

namespace velmor {
namespace {

constexpr const char16_t kPropertiesRecord[] = u"AppUpdate Dialog Properties";
// The position in this list plus one is the number of days OnExitDialog counts, so index 6, "Every
// Week", gives 7. Reordering the entries would change what a saved index means.
constexpr const char16_t* kIntervals[] = {u"Every Day",    u"Every 2 Days", u"Every 3 Days", u"Every 4 Days",
                                          u"Every 5 Days", u"Every 6 Days", u"Every Week"};
constexpr int32_t kIntervalCount = 7;
constexpr double kRecheckSeconds = 10.0;
constexpr int64_t kDaySeconds = 86400;

constexpr const char16_t kLearningText[] =
    u"\r\n Initialising, acquiring latest update information ... \r\n\r\n Please ensure you have an internet connection.";
constexpr const char16_t kLatestText[] = u"You are using the latest version of the application - Version %s";
constexpr const char16_t kPressDownloadText[] = u"Press the \"Download\" button to start downloading the update.";
constexpr const char16_t kFailedText[] =
    u"The download failed to complete successfully. \r\n\r\nPress the \"Download\" button to retry.";
constexpr const char16_t kReadyText[] =
    u"Velmor will now shut down so the update may be installed. \r\n\r\nYou will be prompted to save any changes "
    u"that you may have made. \r\nAfter the update has been installed the application will restart.\r\n\r\nPress "
    u"\"Install\" to continue or \"Close\" to install later.";
constexpr const char16_t kAcquiringText[] = u"Initialising, acquiring latest update information ... Please wait";
constexpr const char16_t kAbortedText[] =
    u"The download was aborted by the user. \r\n\r\nPress the \"Download\" button to retry.";
constexpr const char16_t kOfferText[] =
    u"A new version of VelmorPC [%s] is available for download. \r\n\r\nYour current version is [%s]. \r\n\r\nOnce "
    u"the download completes the new version will be installed.";

// Lets the registry's load and save calls share the dialog's SerializeProperties, which tells the
// direction from the archive.
class CPropertiesSerializer : public CSerializeCallback {
public:
    explicit CPropertiesSerializer(CAppUpdateDlg& dlg) : m_dlg(dlg) {}
    int Invoke(CBinArchive& archive) override { return m_dlg.SerializeProperties(archive); }

private:
    CAppUpdateDlg& m_dlg;
};

void RemoveFile(const CStr& path)
{
    // With an error code passed in, a failed removal is reported there and not thrown; it is then
    // ignored.
    std::error_code error;
    std::filesystem::remove(path.ToUtf8(), error);
}

std::unique_ptr<CGrobButton> MakeButton(CGrob& root, int32_t row, int32_t id, CGrobButtonListener* listener,
                                        const char16_t* text)
{
    auto button = std::make_unique<CGrobButton>(&root, listener);
    DlgRes_PlaceGrob(id, &root, row, button.get());
    button->SetText(CStr(text));
    button->SetCentreText(true);
    return button;
}

}  // namespace

void CAppUpdateDlg::CTicker::OnTick(const CGrobTickInfo& tick)
{
    if (!tick.HasFired(kTickDiv10)) return;
    m_dlg.Timer(tick.GetTime());
    // Comes after Timer so that the controls match the state this tick has just reached.
    m_dlg.UpdateButtons();
}

CAppUpdateDlg::CAppUpdateDlg(WindowId parent, int32_t explicitFlag)
    : CWndBase(parent, kAppUpdateDlgTemplate, CPointV(0, 0), 0, 0), m_explicit(explicitFlag)
{
}

CAppUpdateDlg::~CAppUpdateDlg() { DeleteJob(); }

// Destroying the job also aborts its transfer and stops its thread. Calling this with no job does
// nothing, so states call it freely.
void CAppUpdateDlg::DeleteJob() { m_job.reset(); }

CStr CAppUpdateDlg::GetDescriptionText() const
{
    return m_description.GetWindow() ? Wnd_GetText(m_description.GetWindow()) : CStr();
}

void CAppUpdateDlg::OnCreate()
{
    CWndBase::OnCreate();
    CreateControls();
}

void CAppUpdateDlg::CreateControls()
{
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kAppUpdateDlgTemplate);
    m_message = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(kMessageId, &root, row, m_message.get());
    m_message->RemoveFrame();
    m_message->SetWordBreak();
    m_remind = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(kRemindLabelId, &root, row, m_remind.get());
    m_remind->RemoveFrame();
    m_remind->SetText(CStr(u"Remind me"));
    m_interval = std::make_unique<CGrobComboBox>(&root, this);
    DlgRes_PlaceGrob(kIntervalId, &root, row, m_interval.get());
    for (int32_t i = 0; i < kIntervalCount; ++i) m_interval->AddString(CStr(kIntervals[i]), false, false, 0, i);

    const CRectV text = DlgRes_GetItemRect(row, kDescriptionId);
    WinControlParams params;
    params.className = "Edit";
    params.style = kWsVisible | kWsVScroll | kEsWantReturn | kEsReadOnly | kEsMultiLine;
    params.exStyle = kWsExStaticEdge;
    params.rect = WinRect{text.left, text.top, text.right, text.bottom};
    params.parent = GetWindow();
    params.controlId = kDescriptionId;
    Win_CreateControl(params);
    // Attach finds the edit control by its id, so the control must have been created first.
    m_description.Attach(GetWindow(), kDescriptionId);
    m_description.SetFontCopy(GetFont() ? GetFont()->GetFont() : nullptr);
    m_description.SetNoLimit();

    m_divider1 = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(kDivider1Id, &root, row, m_divider1.get());
    m_status = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(kStatusId, &root, row, m_status.get());
    m_status->RemoveFrame();
    m_status->SetWordBreak();
    const CRectV status = m_status->GetRect();
    // The progress bar and the busy bar share the status label's place, inset by fractions of it.
    // For a status area of 200 by 40, the progress bar loses 5 at the top and bottom and is 200 by
    // 30, while the busy bar loses 50 at each side and 10 above and below and is 100 by 20.
    const int32_t h8 = status.Height() / 8;
    m_progress = std::make_unique<CGrobProgress>(&root, true, true, false);
    m_progress->SetPlacement(CRectV(status.left, status.top + h8, status.right, status.bottom - h8));
    m_progress->SetVisible(false);
    const int32_t w4 = status.Width() / 4, h4 = status.Height() / 4;
    m_busy = std::make_unique<CGrobProgress>(&root, false, false, true);
    m_busy->SetStep(3.0f);
    m_busy->SetPlacement(CRectV(status.left + w4, status.top + h4, status.right - w4, status.bottom - h4));
    m_busy->SetVisible(false);
    m_divider2 = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(kDivider2Id, &root, row, m_divider2.get());

    // These three buttons lie on the same spot of the template. UpdateButtons shows at most one of
    // them at a time.
    m_download = MakeButton(root, row, kActionId, this, u"Download");
    m_install = MakeButton(root, row, kActionId, this, u"Install");
    m_abort = MakeButton(root, row, kActionId, this, u"Abort Download");
    m_close = MakeButton(root, row, kCloseId, this, u"Close");
    m_ticker = std::make_unique<CTicker>(&root, *this);

    CPropertiesSerializer serializer(*this);
    // Loading needs the interval list filled already, since SerializeProperties checks the saved
    // index against its count.
    if (Registry_LoadObject(CStr(kPropertiesRecord), serializer) > 0) root.SetPlacement(root.GetRect());
    SetCaption("Download Application Update");
    UpdateButtons();
}

// Stores one number, the selected interval, with -1 for none. On reading, an index outside the
// list is ignored and the present selection stays, so a saved -1 changes nothing.
int CAppUpdateDlg::SerializeProperties(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(m_interval ? m_interval->GetCurSel() : -1);
    } else {
        const int32_t index = archive.ReadInt();
        if (m_interval && index >= 0 && index < m_interval->GetCount() && index != m_interval->GetCurSel())
            m_interval->SetCurSel(index);
    }
    chunk.End();
    return 1;
}

void CAppUpdateDlg::SetStatus(const CStr& text)
{
    if (m_status) m_status->SetText(text);
}

void CAppUpdateDlg::BringForward()
{
    if (!GetWindow()) return;
    Win_Restore(GetWindow());
    Win_ShowNoActivate(GetWindow());
    Win_Raise(GetWindow());
}

// Keeps the address, version and signature of one record together, because the download and
// VerifyBundle both rely on them. When the record is absent or not newer, the members keep what an
// earlier offer put there.
int CAppUpdateDlg::ReadOffer()
{
    CWebAlerts* alerts = AppUpdate_GetHooks().webAlerts ? AppUpdate_GetHooks().webAlerts() : nullptr;
    WebLatestVersion latest;
    if (alerts) alerts->GetLatestVersion(latest);
    // Tested before the cast to unsigned, so that "no version known yet", which keeps the dialog
    // waiting, stays apart from "not newer", which closes it.
    if (latest.version == -1) return -1;
    if (!AppUpdate_IsNewer(uint32_t(latest.version))) return 0;
    m_downloadUrl = latest.downloadUrl;
    m_offerVersion = uint32_t(latest.version);
    m_offerSignature = latest.signature;
    PromptNewVersion(uint32_t(latest.version), latest.description);
    return 1;
}

void CAppUpdateDlg::PromptNewVersion(uint32_t version, const CStr& description)
{
    // The method is public, so it tests the version itself and does not count on ReadOffer having
    // done so.
    if (!AppUpdate_IsNewer(version)) return;
    CStr text;
    text.Format(kOfferText, FormatVersion(version).GetString(), FormatVersion(GetAppVersion()).GetString());
    if (m_message) m_message->SetText(text);
    m_description.SetText(description.GetString());
}

// Both checks read through one descriptor, so they look at the same open file even if the name is
// pointed elsewhere in between. The archive is checked only after the signature has passed, and
// the descriptor is closed whatever the result.
bool CAppUpdateDlg::VerifyBundle()
{
    const int fd = UpdateBundle_Open(m_installerPath.ToUtf8());
    if (fd < 0) return false;
    UpdateBundleResult result = UpdateBundle_Verify(fd, FormatVersion(m_offerVersion).ToUtf8(), m_offerSignature,
                                                    AppUpdate_TrustedKeys());
    if (result == UpdateBundleResult::Ok) result = UpdateBundle_CheckArchive(fd);
    close(fd);
    if (result != UpdateBundleResult::Ok && Log_IsOn())
        Log_Write(1, "CAppUpdateDlg::VerifyBundle", __LINE__, u"%s: %s", m_installerPath.GetString(),
                  CStr(UpdateBundle_ResultText(result)).GetString());
    return result == UpdateBundleResult::Ok;
}

// Without an alerts object the old request number stays, but the time is still noted.
void CAppUpdateDlg::AskForVersion(CWebAlerts* alerts, double now)
{
    if (alerts) m_checkRequest = alerts->CheckNow();
    m_lastRecheck = now;
}

// An empty result means "keep waiting": no check was asked, it has not ended, or it ended without
// a reason. Otherwise the text has a first line chosen by whether the server was reached, a blank
// line and then the reason.
CStr CAppUpdateDlg::CheckFailure(CWebAlerts* alerts) const
{
    CStr reason;
    bool reached = false;
    if (!alerts) reason = u"The program's update service is not running.";
    else if (m_checkRequest <= 0 || !alerts->GetCheckOutcome(m_checkRequest, reason, &reached)) return CStr();
    if (reason.IsEmpty()) return CStr();
    return CStr(reached ? kAppUpdateNoVersionText : kAppUpdateUnreachableText) + u"\r\n\r\n" + reason;
}

void CAppUpdateDlg::Timer(double now)
{
    // The flag turns away a tick that comes in while a state is still being handled, for instance
    // under the message box. After the dialog has ended, m_exited keeps late ticks from starting
    // anything.
    if (m_reentered || m_exited || !GetWindow()) return;
    m_reentered = 1;
    CWebAlerts* alerts = AppUpdate_GetHooks().webAlerts ? AppUpdate_GetHooks().webAlerts() : nullptr;
    switch (m_state) {
    case kStart:
        // Only an explicit opening asks for a fresh check here. Otherwise kLearning first tries
        // the record the alerts already hold.
        if (m_explicit) {
            AskForVersion(alerts, now);
            if (m_message) m_message->SetText(CStr(kLearningText));
        }
        m_state = kLearning;
        break;
    case kLearning: {
        const int offer = ReadOffer();
        if (offer < 0) {
            // A check that ended without a version says why at once; one still running
            // ends by the session's own time-outs.
            const CStr failure = CheckFailure(alerts);
            // A failure here is final for this dialog: kWaitClose shows no Download button, so
            // only closing is left.
            if (!failure.IsEmpty()) {
                if (m_message) m_message->SetText(failure);
                SetStatus(CStr());
                m_state = kWaitClose;
            } else if (now > m_lastRecheck + kRecheckSeconds) {
                // Asked again only once the last check ended, so that its answer is not lost.
                CStr ended;
                // alerts cannot be null here, because CheckFailure returns a text for a null one
                // and the branch above takes it. With the last question at second 100, the next
                // can come only after second 110.
                if (!m_checkRequest || alerts->GetCheckOutcome(m_checkRequest, ended)) AskForVersion(alerts, now);
            }
        } else if (offer > 0) {
            m_state = kOffer;
        } else {
            CStr text;
            text.Format(kLatestText, FormatVersion(GetAppVersion()).GetString());
            AppMessageBox(GetWindow() ? GetWindow() : Post_GetMainWindow(), text, kMbIconInformation);
            // The dialog closes on the next run, after the user has dismissed the message.
            m_state = kClosing;
        }
        break;
    }
    // The offer is read again before the transfer goes on. One that is no longer newer closes the
    // dialog, while a failed check drops the job and brings the Download button back.
    case kRefreshing: {
        const int offer = ReadOffer();
        if (offer > 0) {
            m_state = kHeaders;
        } else if (offer == 0) {
            m_state = kClosing;
        } else if (const CStr failure = CheckFailure(alerts); !failure.IsEmpty()) {
            DeleteJob();
            SetStatus(failure);
            m_state = kWaitDownload;
        }
        break;
    }
    case kOffer:
        SetStatus(CStr(kPressDownloadText));
        m_state = kWaitDownload;
        break;
    // The job publishes the length and date, then waits for Start, which leaves time here to see
    // whether the file is already on disk. A job that is still running without that information
    // just means another run in this state.
    case kHeaders: {
        int64_t length = 0;
        FileTime modified = 0;
        if (m_job && m_job->GetRemoteInfo(length, modified)) {
            const CStr folder = AppOpts_GetUpdatesFolder();
            m_installerPath = folder + u"/" + AppUpdate_FileNameOf(m_downloadUrl);
            if (!AppUpdate_PrepareUpdatesFolder(folder)) {
                m_state = kFailed;
                break;
            }
            bool same = false;
            {
                // The inner block closes this stream before the file is verified, removed or
                // written anew.
                CFileStream present;
                if (present.Open(m_installerPath, kOpenReadOnly, false))
                    same = present.GetLength() == length && present.GetWriteTime() == modified;
            }
            // Length and date only say it may be the same file: its signature decides.
            if (same && VerifyBundle()) {
                // The job was never started on this path; kReady deletes it while it still waits.
                m_state = kReady;
            } else {
                if (same) RemoveFile(m_installerPath);
                m_job->Start(m_installerPath);
                m_state = kTransfer;
            }
        } else if (!m_job || m_job->IsFinished()) {
            m_state = kFailed;
        }
        break;
    }
    case kTransfer:
        if (!m_job) {
            m_state = kFailed;
            break;
        }
        // The figures are copied before the end is tested, so the last run in this state also
        // shows the final progress.
        if (m_progress) m_progress->SetPercent(m_job->GetPercent(), m_job->GetBytesDone());
        if (m_job->IsFinished()) m_state = m_job->Succeeded() ? kDownloaded : kFailed;
        break;
    case kFailed:
        DeleteJob();
        SetStatus(CStr(kFailedText));
        m_state = kWaitDownload;
        break;
    case kDownloaded: {
        int64_t length = 0;
        FileTime modified = 0;
        // The file gets the server's date so that a later kHeaders can find length and date equal
        // and skip the download. This must come before DeleteJob, as the date is read from the
        // job. A date of 0 means there is none to set.
        if (m_job && m_job->GetRemoteInfo(length, modified) && modified != 0) {
            CFileStream file;
            if (file.Open(m_installerPath, kOpenReadWrite | kOpenShareNone | kOpenOwnFile, false))
                file.SetWriteTime(modified);
        }
        DeleteJob();
        // Checked after the stream above is closed and its date set. A bundle that fails is
        // deleted, so it cannot be taken for a finished download next time.
        if (!VerifyBundle()) {
            RemoveFile(m_installerPath);
            SetStatus(CStr(kAppUpdateUnverifiedText));
            m_state = kWaitDownload;
            break;
        }
        m_state = kReady;
        break;
    }
    // Reached from a fresh download or from a file already present, and only after VerifyBundle
    // returned true in either case.
    case kReady:
        DeleteJob();
        BringForward();
        SetStatus(CStr(kReadyText));
        m_state = kWaitInstall;
        break;
    // Resting states: Timer leaves them alone until a button click or SetState changes the state.
    case kWaitDownload:
    case kWaitInstall:
    case kWaitClose:
    case kInstalling:
        break;
    case kDownload:
        DeleteJob();
        // A new job starts its thread at once, so the header request runs while the version check
        // below is under way.
        m_job = std::make_unique<CAppUpdateDownload>(m_downloadUrl);
        if (m_progress) {
            m_progress->RestartClock();
            m_progress->SetCaption(CStr(u"Downloading..."));
            m_progress->SetPercent(0.0f, 0);
        }
        AskForVersion(alerts, now);
        SetStatus(CStr(kAcquiringText));
        m_state = kRefreshing;
        break;
    case kAborted:
        DeleteJob();
        SetStatus(CStr(kAbortedText));
        m_state = kWaitDownload;
        break;
    case kClosing:
        // Set before Close so that a further run would not find kClosing and close a second time.
        m_state = kWaitDownload;
        Close(0);
        break;
    default:
        break;
    }
    // Cases must leave by break. A return would skip this line, and the guard at the top would
    // then turn away every later run.
    m_reentered = 0;
}

void CAppUpdateDlg::UpdateButtons()
{
    // The status label stands for all the controls: the ticker is made after them, so none is
    // missing once ticks arrive. States not listed below hide everything but Close.
    if (!m_status) return;
    bool status = false, busy = false, download = false, transfer = false, install = false;
    switch (m_state) {
    case kStart:
    case kHeaders:
    case kWaitClose:
    case kInstalling:
        status = true;
        break;
    case kLearning:
    case kRefreshing:
        status = busy = true;
        break;
    case kWaitDownload:
    case kFailed:
    case kAborted:
        status = download = true;
        break;
    case kTransfer:
        transfer = true;
        break;
    case kWaitInstall:
        status = install = true;
        break;
    default:
        break;
    }
    m_status->SetVisible(status);
    m_busy->SetVisible(busy);
    m_download->SetVisible(download);
    m_abort->SetVisible(transfer);
    m_progress->SetVisible(transfer);
    m_install->SetVisible(install);
}

void CAppUpdateDlg::OnButtonClick(CGrobButton* button)
{
    if (button == m_download.get()) {
        // Only the state changes here; the next Timer run deletes any old job and makes the new
        // one.
        if (m_state != kTransfer) m_state = kDownload;
    } else if (button == m_abort.get()) {
        if (m_state == kTransfer) {
            // The job goes at once and not on the next run, so the transfer is told to stop as
            // soon as the user clicks.
            DeleteJob();
            m_state = kAborted;
        }
    } else if (button == m_install.get()) {
        // A click queued while the hand-over waits must not start a second one.
        if (m_state != kWaitInstall) return;
        m_state = kInstalling;
        const AppUpdateDlgOwner& owner = AppUpdate_GetDlgOwner();
        // When no hand-over is connected or it reports failure, the dialog closes. On success it
        // stays in kInstalling, where no action button shows.
        if (!owner.launchInstaller || !owner.launchInstaller(this, m_installerPath)) Close(0);
    } else if (button == m_close.get()) {
        Close(0);
    }
}

void CAppUpdateDlg::OnDestroy()
{
    OnExitDialog();
    CWndBase::OnDestroy();
}

void CAppUpdateDlg::OnExitDialog()
{
    if (m_exited) return;
    // Set before the rest, so a second call returns at once and Timer does no more work.
    m_exited = true;
    CPropertiesSerializer serializer(*this);
    Registry_SaveObject(serializer, CStr(kPropertiesRecord));
    // The transfer stops now; the object goes once its own call has returned.
    DeleteJob();
    // Index 2 gives 3 days, or 259200 seconds from now. With no selection, -1 + 1 is 0 and the
    // lower bound makes it one day.
    const int32_t days = std::max(1, (m_interval ? m_interval->GetCurSel() : -1) + 1);
    AppUpdate_SetNextCheck(AppUpdate_Now() + int64_t(days) * kDaySeconds);
    if (AppUpdate_GetDlgOwner().dialogEnded) AppUpdate_GetDlgOwner().dialogEnded(this);
}

}  // namespace velmor
