// CVideoOutPane: the "Video Output" pane of the main frame: a strip of controls above the
// main video view. The strip acts on whatever source stands in front of the view through
// its transport: play and pause, previous and next file, position, volume, the lag
// indicator with its playback-quality popup, a snapshot, the display toggles double size,
// stretch and keep aspect, the acceleration menu and the display for full-screen output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Str.h"
#include "timeline/meters/GrobPowerMeter.h"
#include "timeline/meters/GrobTimeDisplay.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobComboListener.h"

namespace velmor {

class CGrobButton;
class CGrobComboBox;
class CGrobDivider;
class CPlayerCtrl;
class CVideoQualityPopup;
class CVideoView;

class CVideoOutPane : public CGrob,
                      public CTimeDisplayOwner,
                      public CGrobButtonListener,
                      public CGrobComboListener,
                      public CGrobPowerMeterOwner {
public:
    static constexpr int32_t kTemplate = 15266;
    static constexpr int32_t kStripHeight = 36;
    static constexpr int32_t kCmdAccelerateLocal = 40403;
    static constexpr int32_t kCmdAccelerateSecond = 40404;
    static constexpr int32_t kPopupMinWidth = 200;
    static constexpr int32_t kPopupMinHeight = 50;
    // A stored popup size is outside input: no window is made larger than this.
    static constexpr int32_t kPopupMaxSide = 20000;
    // Icons of the lag levels 0 to 4, and of the play/pause button.
    static constexpr int32_t kLagIcons[5] = {379, 380, 381, 382, 383};
    static constexpr int32_t kIconPlay = 72;
    static constexpr int32_t kIconPause = 125;
    static constexpr int32_t kQualityPrompt = 201;

    // The strip's elements by control id.
    enum Control : int32_t {
        kDouble = 2214, kStretch = 2216, kAspect = 2219, kSnapshot = 2098, kAccelerate = 2099, kOutput = 247,
        kDropFrames = 2103, kPlayPause = 415, kPosition = 121, kVolume = 166, kPrevious = 2100, kNext = 2101,
    };

    explicit CVideoOutPane(CGrob* parent);
    ~CVideoOutPane() override;

    CVideoView* GetView() const { return m_view.get(); }
    // The front source's name; empty while nothing plays.
    CStr GetSourceName() const;
    // The front player with a reference, or null.
    CPlayerCtrl* GetPlayer() const;
    CPlayerCtrl* GetDisplayTransport() override { return GetPlayer(); }

    // 0 normal, 1 full screen, 2 full screen with the controls hidden.
    void SetActive(int32_t mode);
    int32_t GetActive() const { return m_active; }
    void ShowControls(bool show);

    // ---- the strip's actions ----
    void FillDisplayList();
    void OnOutputChanged();
    // Runs the acceleration menu; the chosen command, 0 for none.
    int32_t ShowOutputMenu();
    // Toggles the acceleration flag of the command. False for another command.
    bool RunOutputCommand(int32_t command);
    // The commands the acceleration menu offers, with their check marks.
    struct MenuEntry {
        int32_t command;
        bool checked;
    };
    std::vector<MenuEntry> GetOutputMenuEntries() const;
    // True when the player handled it or a file was written.
    bool SaveSnapshot();
    void ShowQualityPopup();
    CVideoQualityPopup* GetQualityPopup() const { return m_popup.get(); }
    // The popup hands its size back as it closes; at least 200 x 50.
    void SetPopupSize(int32_t width, int32_t height);
    CPointV GetPopupSize() const { return CPointV(m_popupWidth, m_popupHeight); }

    // ---- elements, for the window and tests ----
    CGrobButton* GetButton(int32_t control) const;
    CGrobComboBox* GetOutputList() const { return m_output.get(); }
    CGrobTimeDisplay* GetTimeDisplay() const { return m_time.get(); }
    CGrobPowerMeter* GetVolumeMeter() const { return m_volume.get(); }
    const CRectV& GetStripRect() const { return m_strip; }

    void OnButtonClick(CGrobButton* button) override;
    void OnComboChange(CGrobComboBox* combo) override;
    void OnValueChanged(CGrobPowerMeter* meter) override { OnVolumeChanged(meter); }
    void OnVolumeChanged(CGrobPowerMeter* meter);

    void SetPlacement(const CRectV& rect) override;
    int32_t Serialize(CBinArchive& archive) override;
    void SetDisplayState(int32_t state) override { SetActive(state); }
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnMouseWheel(CGrobMouseEvent& event) override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    void OnDisplayChange(int32_t bitsPerPixel, const CPointV& screenSize) override;

private:
    struct Element {
        int32_t control;
        CGrob* grob;
    };

    CGrobButton* AddButton(int32_t control, int32_t icon, int32_t prompt, bool toggle);
    // The toggle's state goes to the view; double size and stretch release each other.
    void ApplyToggle(int32_t control);
    void SelectOutput(const CStr& name);
    void LayOut();
    void CloseQualityPopup();

    std::unique_ptr<CVideoView> m_view;
    std::vector<std::unique_ptr<CGrobButton>> m_buttons;
    std::unique_ptr<CGrobComboBox> m_output;
    std::unique_ptr<CGrobTimeDisplay> m_time;
    std::unique_ptr<CGrobPowerMeter> m_volume;
    std::vector<std::unique_ptr<CGrobDivider>> m_dividers;
    std::vector<Element> m_elements;
    std::unique_ptr<CVideoQualityPopup> m_popup;
    CRectV m_strip;
    int32_t m_active = 0;
    int32_t m_popupWidth = kPopupMinWidth;
    int32_t m_popupHeight = kPopupMinHeight;
};

}  // namespace velmor
