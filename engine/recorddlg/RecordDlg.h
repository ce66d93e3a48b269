// CRecordDlg: the modeless window in which takes are recorded from a sound input and a
// camera: the two device lists, the preview, the input level with the recording gain,
// the pan, the output's folder, name and codec, and Record, Pause and Stop. Each take is
// written to a new numbered file; at most one window exists.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/CaptureDevice.h"
#include "engine/CaptureSink.h"
#include "foundation/Str.h"
#include "timeline/meters/GrobPowerMeter.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobComboListener.h"
#include "toolkit/GrobCtrlListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CBinArchive;
class CEncoderMgr;
class CFilterGraph;
class CGrobAngleDial;
class CGrobButton;
class CGrobComboBox;
class CGrobDivider;
class CGrobLabel;
class CVideoView;

inline constexpr int32_t kRecordDlgTemplate = 399;
inline constexpr int32_t kRecordPanDefaultCmd = 40223;

class CRecordDlg : public CWndBase,
                   public CGrobButtonListener,
                   public CGrobComboListener,
                   public CGrobCtrlListener,
                   public CGrobPowerMeterOwner {
public:
    explicit CRecordDlg(WindowId owner);
    ~CRecordDlg() override;

    // Refills both lists and restores the choices; false when devices cannot be listed.
    bool FillDeviceLists();
    void BuildGraph();
    void TearDown();
    void StartRecording();
    void StopRecording();
    void TogglePause();
    void ChooseFile();
    void SetVideoFormat();
    void NextTakeName();
    void UpdateControls();
    void UpdateTitle();
    // One tick; diskCheck on the tick of the 300-tick divider.
    void OnTick(bool diskCheck);
    void OnDeviceChange(uintptr_t event, intptr_t data) override;
    int Serialize(CBinArchive& archive);

    // "Pan: 30% Left", "Pan: Balanced", "Pan: 45% Right".
    static CStr GetPanTip(float pan);

    bool IsGraphRunning() const { return m_graphRunning; }
    bool IsRecording() const { return m_writer != nullptr; }
    bool IsAudioActive() const { return m_audioActive; }
    bool IsVideoActive() const { return m_videoActive; }
    const CStr& GetFolder() const { return m_folder; }
    const CStr& GetTakeName() const { return m_takeName; }
    void SetOutput(const CStr& folder, const CStr& takeName, bool nameChosen);
    // Moves the made window to the rectangle the settings record gave, when it gave one.
    void ApplyStoredRect();
    CStr GetOutputPath() const { return m_outputPath; }
    CGrobComboBox* GetAudioList() const { return m_audioList.get(); }
    CGrobComboBox* GetVideoList() const { return m_videoList.get(); }
    CGrobButton* GetButton(int32_t controlId) const;
    CGrobLabel* GetDurationLabel() const { return m_duration.get(); }
    CGrobLabel* GetSizeLabel() const { return m_size.get(); }
    CGrobPowerMeter* GetMeter() const { return m_meter.get(); }
    CGrobAngleDial* GetPan() const { return m_pan.get(); }
    CVideoView* GetPreview() const { return m_preview.get(); }
    CEncoderMgr* GetWriter() const { return m_writer.get(); }
    CCaptureSink* GetMonitorSink() const { return m_monitor.sink; }

    void OnButtonClick(CGrobButton* button) override;
    void OnComboChange(CGrobComboBox* combo) override;
    void OnCtrlChanged(CGrob*) override {}
    int32_t OnCtrlTooltip(CGrob* control, CStr& tooltip) override;
    void OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event) override;
    void OnValueChanged(CGrobPowerMeter*) override {}

protected:
    void OnCreate() override;
    void OnDestroy() override;
    bool OnOK() override { return false; }
    bool OnCancel() override
    {
        CloseWindow();
        return false;
    }

private:
    class CTicker : public CGrob {
    public:
        CTicker(CGrob* parent, CRecordDlg& dlg) : CGrob(parent, false), m_dlg(dlg) {}
        void OnTick(const CGrobTickInfo& tick) override;

    private:
        CRecordDlg& m_dlg;
    };

    void CreateControls();
    void CloseWindow();
    CStr MakePath() const;
    // Ends the take and frees the writer; the graph runs again for the preview.
    void EndWriter();

    std::unique_ptr<CCaptureDevice> m_audioDevice, m_videoDevice;
    CFilterGraph* m_graph = nullptr;
    CCaptureFilter* m_audioFilter = nullptr;
    CCaptureFilter* m_videoFilter = nullptr;
    CCaptureSink* m_audioSink = nullptr;
    CCaptureSink* m_videoSink = nullptr;
    CaptureMonitor m_monitor;
    bool m_graphRunning = false;
    bool m_audioActive = false, m_videoActive = false;
    CStr m_audioName, m_videoName;
    std::unique_ptr<CEncoderMgr> m_writer;
    CStr m_folder, m_takeName, m_outputPath;
    bool m_nameChosen = false;
    bool m_building = false, m_inDeviceChange = false;
    WinRect m_storedRect{};
    bool m_hasStoredRect = false;
    double m_shownDuration = -1.0;
    int64_t m_shownSize = -1;

    std::unique_ptr<CGrobComboBox> m_audioList, m_videoList;
    std::unique_ptr<CGrobLabel> m_labels[3];
    std::unique_ptr<CGrobLabel> m_duration, m_size;
    std::unique_ptr<CGrobButton> m_record, m_stop, m_pause, m_chooseFile, m_audioProps, m_videoProps, m_videoFormat,
        m_close;
    std::unique_ptr<CGrobAngleDial> m_pan;
    std::unique_ptr<CGrobPowerMeter> m_meter;
    std::unique_ptr<CVideoView> m_preview;
    std::unique_ptr<CGrobDivider> m_dividers[3];
    std::unique_ptr<CTicker> m_ticker;
};

// Control ids of template 399.
enum RecordDlgControl : int32_t {
    kRecAudioLabel = 1001, kRecAudioList, kRecAudioProps, kRecVideoLabel, kRecVideoList, kRecVideoProps,
    kRecVideoFormat, kRecPreview, kRecMeter, kRecPan, kRecFileLabel, kRecChooseFile, kRecDuration, kRecSize,
    kRecRecord, kRecStop, kRecPause, kRecClose, kRecDivider1, kRecDivider2, kRecDivider3,
};

// The program's own use of a file, which the engine cannot see: true with what it is
// doing with it ("playing in the Media Browser"). The application connects it at start.
using RecordDlgInUseHook = int (*)(CStr& reason, const CStr& path);
void RecordDlg_SetMediaInUseHook(RecordDlgInUseHook hook);

// Creates the window when none is open, shows it and brings it up without activating
// it; false when it could not be made.
bool RecordDlg_Show(WindowId owner);
// The open window, or null.
CRecordDlg* RecordDlg_Get();
// Frees a window that has closed (it goes after its own handling).
void RecordDlg_FreeClosed();

// The next free take: the name's trailing digits give way to "%s%03d" numbered from 1,
// skipping every number for which a file "<base><nnn>.*" exists in the folder.
CStr RecordDlg_NextTakeName(const CStr& folder, const CStr& takeName);
// "%d.%03d MB": millions of bytes and the thousands after the point.
CStr RecordDlg_FormatSize(int64_t bytes);

}  // namespace velmor
