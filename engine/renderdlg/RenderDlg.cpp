/*
 * Opens, drives and ends the window of a render or conversion job. The constructor prepares the
 * job and reports success through its result reference; creating the window then builds the
 * controls and starts the job. From there the ticker polls the job for progress, disk space and
 * completion, and closes the window when the job is done. Closing moves the dialog from the list
 * of open dialogs to the list of ended ones, which a later constructor or the abort-all call
 * deletes. The two lists are shared by all dialogs without a lock.
 */
#include "engine/renderdlg/RenderDlg.h"

#include <algorithm>

#include "browser/drivemon/DriveMon.h"
#include "engine/RenderFile.h"
#include "engine/Timeline.h"
#include "export/targets/TargetSize.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/FilePath.h"
#include "foundation/Framework.h"
#include "foundation/PathText.h"
#include "shell/settings/Registry.h"
#include "shell/settings/SerializeCallback.h"
#include "shell/skin/GuiMgr.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobProgress.h"

namespace velmor {
namespace {

// Key for both loading and saving the settings record, so changing its spelling would leave
// existing records unfound.
constexpr const char16_t kSettingsRecord[] = u"Render dialog properities";
constexpr const char16_t kAbortAllText[] =
    u"One or more mixes are currently being rendered/exported to file. \r\nClick Ok to abort these renderings.";
// The file name fills the first %s and the drive root the second; CheckDiskSpace passes them in
// that order.
constexpr const char16_t kLowDiskText[] =
    u"Rendering of %s has been paused because available space on drive %s is running low.";

constexpr int32_t kFromCaptionId = 364, kFromValueId = 358, kToCaptionId = 363, kToValueId = 357;
constexpr int32_t kDividerIds[3] = {332, 345, 352};
constexpr int32_t kAudioCaptionId = 272, kAudioValueId = 285, kVideoCaptionId = 274, kVideoValueId = 291;
constexpr int32_t kRateCaptionId = 270, kRateValueId = 279, kSizeCaptionId = 275, kSizeValueId = 277;
constexpr int32_t kProgressId = 354, kPauseId = 2060, kCancelId = 276;
constexpr int32_t kPauseIcon = 125, kCancelIcon = 47, kSmallIcon = 174;
constexpr DrawColour kDividerDark = 0x00A0A0A0;
constexpr DrawColour kDividerLight = 0x00FFFFFF;

// Filled by the constructors, so a dialog is listed here before it has a window, even when its job
// could not be prepared.
std::vector<CRenderDlg*> g_open;
// Dialogs whose windows are destroyed and which wait for DeleteEnded; an entry here is the last
// hold on its object.
std::vector<CRenderDlg*> g_ended;

// Lets the registry calls reach SerializeSettings for loading and saving alike. It keeps a plain
// reference, so it must not outlive the dialog; both uses are locals on the stack.
class CSettingsSerializer : public CSerializeCallback {
public:
    explicit CSettingsSerializer(CRenderDlg& dlg) : m_dlg(dlg) {}
    int Invoke(CBinArchive& archive) override { return m_dlg.SerializeSettings(archive); }

private:
    CRenderDlg& m_dlg;
};

// Places a label at the rectangle of item id in template row. A null text leaves it blank, as for
// the value labels that are filled in later.
std::unique_ptr<CGrobLabel> MakeLabel(CGrob& root, int32_t row, int32_t id, const char16_t* text)
{
    auto label = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(id, &root, row, label.get());
    label->RemoveFrame();
    if (text) label->SetText(CStr(text));
    return label;
}

std::unique_ptr<CGrobButton> MakeButton(CGrob& root, int32_t row, int32_t id, CGrobButtonListener* listener,
                                        const char16_t* text, int32_t icon)
{
    auto button = std::make_unique<CGrobButton>(&root, listener);
    DlgRes_PlaceGrob(id, &root, row, button.get());
    button->SetIcon(CPointV(24, 24), icon);
    button->SetText(CStr(text));
    return button;
}

}  // namespace

// Prints three decimals, then strips from the end: 29.97 gives "29.970" and then "29.97", while 30
// gives "30.000", "30." and then "30". Stripping stops at the point, so zeros of the whole part
// survive.
CStr RenderDlg_FormatFrameRate(float rate)
{
    CStr text;
    text.Format(u"%0.03f", double(rate));
    std::string s = text.ToUtf8();
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return CStr(s.c_str());
}

// Rounds to whole percent, so 99.6 already reads "100%" although OnTick still treats the job as
// unfinished.
CStr RenderDlg_FormatTitle(float percent, bool minimised, bool conversion)
{
    CStr title;
    if (minimised) title.Format(u"%0.0f%%", double(percent));
    else title.Format(conversion ? u"Converting file - %0.0f%%" : u"Exporting Mix - %0.0f%%", double(percent));
    return title;
}

void CRenderDlg::CTicker::OnTick(const CGrobTickInfo& tick)
{
    m_dlg.OnTick(tick.HasFired(kTickDiv100));
}

// When preparation fails the job pointer is left null and result is false; the caller must then
// delete the dialog, which also takes it out of g_open.
CRenderDlg::CRenderDlg(const CStr& mixName, CTimeline* source, WindowId owner, bool& result, double stillTime)
    : CWndBase(owner, kRenderDlgTemplate, CPointV(0, 0), 0, kSmallIcon), m_documentTitle(mixName)
{
    DeleteEnded();
    g_open.push_back(this);
    bool prepared = false;
    m_job = std::make_unique<CRenderFile>(source, owner, prepared, stillTime);
    if (!prepared) m_job.reset();
    result = prepared;
}

CRenderDlg::CRenderDlg(const CStr& sourcePath, int32_t streamChoice, WindowId owner, bool& result)
    : CWndBase(owner, kRenderDlgTemplate, CPointV(0, 0), 0, kSmallIcon), m_conversion(1), m_sourcePath(sourcePath)
{
    DeleteEnded();
    g_open.push_back(this);
    bool prepared = false;
    m_job = std::make_unique<CRenderFile>(sourcePath, streamChoice, owner, prepared);
    if (!prepared) m_job.reset();
    result = prepared;
}

CRenderDlg::~CRenderDlg()
{
    // The job closes first: its output is checked and kept only when it is media.
    m_job.reset();
    // Finds nothing after OnDestroy has run; it matters for a dialog deleted without its window
    // ever having been destroyed.
    g_open.erase(std::remove(g_open.begin(), g_open.end(), this), g_open.end());
}

void CRenderDlg::DeleteEnded()
{
    // The list is emptied before the first delete, so the loop walks a vector that nothing else
    // can change.
    std::vector<CRenderDlg*> ended;
    ended.swap(g_ended);
    for (CRenderDlg* dlg : ended) delete dlg;
}

const std::vector<CRenderDlg*>& RenderDlgList() { return g_open; }

// The controls must exist before the labels are filled, and the job is started before its output
// details are read for display. Without a job the labels stay blank and the first tick closes the
// window.
void CRenderDlg::OnCreate()
{
    CWndBase::OnCreate();
    CreateControls();
    CSettingsSerializer serializer(*this);
    Registry_LoadObject(CStr(kSettingsRecord), serializer);
    Cascade();
    if (m_job) {
        const CStr output = m_job->GetOutputPath();
        m_toValue->SetText(Path_GetFileName(output));
        m_toValue->SetTooltipText(output);
        if (m_conversion) {
            m_fromValue->SetText(Path_GetFileName(m_sourcePath));
            m_fromValue->SetTooltipText(m_sourcePath);
        } else {
            CStr from;
            from.Format(u"%s %s", m_job->IsClipRender() ? u"Snipdeck - " : u"Mix - ", m_documentTitle.GetString());
            m_fromValue->SetText(from);
        }
        m_job->Start();
        m_progress->RestartClock();
        ShowOutputInfo();
    }
}

void CRenderDlg::CreateControls()
{
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kRenderDlgTemplate);
    m_fromCaption = MakeLabel(root, row, kFromCaptionId, m_conversion ? u"Converting:" : u"Rendering From:");
    m_fromValue = MakeLabel(root, row, kFromValueId, nullptr);
    m_toCaption = MakeLabel(root, row, kToCaptionId, u"Rendering To:");
    m_toValue = MakeLabel(root, row, kToValueId, nullptr);
    for (int32_t i = 0; i < 3; ++i) {
        m_dividers[i] = std::make_unique<CGrobDivider>(&root, kDividerHorizontal, kDividerDark, kDividerLight);
        DlgRes_PlaceGrob(kDividerIds[i], &root, row, m_dividers[i].get());
    }
    m_audioCodecCaption = MakeLabel(root, row, kAudioCaptionId, u"Audio Codec:");
    m_audioCodecValue = MakeLabel(root, row, kAudioValueId, nullptr);
    m_videoCodecCaption = MakeLabel(root, row, kVideoCaptionId, u"Video Codec:");
    m_videoCodecValue = MakeLabel(root, row, kVideoValueId, nullptr);
    m_frameRateCaption = MakeLabel(root, row, kRateCaptionId, u"Frame Rate:");
    m_frameRateValue = MakeLabel(root, row, kRateValueId, nullptr);
    m_frameSizeCaption = MakeLabel(root, row, kSizeCaptionId, u"Frame Size:");
    m_frameSizeValue = MakeLabel(root, row, kSizeValueId, nullptr);
    m_progress = std::make_unique<CGrobProgress>(&root, true, true, false);
    m_progress->SetPlacement(DlgRes_GetItemRect(row, kProgressId));
    m_pause = MakeButton(root, row, kPauseId, this, u"Pause", kPauseIcon);
    m_pause->SetToggle();
    m_pause->SetChecked(false);
    m_cancel = MakeButton(root, row, kCancelId, this, u"Cancel Export", kCancelIcon);
    // Made last because its tick uses the progress bar and both buttons without checking them for
    // null.
    m_ticker = std::make_unique<CTicker>(&root, *this);
}

// A stream the output lacks leaves its value labels blank beside their captions.
void CRenderDlg::ShowOutputInfo()
{
    RenderOutputInfo info;
    m_job->GetOutputInfo(info);
    if (info.hasAudio) m_audioCodecValue->SetText(info.audioPresetName);
    if (info.hasVideo) {
        m_frameSizeValue->SetText(TargetSize_GetDisplayText(info.targetId, false));
        m_frameRateValue->SetText(RenderDlg_FormatFrameRate(info.frameRate) + u" frames per second");
        m_videoCodecValue->SetText(info.videoPresetName);
    }
}

// The record has no fields of its own: the chunk is opened and ended at once, whether loading or
// saving.
int CRenderDlg::SerializeSettings(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    chunk.End();
    return 1;
}

// Does nothing once the dialog has ended or while it has no window, since the job and the caption
// are then gone.
void CRenderDlg::OnTick(bool checkDisk)
{
    if (m_ended || !GetWindow()) return;
    if (!m_job) {
        Close(0);
        return;
    }
    // Window systems that minimise without the system command still report the state.
    m_minimised = IsIconic() ? 1 : 0;
    const float p = m_job->GetProgress();
    const CStr title = RenderDlg_FormatTitle(p, m_minimised != 0, m_conversion != 0);
    // The caption is set only when the text differs, so ticks within the same whole percent leave
    // the window alone.
    if (title != m_title) {
        m_title = title;
        SetCaption(title.ToUtf8().c_str());
    }
    m_progress->SetPercent(p, m_job->GetBytesWritten());
    if (checkDisk) CheckDiskSpace();
    // At 100 percent pausing and cancelling are shut off, but the window stays until the job
    // itself reports kDone.
    if (p >= 100.0f) {
        m_pause->Enable(false);
        m_cancel->Enable(false);
    }
    if (m_job->GetState() == CRenderFile::kDone) Close(0);
}

// Leaves a paused job alone, so the message is not raised again each second. After the user
// resumes on a drive that is still low, the next check pauses the job again.
void CRenderDlg::CheckDiskSpace()
{
    if (!m_job || m_job->IsPaused()) return;
    const CStr output = m_job->GetOutputPath();
    if (!DriveMon_IsDiskSpaceLow(output)) return;
    // Puts the Pause button down to match the job, so that the click releasing it arrives as
    // SetPaused(false) and resumes.
    if (m_pause->IsToggle() && !m_pause->IsDown()) m_pause->SetChecked(true);
    // Through the job, which keeps a finished job finished so that its dialog still closes.
    m_job->SetPaused(true);
    if (!m_job->IsPaused()) return;
    m_progress->Pause();
    CStr text;
    CFilePath path(output);
    // The strings behind GetString are temporaries that live until the end of this statement, so
    // the call must not be split up.
    text.Format(kLowDiskText, Path_GetFileName(output).GetString(), path.GetRoot().GetString());
    m_progress->GetMessageLabel().SetText(text);
    m_progress->GetMessageLabel().SetVisible(true);
}

// Resuming also clears the low-disk message, which may have been the reason for the pause.
void CRenderDlg::SetPaused(bool paused)
{
    if (!m_job) return;
    m_job->SetPaused(paused);
    if (paused) {
        m_progress->Pause();
    } else {
        m_progress->Resume();
        m_progress->GetMessageLabel().SetVisible(false);
        m_progress->GetMessageLabel().SetText(CStr());
    }
}

void CRenderDlg::OnButtonClick(CGrobButton* button)
{
    if (button == m_cancel.get()) Close(0);
    else if (button == m_pause.get()) SetPaused(m_pause->IsDown());
}

void CRenderDlg::OnDestroy()
{
    // Runs once per dialog: a second entry in g_ended would delete the same object twice. The flag
    // also stops further ticks.
    if (!m_ended) {
        m_ended = true;
        CSettingsSerializer serializer(*this);
        Registry_SaveObject(serializer, CStr(kSettingsRecord));
        // The job ends with the window; the dialog object goes once the window's own
        // calls have returned, as they still use it.
        m_job.reset();
        g_open.erase(std::remove(g_open.begin(), g_open.end(), this), g_open.end());
        g_ended.push_back(this);
    }
    CWndBase::OnDestroy();
}

// Ended dialogs are cleared first, so that they don't linger while the question is open. Returns 1
// when the caller may go on and 0 when the user declines.
int RenderDlg_ConfirmAbortAll()
{
    CRenderDlg::DeleteEnded();
    if (g_open.empty()) return 1;
    if (AppMessageBox(Framework_GetMainWindow(), CStr(kAbortAllText), kMbOkCancel | kMbIconWarning) != kIdOk)
        return 0;
    // From a copy: each close takes its dialog out of the list.
    const std::vector<CRenderDlg*> open = g_open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        CRenderDlg* dlg = *it;
        // Ending a window leads to OnDestroy, which queues the dialog for the DeleteEnded below. A
        // dialog without a window gets no such call and is deleted directly.
        if (dlg->GetWindow()) dlg->EndWindow(0);
        else delete dlg;
    }
    CRenderDlg::DeleteEnded();
    return 1;
}

// On success the pointer is dropped: the dialog then lives through g_open and g_ended until
// DeleteEnded frees it. On failure it is deleted here, before anything else can use it.
bool Convert_ShowDialog(const CStr& path, int32_t streamChoice, WindowId owner)
{
    bool prepared = false;
    auto* dlg = new CRenderDlg(path, streamChoice, owner, prepared);
    if (!prepared || !dlg->Create(false)) {
        delete dlg;
        return false;
    }
    return true;
}

// Same ownership as Convert_ShowDialog; returns 1 when the window was created and 0 otherwise.
int RenderDlg_ShowForMix(CTimeline* mix, const CStr& title, uintptr_t owner, double stillTime)
{
    bool prepared = false;
    auto* dlg = new CRenderDlg(title, mix, WindowId(owner), prepared, stillTime);
    if (!prepared || !dlg->Create(false)) {
        delete dlg;
        return 0;
    }
    return 1;
}

}  // namespace velmor
