// CSpecPasteFilesDlg: shown when several files are dropped onto or pasted into a mix. Its
// own thread analyses the files (what is no media leaves the list), the window sums up
// the audio files, videos and photographs with their lengths, and the user chooses the
// gap or overlap, the photo duration, the crossfade shape and alternating lanes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Str.h"
#include "foundation/ThreadBase.h"
#include "foundation/StrArray.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobComboListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CGrobButton;
class CGrobComboBox;
class CGrobTimeSlider;
struct SpecFileList;
class CGrobLabel;
class CMediaFile;
class CProgressDlg;

inline constexpr int32_t kPasteFilesTemplate = 15302;
inline constexpr const char16_t* kPasteFilesRecord = u"Paste files dialog";

class CSpecPasteFilesDlg : public CWndBase,
                           public CThreadBase,
                           public CGrobButtonListener,
                           public CGrobComboListener {
public:
    static constexpr int32_t kSummaryId = 1201;
    static constexpr int32_t kSequentialId = 1202;
    static constexpr int32_t kAlternateId = 1203;
    static constexpr int32_t kGapId = 1204;
    static constexpr int32_t kPhotoId = 1205;
    static constexpr int32_t kShapeId = 1206;
    static constexpr int32_t kLabelIds[4] = {1207, 1208, 1209, 1210};
    static constexpr int32_t kOkId = 1;
    static constexpr int32_t kCancelId = 2;

    // The list's paths are analysed; after OK the list holds the chosen settings and
    // only the files that can be laid out.
    CSpecPasteFilesDlg(SpecFileList& result, WindowId owner);
    ~CSpecPasteFilesDlg() override;

    CGrobButton* GetButton(int32_t id) const;
    CGrobTimeSlider* GetGapSlider() const { return m_gap.get(); }
    CGrobTimeSlider* GetPhotoSlider() const { return m_photo.get(); }
    CGrobComboBox* GetShapeCombo() const { return m_shape.get(); }
    CGrobLabel* GetSummaryLabel() const { return m_summary.get(); }
    CStr GetSummaryText() const;
    bool IsAnalysed() const { return m_analysed; }
    bool HasPhotographs() const { return m_hasPhotos; }
    int32_t GetKeptCount() const { return int32_t(m_kept.size()); }
    // The progress window of the analysis while it is open.
    CProgressDlg* GetAnalysisProgress() const { return m_progress.get(); }

    // Recomputes the summary from the kept files and the sliders.
    void UpdateSummary();

protected:
    void OnCreate() override;
    void OnDestroy() override;
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void Tick(ThreadTickCtx& ctx) override;

private:
    class CTicker;
    class CSliderSink;
    struct Analysis {
        std::vector<CMediaFile*> kept;  // referenced
        CStrArray paths;
        bool hasPhotos = false;
    };

    void OnButtonClick(CGrobButton* button) override;
    void OnComboChange(CGrobComboBox* combo) override;
    void OnSliderChanged();
    void OnWindowTick(const CGrobTickInfo& tick);
    void UpdateEnabling();
    void LoadSettings();
    void SaveSettings();
    void StopAnalysis();
    void ReleaseKept();

    SpecFileList& m_result;
    CStrArray m_paths;  // the thread's own copy until it hands the result over
    std::unique_ptr<CSliderSink> m_sink;
    std::unique_ptr<CGrobButton> m_ok;
    std::unique_ptr<CGrobButton> m_cancel;
    std::unique_ptr<CGrobLabel> m_summary;
    std::unique_ptr<CGrobButton> m_sequential;
    std::unique_ptr<CGrobButton> m_alternate;
    std::unique_ptr<CGrobTimeSlider> m_gap;
    std::unique_ptr<CGrobTimeSlider> m_photo;
    std::unique_ptr<CGrobComboBox> m_shape;
    std::unique_ptr<CGrobLabel> m_labels[4];
    std::unique_ptr<CTicker> m_ticker;
    std::unique_ptr<CProgressDlg> m_progress;

    std::vector<CMediaFile*> m_kept;  // referenced; the UI thread's, after the hand-over
    bool m_hasPhotos = false;
    bool m_analysed = false;
    bool m_summaryDue = false;
    ThreadEntry* m_thread = nullptr;
    std::atomic<int32_t> m_stop{0};
    std::mutex m_handLock;
    std::unique_ptr<Analysis> m_handed;  // under m_handLock
};

// The connected paste question of the document model: runs the dialog over the main
// window; 1 after OK.
int32_t SpecPasteFilesDlg_Run(SpecFileList& list);
// Connects both paste questions to the document model (at program start).
void PasteDialogs_ConnectDialogs();

}  // namespace velmor
