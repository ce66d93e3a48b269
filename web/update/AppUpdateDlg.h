// CAppUpdateDlg: the modeless "Download Application Update" dialog (template 15268). A
// state machine on the dialog's tick learns the offer, downloads the update bundle,
// verifies it and offers Install, which hands over to the install controller.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Str.h"
#include "foundation/net/InternetSession.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobComboListener.h"
#include "toolkit/Win32Edit.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CAppUpdateDownload;
class CBinArchive;
class CGrobButton;
class CGrobComboBox;
class CGrobLabel;
class CGrobProgress;
class CGrobTickInfo;
class CWebAlerts;

inline constexpr int32_t kAppUpdateDlgTemplate = 15268;

// Texts of the dialog's own failure lines.
// The first line of the text that ends a check which brought no version, as the server was
// not reached or its answer named none; the reason follows.
inline constexpr const char16_t kAppUpdateUnreachableText[] = u"Unable to connect to the update server.";
inline constexpr const char16_t kAppUpdateNoVersionText[] = u"The update server named no version to offer.";
inline constexpr const char16_t kAppUpdateUnverifiedText[] =
    u"The downloaded update could not be verified and was deleted. \r\n\r\nPress the \"Download\" button to retry.";

class CAppUpdateDlg : public CWndBase, public CGrobButtonListener, public CGrobComboListener {
public:
    enum State : int32_t {
        kStart = 0,
        kLearning = 1,
        kRefreshing = 2,
        kOffer = 3,
        kWaitDownload = 4,
        kHeaders = 5,
        kTransfer = 6,
        kFailed = 7,
        kDownloaded = 8,
        kReady = 9,
        kWaitInstall = 10,
        kWaitClose = 11,
        kInstalling = 12,
        kDownload = 13,
        kAborted = 14,
        kClosing = 15,
    };

    static constexpr int32_t kMessageId = 364;
    static constexpr int32_t kRemindLabelId = 365;
    static constexpr int32_t kIntervalId = 485;
    static constexpr int32_t kDescriptionId = 363;
    static constexpr int32_t kDivider1Id = 332;
    static constexpr int32_t kStatusId = 362;
    static constexpr int32_t kDivider2Id = 345;
    static constexpr int32_t kActionId = 512;
    static constexpr int32_t kCloseId = 2061;

    CAppUpdateDlg(WindowId parent, int32_t explicitFlag);
    ~CAppUpdateDlg() override;

    // One run of the state machine at the tick's time in seconds.
    void Timer(double now);
    void UpdateButtons();
    void PromptNewVersion(uint32_t version, const CStr& description);
    void OnButtonClick(CGrobButton* button) override;
    int SerializeProperties(CBinArchive& archive);

    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    int32_t IsExplicit() const { return m_explicit; }
    const CStr& GetInstallerPath() const { return m_installerPath; }
    const CStr& GetDownloadUrl() const { return m_downloadUrl; }
    uint32_t GetOfferedVersion() const { return m_offerVersion; }
    const std::vector<uint8_t>& GetOfferedSignature() const { return m_offerSignature; }
    CAppUpdateDownload* GetJob() const { return m_job.get(); }
    // The controls, for the module and checks; null before creation.
    CGrobLabel* GetMessageLabel() const { return m_message.get(); }
    CGrobLabel* GetStatusLabel() const { return m_status.get(); }
    CGrobComboBox* GetIntervalList() const { return m_interval.get(); }
    CGrobProgress* GetProgress() const { return m_progress.get(); }
    CGrobProgress* GetBusy() const { return m_busy.get(); }
    CGrobButton* GetDownloadButton() const { return m_download.get(); }
    CGrobButton* GetInstallButton() const { return m_install.get(); }
    CGrobButton* GetAbortButton() const { return m_abort.get(); }
    CGrobButton* GetCloseButton() const { return m_close.get(); }
    CStr GetDescriptionText() const;
    // Brings the dialog to the top without moving, sizing or activating it.
    void BringForward();

protected:
    void OnCreate() override;
    void OnDestroy() override;
    bool OnOK() override { return false; }  // Enter does nothing

private:
    // Hands the dialog's tick to Timer every tenth tick.
    class CTicker : public CGrob {
    public:
        CTicker(CGrob* parent, CAppUpdateDlg& dlg) : CGrob(parent, false), m_dlg(dlg) {}
        void OnTick(const CGrobTickInfo& tick) override;

    private:
        CAppUpdateDlg& m_dlg;
    };

    void CreateControls();
    void OnExitDialog();
    void SetStatus(const CStr& text);
    void DeleteJob();
    // Takes the alerts' record: -1 none, 0 not newer, 1 newer (the offer is then kept).
    int ReadOffer();
    // The bundle at the installer path verifies against the offer.
    bool VerifyBundle();
    // Asks the alerts for the latest version; the request is remembered for CheckFailure.
    void AskForVersion(CWebAlerts* alerts, double now);
    // The failure text once the check asked for ended without a version; else empty.
    CStr CheckFailure(CWebAlerts* alerts) const;

    int32_t m_explicit;
    std::unique_ptr<CGrobLabel> m_message;
    std::unique_ptr<CGrobLabel> m_remind;
    std::unique_ptr<CGrobComboBox> m_interval;
    CWin32Edit m_description;
    std::unique_ptr<CGrobLabel> m_divider1;
    std::unique_ptr<CGrobLabel> m_status;
    std::unique_ptr<CGrobProgress> m_progress;
    std::unique_ptr<CGrobProgress> m_busy;
    std::unique_ptr<CGrobLabel> m_divider2;
    std::unique_ptr<CGrobButton> m_download;
    std::unique_ptr<CGrobButton> m_install;
    std::unique_ptr<CGrobButton> m_abort;
    std::unique_ptr<CGrobButton> m_close;
    std::unique_ptr<CTicker> m_ticker;
    std::unique_ptr<CAppUpdateDownload> m_job;
    int32_t m_state = kStart;
    CStr m_downloadUrl;
    CStr m_installerPath;
    double m_lastRecheck = 0.0;
    int32_t m_checkRequest = 0;  // of the alerts' CheckNow; 0 while none was asked
    int32_t m_reentered = 0;
    // The offer shown: the bundle must carry its version's signature.
    uint32_t m_offerVersion = 0xFFFFFFFF;
    std::vector<uint8_t> m_offerSignature;
    bool m_exited = false;
};

}  // namespace velmor
