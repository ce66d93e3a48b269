// CMixToolbarPanel: the control palette at the top of a mix window. It writes the user's
// input into the mix (transport, clipboard, export and upload, mutes, editing aids,
// tempo, pan, master levels, target frame size), mirrors every change of the mix back
// into its controls from the mix's events, and enables its controls by the mix's content.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "mixdoc/SpecListener.h"
#include "timeline/meters/GrobPowerMeter.h"
#include "timeline/meters/GrobTimeDisplay.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobComboListener.h"
#include "toolkit/GrobCtrlListener.h"

namespace velmor {

class CGrobAngleDial;
class CGrobButton;
class CGrobComboBox;
class CGrobDivider;
class CGrobEdit;
class CGrobLabel;
class CGrobTrackArea;
class CTimeline;

// Commands the palette passes to its parent.
inline constexpr int32_t kPaletteCmdCopy = 40003;
inline constexpr int32_t kPaletteCmdPaste = 40004;
// The right-click menu of the tempo and pan dials.
inline constexpr int32_t kPaletteCmdRestoreDefault = 40223;

class CMixToolbarPanel : public CGrob,
                         public CSpecListener,
                         public CGrobCtrlListener,
                         public CGrobPowerMeterOwner,
                         public CTimeDisplayOwner,
                         public CGrobButtonListener,
                         public CGrobComboListener {
public:
    static constexpr int32_t kTemplate = 15197;
    static constexpr uint32_t kTimeDisplayVersion = 0x04000075;

    enum Button : int32_t {
        kStop, kPlay, kLoop, kReverse, kSkipBack, kJumpStart, kCopy, kPaste, kLoad, kExport, kUpload,
        kMuteAudio, kMuteVideo, kSnap, kSticky, kAutoCrossfade, kAutoSelect, kSegmentSnap, kButtonCount
    };

    // trackArea: the window's lanes (resume flag, rubber band); may be null.
    CMixToolbarPanel(CGrob* parent, CTimeline* mix, CGrobTrackArea* trackArea);
    ~CMixToolbarPanel() override;

    // ---- the controls, for the window and tests ----
    CGrobButton& GetButton(Button which) const { return *m_buttons[which]; }
    CGrobEdit& GetTempoEdit() const { return *m_tempoEdit; }
    CGrobAngleDial& GetPanDial() const { return *m_pan; }
    CGrobAngleDial& GetTempoDial() const { return *m_tempo; }
    CGrobPowerMeter& GetVolume() const { return *m_volume; }
    CGrobPowerMeter& GetBrightness() const { return *m_brightness; }
    CGrobComboBox& GetTargetSizes() const { return *m_targetSizes; }
    CGrobLabel& GetZoomLabel() const { return *m_zoom; }
    CGrobTimeDisplay& GetTimeDisplay() const { return *m_time; }
    int32_t GetDividerCount() const { return int32_t(m_dividers.size()); }

    // ---- input, as the controls report it ----
    void OnButtonClick(CGrobButton* button) override;
    void OnCtrlChanged(CGrob* control) override;
    int32_t OnCtrlTooltip(CGrob* control, CStr& tooltip) override;
    void OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event) override;
    void OnValueChanged(CGrobPowerMeter* meter) override;
    void OnComboChange(CGrobComboBox* combo) override;
    // The "Restore to default" command of the dial's menu.
    void RestoreDefault(CGrob* dial);
    // The pan text of a dial value.
    static CStr PanTooltip(float value);

    // ---- the mix's events ----
    // On the UI thread the controls follow at once; an event another thread sends (the
    // undo journal's, under the document's sections) is kept for the next tick.
    void OnSpecEvent(const CSpecEvent* event) override;
    void OnMixEvent(int32_t code);
    CPlayerCtrl* GetDisplayTransport() override;

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    int32_t Serialize(CBinArchive& archive) override;
    void OnTick(const CGrobTickInfo& tick) override;

private:
    void Build();
    void Place(CGrob* control, int32_t item, int32_t left, int32_t right);
    void SetTempoFromBpm(float bpm);
    void OnTempoEdited();
    void OnPanChanged();
    void OnVolumeChanged();
    void OnBrightnessChanged();
    void LoadFile();
    void UpdateEnabling();

    CTimeline* m_mix;
    CGrobTrackArea* m_trackArea;
    std::thread::id m_uiThread;
    std::atomic<uint64_t> m_pendingEvents{0};  // bit n: event n arrived on another thread
    std::unique_ptr<CGrobButton> m_buttons[kButtonCount];
    std::unique_ptr<CGrobEdit> m_tempoEdit;
    std::vector<std::unique_ptr<CGrobDivider>> m_dividers;
    CGrobDivider* m_rowDivider = nullptr;
    std::unique_ptr<CGrobLabel> m_sizeCaption;
    std::unique_ptr<CGrobLabel> m_zoom;
    std::unique_ptr<CGrobAngleDial> m_pan;
    std::unique_ptr<CGrobAngleDial> m_tempo;
    std::unique_ptr<CGrobPowerMeter> m_volume;
    std::unique_ptr<CGrobPowerMeter> m_brightness;
    std::unique_ptr<CGrobTimeDisplay> m_time;
    std::unique_ptr<CGrobComboBox> m_targetSizes;
};

}  // namespace velmor
