/*
 * Runs the upload dialogs: each window collects account details, title, description, keywords and
 * category, then sends a media file, or first renders a mix to a file and sends that. Button
 * handlers start or drop one background job and set m_state; Timer polls the job, moves the state
 * on and writes the status text, so no handler waits for a job to finish. A mix goes through login
 * check, render and upload, while a plain file goes straight to upload. Field values persist
 * through a settings record loaded when the controls are made and stored when the dialog ends. The
 * global lists hold the open dialogs and the ended ones, and an ended dialog is destroyed only by
 * a later YouTube_FreeClosedDlgs.
 */
#include "web/YouTubeDlg.h"

#include <algorithm>
#include <filesystem>

#include "analysis/MediaFile.h"
#include "browser/drivemon/DriveMon.h"
#include "engine/RenderFile.h"
#include "engine/Timeline.h"
#include "engine/TimelineHooks.h"
#include "export/targets/TargetSize.h"
#include "foundation/CommonDialogs.h"
#include "foundation/FileSys.h"
#include "foundation/Log.h"
#include "foundation/PathText.h"
#include "mixdoc/SpecFactory.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/fs/Mounts.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinStyle.h"
#include "shell/appopts/AppOpts.h"
#include "shell/settings/Registry.h"
#include "shell/settings/SerializeCallback.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobProgress.h"
#include "toolkit/WndText.h"
#include "toolkit/draw/GdiHolders.h"
#include "web/CYouTubeDownloadConfigFiles.h"
#include "web/WebSettings.h"
#include "web/YouTube.h"
#include "web/YouTubeUpload.h"
#include "web/YouTubeUploadEntries.h"

namespace velmor {
namespace {

// Help prompts of the dialog and its controls, as the prompt table numbers them.
enum : int32_t {
    E_PID_YOUTUBE = 249,
    E_PID_YOUTUBE_EDIT_USERNAME = 250,
    E_PID_YOUTUBE_EDIT_PASSWORD = 251,
    E_PID_YOUTUBE_EDIT_TITLE = 252,
    E_PID_YOUTUBE_EDIT_DESC = 253,
    E_PID_YOUTUBE_EDIT_TAGS = 254,
    E_PID_YOUTUBE_EDIT_FILENAME = 255,
    E_PID_YOUTUBE_BTN_NEWACC = 256,
    E_PID_YOUTUBE_BTN_FORGOT_USERNAME = 257,
    E_PID_YOUTUBE_BTN_FORGOT_PASSWORD = 258,
    E_PID_YOUTUBE_BTN_UPLOAD = 259,
    E_PID_YOUTUBE_BTN_CLOSE = 260,
    E_PID_YOUTUBE_BTN_SAVEAS = 261,
    E_PID_YOUTUBE_TICK_PUBLIC = 262,
    E_PID_YOUTUBE_LB_CATEGORY = 263,
    E_PID_YOUTUBE_LB_QUALITY = 264,
    E_PID_YOUTUBE_LABEL_STATUS = 265,
};

// The six edits in member order: user name, password, title, description, keywords,
// output file.
struct EditRow {
    int32_t id;
    bool multiLine;
    bool password;
    int32_t prompt;
};
constexpr EditRow kEditRows[6] = {
    {CYouTubeDlg::kUserNameId, false, false, E_PID_YOUTUBE_EDIT_USERNAME},
    {CYouTubeDlg::kPasswordId, false, true, E_PID_YOUTUBE_EDIT_PASSWORD},
    {CYouTubeDlg::kTitleId, false, false, E_PID_YOUTUBE_EDIT_TITLE},
    {CYouTubeDlg::kDescriptionId, true, false, E_PID_YOUTUBE_EDIT_DESC},
    {CYouTubeDlg::kKeywordsId, false, false, E_PID_YOUTUBE_EDIT_TAGS},
    {CYouTubeDlg::kOutputFileId, false, false, E_PID_YOUTUBE_EDIT_FILENAME},
};
// Positions in both kEditRows and m_edits, so a reordered row needs the same change here and in
// the initial texts of CreateControls. The output file has to stay last: EnableInputs switches the
// first five edits as a group and treats this one apart.
constexpr int kUser = 0, kPassword = 1, kTitle = 2, kDescription = 3, kKeywords = 4, kOutput = 5;

struct LabelRow {
    int32_t id;
    const char16_t* text;
};
constexpr LabelRow kLabelRows[9] = {
    {301, u"UserName"},   {302, u"Password"},  {303, u"Title *"},   {304, u"Description *"},
    {305, u"Keywords *"}, {306, u"Category *"}, {CYouTubeDlg::kFileNameLabelId, u"File Name"},
    {308, u"Quality *"},  {313, u"*indicates required field"},
};
// Index into kLabelRows and m_labels, not a control id; EnableInputs hides this label when there
// is no mix to render.
constexpr int kFileNameLabel = 6;

struct LinkRow {
    int32_t id;
    const char16_t* text;
    const char16_t* path;
    int32_t prompt;
};
// The rows run parallel to m_links: OnButtonClick finds the pressed link by position and takes the
// path from the same row. Each path starts with a slash because AccountPage appends it directly to
// the host.
constexpr LinkRow kLinkRows[3] = {
    {CYouTubeDlg::kNewAccountId, u"Create New Account", u"/signup", E_PID_YOUTUBE_BTN_NEWACC},
    {CYouTubeDlg::kForgotUserNameId, u"Forgot UserName", u"/forgot_username", E_PID_YOUTUBE_BTN_FORGOT_USERNAME},
    {CYouTubeDlg::kForgotPasswordId, u"Forgot Password", u"/forgot", E_PID_YOUTUBE_BTN_FORGOT_PASSWORD},
};

constexpr const char16_t* kBadFolderText = u"Invalid path/location specified for the rendered file.";
constexpr const char16_t* kCannotWriteText =
    u"The specified rendered file name cannot be accessed. \r\n File may already be in use elsewhere.";
constexpr const char16_t* kRenderErrorText = u"A rendering error has occured";
constexpr const char16_t* kTooLargeText =
    u"Cannot start upload at the file is too large \r\nThe maximum allowed file size is %s.";
constexpr const char16_t* kLowDiskText =
    u"Rendering has been paused because available space on drive %s is running low.";
constexpr const char16_t* kReplaceText = u"%s already exists. \r\nDo you want to replace it?";
constexpr const char16_t* kCloseAllText =
    u"One or more YouTube uploads are currently in progress. \r\nClick Ok to abort these uploads.";

// Open dialogs in the order they were opened, without ownership. The last one supplies the field
// values for the next dialog.
std::vector<YouTubeUploadDlgEntry> g_list;
// Owns the dialogs that have not ended yet; OnExitDialog moves them on to g_closed.
std::vector<std::unique_ptr<CYouTubeDlg>> g_open;
// Ended dialogs waiting for destruction. They are parked here because OnExitDialog is a member
// call on the very object that would be destroyed.
std::vector<std::unique_ptr<CYouTubeDlg>> g_closed;
YouTubeOpenWebPageHook g_openWebPage = nullptr;

// Adapter that lets the settings record call back into a dialog for loading and storing alike. It
// keeps a bare reference, so it is made on the stack just around the registry call.
class CDlgSerializer : public CSerializeCallback {
public:
    explicit CDlgSerializer(CYouTubeDlg& dlg) : m_dlg(dlg) {}
    int Invoke(CBinArchive& archive) override { return m_dlg.SerializeSettings(archive); }

private:
    CYouTubeDlg& m_dlg;
};

bool IsFolder(const CStr& path)
{
    // With an error code the check does not throw for a missing or unreadable path; such a path
    // simply counts as no folder.
    std::error_code error;
    return !path.IsEmpty() && std::filesystem::is_directory(path.ToUtf8(), error);
}

// The mount point of the volume that holds path, as the low-disk label names it.
CStr DriveOf(const CStr& path)
{
    std::error_code error;
    std::string full = std::filesystem::absolute(path.ToUtf8(), error).string();
    std::string root = Mount_FindRoot(full);
    return CStr(root.empty() ? "/" : root.c_str());
}

// The account page at path on the service's own https address; empty without one.
CStr AccountPage(const char16_t* path)
{
    CStr server = WebSettings_Get().serviceServer;
    std::string text = server.ToUtf8();
    // rfind with position 0 tests the prefix only, and a size of 8 or less means that nothing
    // follows the scheme. Either case gives the empty result that disables the links.
    if (text.rfind("https://", 0) != 0 || text.size() <= 8) return CStr();
    // Only a bare host (and port) takes the path: nothing that could move the request.
    std::string host = text.substr(8);
    while (!host.empty() && host.back() == '/') host.pop_back();
    // Trailing slashes are already stripped, so a host part "h:443//" passes as "h:443", while
    // "h/x" or "u@h" is refused and gives no page.
    if (host.empty() || host.find_first_of("/?#@\\ \t\r\n") != std::string::npos) return CStr();
    CStr url(("https://" + host).c_str());
    url += path;
    return url;
}

void Free(std::unique_ptr<CYouTubeDlg>& dlg) { dlg.reset(); }

}  // namespace

const std::vector<YouTubeUploadDlgEntry>& YouTube_UploadDlgList() { return g_list; }

void YouTube_SetOpenWebPageHook(YouTubeOpenWebPageHook hook) { g_openWebPage = hook; }

void YouTube_FreeClosedDlgs()
{
    std::vector<std::unique_ptr<CYouTubeDlg>> closed;
    // The swap leaves g_closed empty while the destructors run, so nothing they trigger can change
    // the vector being walked.
    closed.swap(g_closed);
    for (auto& dlg : closed) Free(dlg);
}

// With a mix the dialog renders before it uploads; without one it uploads the file at path. The
// fields of previous are read now, since that dialog may be gone later, and are held in the m_copy
// members until CreateControls has edits to put them in.
CYouTubeDlg::CYouTubeDlg(CTimeline* mix, const CStr& path, int32_t targetId, WindowId owner, CYouTubeDlg* previous)
    : CWndBase(owner, kYouTubeDlgTemplate, CPointV(0, 0), 0, kYouTubeIconUpload), m_targetId(targetId)
{
    if (previous) {
        m_copyUserName = previous->GetEditText(kUserNameId);
        m_copyPassword = previous->GetEditText(kPasswordId);
        m_copyTitle = previous->GetEditText(kTitleId);
        m_copyDescription = previous->GetEditText(kDescriptionId);
        m_copyKeywords = previous->GetEditText(kKeywordsId);
        if (previous->m_category) m_copyCategory = previous->m_category->GetSelectedText();
        if (previous->m_public) m_copyPublic = previous->m_public->IsChecked() ? 1 : 0;
        m_copied = true;
    }
    if (mix) {
        // The dialog works on a document of its own, filled from mix at the same target size, and
        // releases it in the destructor.
        m_mix = SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, mix->GetTargetWidth(), mix->GetTargetHeight(),
                                                false, nullptr, nullptr, nullptr);
        if (m_mix) m_mix->CopyFrom(mix);
    } else {
        m_filePath = path;
    }
}

CYouTubeDlg::~CYouTubeDlg()
{
    // The jobs go before the document is released, because the render was started on m_mix.
    DeleteJobs();
    m_config.reset();
    // CreateControls wipes this copy once it is used; this call covers a dialog whose controls
    // were never made.
    YouTube_WipeText(m_copyPassword);
    if (m_mix) m_mix->Release();
}

// Every start of a job calls this first, so a login check, a render and an upload never exist side
// by side. The configuration download is separate and stays.
void CYouTubeDlg::DeleteJobs()
{
    m_job.reset();
    m_render.reset();
}

WindowId CYouTubeDlg::GetEdit(int32_t id) const
{
    for (int i = 0; i < 6; ++i)
        if (kEditRows[i].id == id) return m_edits[i].GetWindow();
    return 0;
}

// An id that is not in kEditRows yields an empty text, as GetEdit returns 0 for it.
CStr CYouTubeDlg::GetEditText(int32_t id) const
{
    WindowId edit = GetEdit(id);
    return edit ? Wnd_GetText(edit) : CStr();
}

void CYouTubeDlg::SetEditText(int32_t id, const CStr& text)
{
    for (int i = 0; i < 6; ++i)
        if (kEditRows[i].id == id) m_edits[i].SetText(text.GetString());
}

CStr CYouTubeDlg::GetStatusText() const { return m_status ? m_status->GetText() : CStr(); }
bool CYouTubeDlg::IsStatusShown() const { return m_status && m_status->IsVisible(); }
CStr CYouTubeDlg::GetQualityText() const { return m_quality ? m_quality->GetText() : CStr(); }

void CYouTubeDlg::OnCreate()
{
    CWndBase::OnCreate();
    CreateControls();
}

void CYouTubeDlg::CreateControls()
{
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kYouTubeDlgTemplate);
    const DrawFont* font = GetFont() ? GetFont()->GetFont() : nullptr;
    const char16_t* initial[6] = {u"", u"", u"Enter a title for your creation here",
                                  u"Enter a description for your creation here", u"surfing, water, waves", nullptr};
    // The default name has no extension; OnUploadClicked adds the one of the render target before
    // the file is used.
    CStr output = AppOpts_GetUploadsFolder() + u"/" + u"Upload 1";
    for (int i = 0; i < 6; ++i) {
        CRectV r = DlgRes_GetItemRect(row, kEditRows[i].id);
        WinControlParams params;
        // The edits are platform child windows that m_edits attaches to by id, whereas the other
        // controls are grobs under the root. Both take their place from the same dialog template.
        params.className = "Edit";
        params.style = kWsVisible | kEsAutoHScroll;
        if (kEditRows[i].multiLine) params.style |= kEsMultiLine | kWsVScroll | kEsAutoVScroll | kEsWantReturn;
        if (kEditRows[i].password) params.style |= kEsPassword;
        params.exStyle = kWsExClientEdge;
        params.rect = WinRect{r.left, r.top, r.right, r.bottom};
        params.parent = GetWindow();
        params.controlId = kEditRows[i].id;
        Win_CreateControl(params);
        m_edits[i].Attach(GetWindow(), kEditRows[i].id);
        m_edits[i].SetFontCopy(font);
        m_edits[i].SetNoLimit();
        m_edits[i].SetText(i == kOutput ? output.GetString() : initial[i]);
        GIDX_PromptSetWnd(m_edits[i].GetWindow(), kEditRows[i].prompt);
    }

    for (int i = 0; i < 9; ++i) {
        m_labels[i] = std::make_unique<CGrobLabel>(&root);
        DlgRes_PlaceGrob(kLabelRows[i].id, &root, row, m_labels[i].get());
        m_labels[i]->RemoveFrame();
        m_labels[i]->SetText(CStr(kLabelRows[i].text));
    }
    for (int i = 0; i < 3; ++i) {
        m_links[i] = std::make_unique<CGrobButton>(&root, this);
        DlgRes_PlaceGrob(kLinkRows[i].id, &root, row, m_links[i].get());
        m_links[i]->SetText(CStr(kLinkRows[i].text));
        m_links[i]->SetFlat(true);
        m_links[i]->SetPromptId(kLinkRows[i].prompt);
        // Without the service's address there is no page to open.
        m_links[i]->Enable(!AccountPage(kLinkRows[i].path).IsEmpty());
    }
    m_close = std::make_unique<CGrobButton>(&root, this);
    DlgRes_PlaceGrob(kCloseId, &root, row, m_close.get());
    m_close->SetText(CStr(u"Close"));
    m_close->SetCentreText(true);
    m_close->SetPromptId(E_PID_YOUTUBE_BTN_CLOSE);
    m_upload = std::make_unique<CGrobButton>(&root, this);
    DlgRes_PlaceGrob(kUploadId, &root, row, m_upload.get());
    m_upload->SetText(CStr(u"Upload"));
    m_upload->SetIcon(CPointV(24, 24), kYouTubeIconUpload);
    m_upload->SetPromptId(E_PID_YOUTUBE_BTN_UPLOAD);
    m_saveAs = std::make_unique<CGrobButton>(&root, this);
    DlgRes_PlaceGrob(kSaveAsId, &root, row, m_saveAs.get());
    m_saveAs->SetText(CStr(u"..."));
    m_saveAs->SetCentreText(true);
    m_saveAs->SetPromptId(E_PID_YOUTUBE_BTN_SAVEAS);
    m_public = std::make_unique<CGrobButton>(&root, this);
    DlgRes_PlaceGrob(kPublicId, &root, row, m_public.get());
    m_public->SetToggle();
    m_public->SetText(CStr(u"Public"));
    m_public->SetChecked(true);
    m_public->SetPromptId(E_PID_YOUTUBE_TICK_PUBLIC);
    m_category = std::make_unique<CGrobComboBox>(&root, nullptr);
    DlgRes_PlaceGrob(kCategoryId, &root, row, m_category.get());
    m_category->SetPromptId(E_PID_YOUTUBE_LB_CATEGORY);
    m_progress = std::make_unique<CGrobProgress>(&root, true, true, false);
    DlgRes_PlaceGrob(kProgressId, &root, row, m_progress.get());
    m_progress->SetVisible(false);
    m_status = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(kStatusId, &root, row, m_status.get());
    m_status->RemoveFrame();
    m_status->SetWordBreak();
    m_status->SetPromptId(E_PID_YOUTUBE_LABEL_STATUS);
    m_quality = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(kQualityId, &root, row, m_quality.get());
    m_quality->RemoveFrame();
    m_quality->SetPromptId(E_PID_YOUTUBE_LB_QUALITY);
    // Timer uses the controls without null checks, so the ticker comes after all of them.
    m_ticker = std::make_unique<CTicker>(&root, *this);
    root.SetPromptId(E_PID_YOUTUBE);
    root.SetPlacement(root.GetRect());

    // The record is loaded only now because SerializeSettings writes straight into the controls.
    // What it sets replaces the initial texts above.
    CDlgSerializer serializer(*this);
    Registry_LoadObject(CStr(kYouTubeUploadRecord), serializer);

    CStr caption;
    if (m_mix) caption = u"Render & Upload to YouTube";
    else caption.Format(u"Upload %s to YouTube", Path_GetFileName(m_filePath).GetString());
    SetCaption(caption.ToUtf8().c_str());

    EnableInputs(true);
    // Applied after the record, so values from the previous dialog win over stored ones. The
    // output file is not carried over, and the category waits in m_copyCategory until
    // FillCategories has a list to search.
    if (m_copied) {
        m_edits[kUser].SetText(m_copyUserName.GetString());
        m_edits[kPassword].SetText(m_copyPassword.GetString());
        YouTube_WipeText(m_copyPassword);
        m_edits[kTitle].SetText(m_copyTitle.GetString());
        m_edits[kDescription].SetText(m_copyDescription.GetString());
        m_edits[kKeywords].SetText(m_copyKeywords.GetString());
        if (m_public->IsChecked() != (m_copyPublic != 0)) m_public->SetChecked(m_copyPublic != 0);
    }
    CStr quality;
    if (m_mix) quality.Format(u"Upload Quality : %s", TargetSize_GetDisplayText(m_targetId, false).GetString());
    else quality.Format(u"Upload video : %s", m_filePath.GetString());
    m_quality->SetText(quality);
    SetStatus(YouTube_GetUserAdvice());
    // From this state Timer starts the configuration download, and it fills the category list and
    // turns idle when that is done.
    m_state = kInitialising;
}

// Serves both directions: when storing it gathers the fields from the controls, when loading it
// spreads the read values over them. A field added to one half therefore belongs in the other as
// well.
int CYouTubeDlg::SerializeSettings(CBinArchive& archive)
{
    CYouTubeUploadEntries entries;
    if (archive.IsStoring()) {
        entries.userName = GetEditText(kUserNameId);
        entries.password = GetEditText(kPasswordId);
        entries.title = GetEditText(kTitleId);
        entries.description = GetEditText(kDescriptionId);
        entries.keywords = GetEditText(kKeywordsId);
        entries.isPublic = m_public && m_public->IsChecked() ? 1 : 0;
        entries.category = m_category ? m_category->GetSelectedText() : CStr();
        entries.outputFile = GetEditText(kOutputFileId);
        return YouTube_SerializeUploadEntries(archive, entries);
    }
    // Seeded with the present tick, so that a load which leaves this value alone does not change
    // the button.
    entries.isPublic = m_public && m_public->IsChecked() ? 1 : 0;
    int result = YouTube_SerializeUploadEntries(archive, entries);
    SetEditText(kUserNameId, entries.userName);
    SetEditText(kPasswordId, entries.password);
    SetEditText(kTitleId, entries.title);
    SetEditText(kDescriptionId, entries.description);
    SetEditText(kKeywordsId, entries.keywords);
    SetEditText(kOutputFileId, entries.outputFile);
    if (m_public && m_public->IsChecked() != (entries.isPublic != 0)) m_public->SetChecked(entries.isPublic != 0);
    // The list is filled once the configuration is in: the label is applied then.
    if (!m_copied) {
        // When a previous dialog was copied, m_copyCategory already holds its choice, and the
        // stored one must not replace it.
        m_copyCategory = entries.category;
    }
    return result;
}

void CYouTubeDlg::SetStatus(const CStr& text)
{
    if (m_status) m_status->SetText(text);
}

void CYouTubeDlg::FillCategories()
{
    m_category->ResetContent();
    const int32_t count = YouTube_GetCategoryCount();
    // The table index goes along with each label because SortItems changes the order; a position
    // in the list is then no longer a position in the table.
    for (int32_t i = 0; i < count; ++i) m_category->AddString(YouTube_GetCategoryLabel(i), false, false, 0, i);
    m_category->SortItems();
    if (!m_copyCategory.IsEmpty()) {
        int32_t index = m_category->FindStringNoCase(m_copyCategory);
        // A remembered label that the current table no longer has gives a negative index, and no
        // selection is made for it.
        if (index >= 0) m_category->SetCurSel(index);
    }
}

// The state machine of the dialog. The switch handles the current state and may leave a message;
// the part after it brings the status text, the buttons and the inputs into line with the state
// that results, within the same tick.
void CYouTubeDlg::Timer(const CGrobTickInfo& tick)
{
    // After OnExitDialog the jobs are gone and the windows are going, so a late tick must not
    // touch them. The divider thins out the ticks that do any work.
    if (m_exited || !GetWindow() || !tick.HasFired(kTickDiv10)) return;
    CStr message;
    switch (m_state) {
    case kInitialising:
        // The first tick in this state creates the download and later ticks only ask whether it is
        // done, which keeps the window responsive meanwhile.
        if (!m_config) {
            m_config = std::make_unique<CYouTubeDownloadConfigFiles>();
            message = u"Initialising...";
        } else if (m_config->IsDone()) {
            m_config.reset();
            m_state = kIdle;
            // The categories can be listed only now, when the download has ended. The advice is
            // read again too, as it may have changed since CreateControls showed it.
            FillCategories();
            message = YouTube_GetUserAdvice();
        }
        break;
    // This and the other message states last one tick: a handler sets the state, the text is shown
    // here, and the dialog is idle again.
    case kBadFolder:
        message = kBadFolderText;
        m_state = kIdle;
        break;
    case kCannotWrite:
        message = kCannotWriteText;
        m_state = kIdle;
        break;
    case kRendering:
        if (!m_render) {
            m_state = kRenderFailed;
            break;
        }
        // The hidden bar marks the first tick of the render, so its clock and caption are set once
        // and not on every tick.
        if (!m_progress->IsVisible()) {
            m_progress->SetVisible(true);
            m_progress->RestartClock();
            m_progress->SetCaption(CStr(u"Rendering..."));
            m_status->SetVisible(false);
        }
        m_progress->SetPercent(m_render->GetProgress(), m_render->GetBytesWritten());
        if (m_render->GetState() == CRenderFile::kDone) {
            m_render.reset();
            m_progress->SetVisible(false);
            // Cleared before the lookup, so that a file which cannot be looked up leaves no older
            // signature in force.
            m_hasLastRender = false;
            if (CMediaFile* media = CMediaFile::Lookup(m_filePath)) {
                // Remembered so that a later click on Upload can send this file without rendering
                // it again; OnUploadClicked compares against it.
                m_lastRender = media->GetSignature();
                m_hasLastRender = m_lastRender.IsValid();
                media->Release();
            }
            StartUpload();
        } else if (tick.HasFired(kTickDiv300) && DriveMon_IsDiskSpaceLow(m_filePath)) {
            // Low space pauses the render instead of ending it. The test here runs on a rarer
            // tick, while the paused state looks for free space on each tick that passes the check
            // at the top and then resumes.
            m_state = kRenderPaused;
            m_render->SetPaused(true);
            m_progress->Pause();
            CStr label;
            label.Format(kLowDiskText, DriveOf(m_filePath).GetString());
            m_progress->SetLabel(true, label);
        }
        break;
    case kRenderFailed:
        m_render.reset();
        message = kRenderErrorText;
        m_state = kIdle;
        break;
    case kRenderPaused:
        if (m_render && !DriveMon_IsDiskSpaceLow(m_filePath)) {
            m_render->SetPaused(false);
            m_progress->SetLabel(false, CStr());
            m_progress->Resume();
            m_state = kRendering;
        }
        break;
    case kUploadFailed:
        // The reason has to be read before the job that holds it is dropped.
        if (m_job) m_job->GetStatusText(message);
        m_job.reset();
        m_state = kIdle;
        break;
    case kTooLarge:
        message.Format(kTooLargeText, YouTube_FormatFileSize().GetString());
        m_state = kIdle;
        break;
    case kUploading: {
        if (!m_job) {
            m_state = kUploadFailed;
            break;
        }
        int64_t sent = 0;
        const int32_t status = m_job->GetStatus();
        const float percent = m_job->GetProgress(sent);
        if (status < 0) {
            m_state = kUploadFailed;
        } else if (status == 5) {
            // Closing ends the dialog and its jobs, so the code after the switch must not run on
            // it; hence return and not break.
            Close(0);
            return;
        } else if (status == 2) {
            message = u"Authenticating...";
        } else {
            // The bar replaces the status label once the job is past the states handled above;
            // until then "Authenticating..." needs the label visible.
            if (!m_progress->IsVisible()) {
                m_progress->SetVisible(true);
                m_progress->RestartClock();
                m_status->SetVisible(false);
                m_progress->SetCaption(CStr(u"Uploading..."));
            }
            m_progress->SetPercent(percent, sent);
        }
        break;
    }
    case kCheckingLogin: {
        if (!m_job) {
            m_state = kIdle;
            break;
        }
        // The status first: a failure that lands between the two reads then still shows
        // its own text, never the stale "Authenticating".
        const int32_t status = m_job->GetStatus();
        m_job->GetStatusText(message);
        if (status == 3) {
            // StartRender deletes m_job, so the job must not be used after this call. Its status
            // text is already in message.
            StartRender();
        } else if (status < 0) {
            // The job's text stays as the message; the job goes.
            AbortUpload();
            // AbortUpload has just set kUploadAborted; overwriting it keeps "Upload aborted by
            // user" from replacing the job's own text on the next tick.
            m_state = kIdle;
        }
        break;
    }
    case kRenderAborted:
        message = u"Render aborted by user";
        m_state = kIdle;
        // A render aborted while paused still has the low-disk label on the bar.
        m_progress->SetLabel(false, CStr());
        break;
    case kUploadAborted:
        message = u"Upload aborted by user";
        m_state = kIdle;
        m_progress->SetLabel(false, CStr());
        break;
    default:
        break;
    }

    // Most ticks bring no message, and the last text then stays on the label.
    if (!message.IsEmpty()) {
        SetStatus(message);
        Log_Write(9, "CYouTubeDlg::Timer", __LINE__, u"%s", message.GetString());
    }
    // Taken after the switch, so a state that changed in this tick already shows on the button,
    // which starts an upload when idle and aborts one otherwise.
    const bool idle = m_state == kIdle;
    m_upload->SetText(CStr(idle ? u"Upload" : u"Abort Upload"));
    const int32_t icon = idle ? kYouTubeIconUpload : kYouTubeIconAbort;
    if (m_upload->GetIcon() != icon) m_upload->SetIcon(CPointV(24, 24), icon);
    EnableInputs(idle);
    bool ready = !Wnd_IsTextEmpty(m_edits[kUser].GetWindow()) && !Wnd_IsTextEmpty(m_edits[kPassword].GetWindow()) &&
                 !Wnd_IsTextEmpty(m_edits[kTitle].GetWindow()) &&
                 !Wnd_IsTextEmpty(m_edits[kDescription].GetWindow()) &&
                 !Wnd_IsTextEmpty(m_edits[kKeywords].GetWindow());
    // The output file counts only for a mix; for a plain file its edit is hidden and may be empty.
    if (m_mix && Wnd_IsTextEmpty(m_edits[kOutput].GetWindow())) ready = false;
    // The fields cannot change while a job runs, so Abort stays available then.
    m_upload->Enable(ready);
    if (idle) {
        m_progress->SetVisible(false);
        m_status->SetVisible(true);
    }
}

void CYouTubeDlg::EnableInputs(bool enable)
{
    // Timer calls this on each working tick; the remembered value limits the switching of this
    // group to real changes. The controls below depend on more than the flag and are set every
    // time.
    if (m_inputsEnabled != (enable ? 1 : 0)) {
        m_inputsEnabled = enable ? 1 : 0;
        for (int i = 0; i < 5; ++i) m_edits[i].Enable(enable);
        // A link needs both idle inputs and a usable service address, so enabling the inputs does
        // not revive a link without a page.
        for (int i = 0; i < 3; ++i) m_links[i]->Enable(enable && !AccountPage(kLinkRows[i].path).IsEmpty());
        m_saveAs->Enable(enable);
        m_public->Enable(enable);
        m_category->Enable(enable);
    }
    m_edits[kOutput].Enable(enable);
    const bool mix = m_mix != nullptr;
    m_edits[kOutput].Show(mix);
    m_saveAs->SetVisible(mix);
    m_labels[kFileNameLabel]->SetVisible(mix);
    // Closing by the button is held back while the configuration is still being fetched.
    m_close->Enable(m_state != kInitialising);
}

void CYouTubeDlg::OnButtonClick(CGrobButton* button)
{
    if (button == m_close.get()) {
        Close(0);
    } else if (button == m_upload.get()) {
        // One button serves three purposes, chosen by state: a running or paused render is
        // aborted, a login check or upload is aborted, and otherwise a new upload begins.
        if (m_state == kRendering || m_state == kRenderPaused) AbortRender();
        else if (m_state == kUploading || m_state == kCheckingLogin) AbortUpload();
        else OnUploadClicked();
    } else if (button == m_saveAs.get()) {
        OnBrowse();
    } else {
        for (int i = 0; i < 3; ++i)
            if (button == m_links[i].get()) OpenAccountPage(kLinkRows[i].path);
    }
}

void CYouTubeDlg::OpenAccountPage(const char16_t* path)
{
    CStr url = AccountPage(path);
    // Without an address or an installed hook the click does nothing.
    if (!url.IsEmpty() && g_openWebPage) g_openWebPage(url);
}

void CYouTubeDlg::OnBrowse()
{
    CStr path = GetEditText(kOutputFileId);
    int filterIndex = 0;
    if (!ShowSaveFileDialog(CStr(u"Render To File..."), TargetSize_GetFilter(m_targetId), GetWindow(), path,
                            filterIndex))
        return;
    // Whatever extension was picked or typed gives way to that of the render target: "clip.avi"
    // becomes "clip.mp4" when the target's extension is "mp4".
    Path_RemoveExtension(path);
    path += u".";
    path += TargetSize_GetExtension(m_targetId);
    SetEditText(kOutputFileId, path);
}

// Needs m_filePath set and the controls made. The request holds a copy of the password, which both
// callers wipe as soon as the job is constructed, so the job must have taken what it needs by
// then.
void CYouTubeDlg::FillRequest(CUploadInfo& request) const
{
    request.userName = GetEditText(kUserNameId);
    request.password = GetEditText(kPasswordId);
    request.filePath = m_filePath;
    request.title = GetEditText(kTitleId);
    request.description = GetEditText(kDescriptionId);
    request.keywords = GetEditText(kKeywordsId);
    request.category = m_category->GetSelectedText();
    request.isPublic = m_public->IsChecked() ? 1 : 0;
}

// A plain file is uploaded at once. For a mix the output path is checked first, then an unchanged
// earlier render is reused, and otherwise the login is tested before rendering, so a refused
// account costs no render time.
void CYouTubeDlg::OnUploadClicked()
{
    DeleteJobs();
    if (!m_mix) {
        StartUpload();
        return;
    }
    CStr path = GetEditText(kOutputFileId);
    // Tested before File_CanCreate, so a wrong folder gets its own message and not the one about a
    // file in use.
    if (!IsFolder(Path_GetFolder(path))) {
        m_state = kBadFolder;
        return;
    }
    Path_RemoveExtension(path);
    path += u".";
    path += TargetSize_GetExtension(m_targetId);
    SetEditText(kOutputFileId, path);
    if (!File_CanCreate(path)) {
        m_state = kCannotWrite;
        return;
    }
    // Set only after the path has passed both checks; the render, the upload and the low-disk test
    // all use this member and not the edit.
    m_filePath = path;
    if (m_hasLastRender) {
        CMediaFile* media = CMediaFile::Lookup(m_filePath);
        // The signature is that of the file now on disk. Another output name or a file changed
        // since the render does not match, and the mix is rendered again.
        const bool same = media && media->GetSignature() == m_lastRender;
        if (media) media->Release();
        if (same) {
            StartUpload();
            return;
        }
    }
    m_hasLastRender = false;
    // A file below this minimum size is overwritten without asking. Answering anything but Yes
    // returns with the state unchanged and no job started.
    if (File_ExistsMinSize(m_filePath, 3)) {
        CStr question;
        question.Format(kReplaceText, Path_GetFileName(m_filePath).GetString());
        if (AppMessageBox(GetWindow(), question, kMbYesNo | kMbIconWarning) != kIdYes) return;
    }
    CUploadInfo request;
    FillRequest(request);
    // The second argument true makes this the login check: Timer waits for status 3 and then calls
    // StartRender. StartUpload passes false for the transfer itself.
    m_job = std::make_unique<CYouTubeUpload>(request, true);
    YouTube_WipeText(request.password);
    m_state = kCheckingLogin;
}

void CYouTubeDlg::StartRender()
{
    DeleteJobs();
    bool ok = false;
    // The constructor reports through ok, and Start runs only if it succeeded. If either fails,
    // the half-made render is dropped and Timer shows the error on its next tick.
    m_render = std::make_unique<CRenderFile>(m_mix, GetWindow(), m_filePath, m_targetId, ok);
    if (ok) ok = m_render->Start();
    if (ok) {
        m_state = kRendering;
    } else {
        m_render.reset();
        m_state = kRenderFailed;
    }
}

// Reached from a click for a plain file, from a click for an unchanged render, and from Timer
// after a finished render. In each case m_filePath already names a complete file.
void CYouTubeDlg::StartUpload()
{
    DeleteJobs();
    CStr refusal;
    // The limits are tested before a job exists, so nothing of a refused file is sent.
    if (!YouTube_CheckFileLimits(m_filePath, refusal, false)) {
        m_state = kTooLarge;
        return;
    }
    CUploadInfo request;
    FillRequest(request);
    m_job = std::make_unique<CYouTubeUpload>(request, false);
    YouTube_WipeText(request.password);
    m_state = kUploading;
}

void CYouTubeDlg::AbortRender()
{
    // The state changes before the render is dropped; Timer then shows the text and returns to
    // idle.
    if (m_state == kRendering || m_state == kRenderPaused) m_state = kRenderAborted;
    m_render.reset();
}

void CYouTubeDlg::AbortUpload()
{
    // Timer also calls this for a failed login check and then sets its own state over this one.
    if (m_state == kUploading || m_state == kCheckingLogin) m_state = kUploadAborted;
    m_job.reset();
}

void CYouTubeDlg::OnDestroy()
{
    OnExitDialog();
    CWndBase::OnDestroy();
}

// Ends the dialog's work once, however often it is called: stores the fields, stops the jobs and
// takes the dialog off the lists. OnDestroy calls it before the base class, while the edits can
// still be read.
void CYouTubeDlg::OnExitDialog()
{
    if (m_exited) return;
    // Set first, so that a call arriving while the steps below run returns at once.
    m_exited = true;
    Log_Write(1, "CYouTubeDlg::OnExitDialog", __LINE__, u"Closing dialog");
    for (CWin32Edit& edit : m_edits) GIDX_PromptRemoveWnd(edit.GetWindow());
    CDlgSerializer serializer(*this);
    Registry_SaveObject(serializer, CStr(kYouTubeUploadRecord));
    // The transfers stop now; the object itself goes once its own call has returned.
    m_config.reset();
    DeleteJobs();
    m_state = kIdle;
    for (size_t i = 0; i < g_list.size(); ++i) {
        if (g_list[i].dialog != this) continue;
        g_list.erase(g_list.begin() + long(i));
        break;
    }
    for (size_t i = 0; i < g_open.size(); ++i) {
        if (g_open[i].get() != this) continue;
        // Only the ownership moves, so this stays valid until the method returns; the erase below
        // removes the emptied pointer.
        g_closed.push_back(std::move(g_open[i]));
        g_open.erase(g_open.begin() + long(i));
        break;
    }
}

int YouTube_OpenUploadDlg(CTimeline* mix, const CStr& path, int32_t targetId, uintptr_t parent)
{
    YouTube_FreeClosedDlgs();
    if (!path.IsEmpty()) {
        for (const YouTubeUploadDlgEntry& entry : g_list) {
            // The same file for the same target brings its existing window forward instead of
            // opening a second one. Mix dialogs are listed with an empty path and so never match
            // here.
            if (entry.targetId != targetId || entry.path.CompareNoCase(path.GetString()) != 0) continue;
            Win_Restore(entry.dialog->GetWindow());
            Win_Raise(entry.dialog->GetWindow());
            Win_SetFocus(entry.dialog->GetWindow());
            return 1;
        }
    }
    // Read before the new dialog is listed, as the last entry would otherwise be the new dialog
    // itself.
    CYouTubeDlg* previous = g_list.empty() ? nullptr : g_list.back().dialog;
    auto dlg = std::make_unique<CYouTubeDlg>(mix, mix ? CStr() : path, targetId, WindowId(parent), previous);
    CYouTubeDlg* raw = dlg.get();
    g_open.push_back(std::move(dlg));
    // Both lists are filled before Create, so that OnExitDialog finds the entries even if the
    // window fails. The raw pointer holds because the lists only pass the object on.
    g_list.push_back(YouTubeUploadDlgEntry{raw, mix ? CStr() : path, targetId});
    if (!raw->Create(false)) {
        // A window that could not be made has ended already.
        return 1;
    }
    raw->Cascade();
    raw->Show(true);
    return 1;
}

bool YouTube_IsUploading()
{
    for (const YouTubeUploadDlgEntry& entry : g_list)
        if (entry.dialog->IsBusy()) return true;
    return false;
}

int YouTube_CanClose()
{
    // The question appears only while something is uploading, and anything but OK leaves every
    // dialog open.
    if (YouTube_IsUploading() &&
        AppMessageBox(0, CStr(kCloseAllText), kMbOkCancel | kMbIconWarning) != kIdOk)
        return 0;
    // Each pass removes an entry, either through OnExitDialog during Close or by the pop below, so
    // the loop ends. The pointer comparison keeps the pop from dropping a different dialog when
    // Close has already removed this one.
    while (!g_list.empty()) {
        CYouTubeDlg* dlg = g_list.back().dialog;
        dlg->Close(0);
        // A dialog that could not end now is taken off the list all the same.
        if (!g_list.empty() && g_list.back().dialog == dlg) g_list.pop_back();
    }
    YouTube_FreeClosedDlgs();
    return 1;
}

void YouTube_ConnectTimelineHooks()
{
    TimelineUploadHooks hooks;
    hooks.checkConfig = &CheckDownloadCfgFiles;
    hooks.getPlayLengthLimit = [](CStr& text) {
        // The text is made first because formatting may bring in a newer configuration; the number
        // read afterwards then belongs to the same set.
        text = YouTube_FormatPlayLength();
        return YouTube_GetConfig().playLengthLimit;
    };
    hooks.openUploadDialog = &YouTube_OpenUploadDlg;
    Timeline_SetUploadHooks(hooks);
}

}  // namespace velmor
