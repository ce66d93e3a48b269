// CRenderDlg: the modeless progress window of one render or conversion job. It creates
// the job, shows where it reads and writes and what it writes, its progress in the bar
// and the title, pauses it on request or when the output drive runs low, and ends it
// when the dialog closes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Str.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CBinArchive;
class CGrobButton;
class CGrobDivider;
class CGrobLabel;
class CGrobProgress;
class CGrobTickInfo;
class CRenderFile;
class CTimeline;

inline constexpr int32_t kRenderDlgTemplate = 15269;

class CRenderDlg : public CWndBase, public CGrobButtonListener {
public:
    // A mix; a negative still time renders the play range, else the one frame at it.
    CRenderDlg(const CStr& mixName, CTimeline* source, WindowId owner, bool& result, double stillTime);
    // A conversion of one file; choice 4 both streams, 0 audio only, 1 video only.
    CRenderDlg(const CStr& sourcePath, int32_t streamChoice, WindowId owner, bool& result);
    ~CRenderDlg() override;

    // One timer tick; checkDisk on the tick of the one-second divider.
    void OnTick(bool checkDisk);
    void CheckDiskSpace();
    void SetPaused(bool paused);
    void OnButtonClick(CGrobButton* button) override;
    int SerializeSettings(CBinArchive& archive);

    CRenderFile* GetJob() const { return m_job.get(); }
    bool IsConversion() const { return m_conversion != 0; }
    bool IsMinimised() const { return m_minimised != 0; }
    const CStr& GetTitle() const { return m_title; }
    CGrobButton* GetPauseButton() const { return m_pause.get(); }
    CGrobButton* GetCancelButton() const { return m_cancel.get(); }
    CGrobProgress* GetProgress() const { return m_progress.get(); }
    CGrobLabel* GetFromValue() const { return m_fromValue.get(); }
    CGrobLabel* GetToValue() const { return m_toValue.get(); }
    CGrobLabel* GetFrameSizeValue() const { return m_frameSizeValue.get(); }
    CGrobLabel* GetFrameRateValue() const { return m_frameRateValue.get(); }
    CGrobLabel* GetAudioCodecValue() const { return m_audioCodecValue.get(); }
    CGrobLabel* GetVideoCodecValue() const { return m_videoCodecValue.get(); }

    // Dialogs whose windows have closed are deleted here, outside their own window calls.
    static void DeleteEnded();

protected:
    void OnCreate() override;
    void OnDestroy() override;
    bool OnOK() override { return false; }  // Enter keeps the dialog
    // Escape cancels like "Cancel Export"; the loop the key came through goes on.
    bool OnCancel() override
    {
        Close(0);
        return false;
    }
    void OnMinimize() override { m_minimised = 1; }
    void OnRestore() override { m_minimised = 0; }

private:
    class CTicker : public CGrob {
    public:
        CTicker(CGrob* parent, CRenderDlg& dlg) : CGrob(parent, false), m_dlg(dlg) {}
        void OnTick(const CGrobTickInfo& tick) override;

    private:
        CRenderDlg& m_dlg;
    };

    void Init();
    void CreateControls();
    void ShowOutputInfo();

    std::unique_ptr<CRenderFile> m_job;
    int32_t m_conversion = 0;
    CStr m_documentTitle;
    CStr m_sourcePath;
    std::unique_ptr<CGrobLabel> m_fromCaption, m_toCaption, m_fromValue, m_toValue;
    std::unique_ptr<CGrobButton> m_cancel, m_pause;
    std::unique_ptr<CGrobDivider> m_dividers[3];
    std::unique_ptr<CGrobProgress> m_progress;
    std::unique_ptr<CGrobLabel> m_frameSizeCaption, m_frameRateCaption, m_audioCodecCaption, m_videoCodecCaption;
    std::unique_ptr<CGrobLabel> m_frameSizeValue, m_frameRateValue, m_audioCodecValue, m_videoCodecValue;
    std::unique_ptr<CTicker> m_ticker;
    int32_t m_minimised = 0;
    CStr m_title;
    bool m_ended = false;
};

// The open render dialogs, oldest first.
const std::vector<CRenderDlg*>& RenderDlgList();

// True at once when no render dialog is open; otherwise asks, and on OK ends every open
// render dialog, the newest first, and returns true; on Cancel false.
int RenderDlg_ConfirmAbortAll();

// The conversion dialog of a file; true when its job was prepared and the dialog shown.
bool Convert_ShowDialog(const CStr& path, int32_t streamChoice, WindowId owner);

// The mix's render dialog, as the timeline's hook: shown when its job was prepared.
int RenderDlg_ShowForMix(CTimeline* mix, const CStr& title, uintptr_t owner, double stillTime);

// The title at percent: "%0.0f%%" while minimised, else with the job's kind before it.
CStr RenderDlg_FormatTitle(float percent, bool minimised, bool conversion);

// "29.97", "25": the rate with its fraction's trailing zeros removed.
CStr RenderDlg_FormatFrameRate(float rate);

}  // namespace velmor
