// CYouTubeDlg: the modeless dialog that uploads a media file, or renders a mix to an
// upload target and uploads that, to the video service (template 15267). A tick-driven
// state machine runs the configuration download, the credential check, the render and
// the upload; the entries are remembered with the password only in protected form.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/MediaSig.h"
#include "foundation/Str.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/Win32Edit.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CBinArchive;
class CGrobButton;
class CGrobComboBox;
class CGrobLabel;
class CGrobProgress;
class CGrobTickInfo;
class CRenderFile;
class CTimeline;
class CYouTubeDownloadConfigFiles;
class CYouTubeUpload;
struct CUploadInfo;

inline constexpr int32_t kYouTubeDlgTemplate = 15267;
inline constexpr int32_t kYouTubeIconUpload = 213;
inline constexpr int32_t kYouTubeIconAbort = 211;

class CYouTubeDlg : public CWndBase, public CGrobButtonListener {
public:
    enum State : int32_t {
        kIdle = 0,
        kInitialising = 1,
        kBadFolder = 3,
        kCannotWrite = 4,
        kRendering = 5,
        kRenderFailed = 6,
        kRenderPaused = 7,
        kUploadFailed = 8,
        kTooLarge = 9,
        kUploading = 10,
        kCheckingLogin = 11,
        kRenderAborted = 12,
        kUploadAborted = 13,
    };

    // Template item ids: the six edits as the template numbers them, then ours.
    static constexpr int32_t kUserNameId = 259;
    static constexpr int32_t kPasswordId = 260;
    static constexpr int32_t kTitleId = 262;
    static constexpr int32_t kDescriptionId = 264;
    static constexpr int32_t kKeywordsId = 193;
    static constexpr int32_t kOutputFileId = 267;
    static constexpr int32_t kNewAccountId = 310;
    static constexpr int32_t kForgotUserNameId = 311;
    static constexpr int32_t kForgotPasswordId = 312;
    static constexpr int32_t kCategoryId = 320;
    static constexpr int32_t kPublicId = 321;
    static constexpr int32_t kSaveAsId = 322;
    static constexpr int32_t kProgressId = 323;
    static constexpr int32_t kStatusId = 324;
    static constexpr int32_t kQualityId = 309;
    static constexpr int32_t kFileNameLabelId = 307;
    static constexpr int32_t kUploadId = 1;
    static constexpr int32_t kCloseId = 2;

    // mix: the mix to render (copied at once; later edits do not reach the upload), or
    // null for the file at path. previous: the dialog whose entries this one takes over.
    CYouTubeDlg(CTimeline* mix, const CStr& path, int32_t targetId, WindowId owner, CYouTubeDlg* previous);
    ~CYouTubeDlg() override;

    // One tick of the dialog's clock; the state machine runs on every 10th.
    void Timer(const CGrobTickInfo& tick);
    void OnUploadClicked();
    void StartUpload();
    void StartRender();
    void AbortRender();
    void AbortUpload();
    void EnableInputs(bool enable);
    void OnBrowse();
    bool IsBusy() const { return m_state != kIdle; }
    int SerializeSettings(CBinArchive& archive);

    int32_t GetState() const { return m_state; }
    int32_t GetTargetId() const { return m_targetId; }
    const CStr& GetFilePath() const { return m_filePath; }
    bool IsMixUpload() const { return m_mix != nullptr; }
    // The controls, for the dialog's owner and its checks; null before creation.
    WindowId GetEdit(int32_t id) const;
    CStr GetEditText(int32_t id) const;
    void SetEditText(int32_t id, const CStr& text);
    CGrobButton* GetUploadButton() const { return m_upload.get(); }
    CGrobButton* GetPublicToggle() const { return m_public.get(); }
    CGrobButton* GetLinkButton(int32_t index) const { return m_links[index].get(); }
    CGrobComboBox* GetCategoryList() const { return m_category.get(); }
    CGrobProgress* GetProgress() const { return m_progress.get(); }
    CStr GetStatusText() const;
    bool IsStatusShown() const;
    CStr GetQualityText() const;
    CRenderFile* GetRenderJob() const { return m_render.get(); }
    CYouTubeUpload* GetUploadJob() const { return m_job.get(); }

protected:
    void OnCreate() override;
    void OnDestroy() override;
    bool OnOK() override { return false; }  // Enter does not end the dialog
    void OnButtonClick(CGrobButton* button) override;

private:
    // Hands the dialog's tick to Timer.
    class CTicker : public CGrob {
    public:
        CTicker(CGrob* parent, CYouTubeDlg& dlg) : CGrob(parent, false), m_dlg(dlg) {}
        void OnTick(const CGrobTickInfo& tick) override { m_dlg.Timer(tick); }

    private:
        CYouTubeDlg& m_dlg;
    };

    void CreateControls();
    void OnExitDialog();
    void OpenAccountPage(const char16_t* path);
    void FillRequest(CUploadInfo& request) const;
    void FillCategories();
    void SetStatus(const CStr& text);
    void DeleteJobs();

    int32_t m_targetId;
    CWin32Edit m_edits[6];
    std::unique_ptr<CGrobLabel> m_labels[9];
    std::unique_ptr<CGrobButton> m_links[3];
    std::unique_ptr<CGrobButton> m_close;
    std::unique_ptr<CGrobButton> m_upload;
    std::unique_ptr<CGrobButton> m_saveAs;
    std::unique_ptr<CGrobButton> m_public;
    std::unique_ptr<CGrobComboBox> m_category;
    std::unique_ptr<CGrobProgress> m_progress;
    std::unique_ptr<CGrobLabel> m_status;
    std::unique_ptr<CGrobLabel> m_quality;
    std::unique_ptr<CTicker> m_ticker;
    CStr m_filePath;
    CTimeline* m_mix = nullptr;  // one reference to the private copy
    std::unique_ptr<CYouTubeUpload> m_job;
    std::unique_ptr<CRenderFile> m_render;
    std::unique_ptr<CYouTubeDownloadConfigFiles> m_config;
    MediaSig m_lastRender;
    bool m_hasLastRender = false;
    // Entries taken over from the dialog opened before this one.
    bool m_copied = false;
    CStr m_copyUserName;
    CStr m_copyPassword;
    CStr m_copyTitle;
    CStr m_copyDescription;
    CStr m_copyKeywords;
    CStr m_copyCategory;
    int32_t m_copyPublic = 1;
    int32_t m_state = kInitialising;
    int32_t m_inputsEnabled = -1;
    bool m_exited = false;
};

// The open dialogs, in the order they were opened; the path is empty for a mix.
struct YouTubeUploadDlgEntry {
    CYouTubeDlg* dialog;
    CStr path;
    int32_t targetId;
};
const std::vector<YouTubeUploadDlgEntry>& YouTube_UploadDlgList();

// Brings an open dialog of the same file and target to the front, or opens a new one. 1.
int YouTube_OpenUploadDlg(CTimeline* mix, const CStr& path, int32_t targetId, uintptr_t parent);
// Some dialog is not idle.
bool YouTube_IsUploading();
// Frees dialogs closed since the last call (a dialog is never freed inside its own call).
void YouTube_FreeClosedDlgs();

// The account pages open through the application's web tab, which lies above this
// module: the program start connects it. Without it the links do nothing.
using YouTubeOpenWebPageHook = void (*)(const CStr& url);
void YouTube_SetOpenWebPageHook(YouTubeOpenWebPageHook hook);
// Connects the playable timeline's upload checks (configuration, length limit, dialog).
void YouTube_ConnectTimelineHooks();

}  // namespace velmor
