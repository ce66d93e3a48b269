// CPreviewPane: the preview strip of the media browser's pages that list media files:
// stop and options of the shared preview player, its position, a level meter whose
// fader sets the player's volume range, the file list's view bar and its file count.
// The meter shows levels only while the player plays from this pane's list.
#pragma once

#include <cstdint>
#include <memory>

#include "timeline/meters/GrobPowerMeter.h"
#include "timeline/meters/GrobTimeDisplay.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"

namespace velmor {

class CBrowserPlayer;
class CBrowserPlaylist;
class CDirView;
class CDirViewBar;
class CGrobBadgeButton;
class CGrobButton;
class CPopupMenu;

class CPreviewPane : public CGrob,
                     public CGrobButtonListener,
                     public CGrobPowerMeterOwner,
                     public CTimeDisplayOwner {
public:
    static constexpr int32_t kTemplate = 15298;
    enum Control : int32_t { kStop = 1901, kOptions = 144, kPosition = 121, kMeter = 166, kViewBar = 505, kFileCount = 124 };
    enum Command : int32_t { kCmdAutoPlay = 40247, kCmdRepeat = 40248, kCmdMonitorLocal = 40251, kCmdMonitorNetwork = 40253 };
    static constexpr int32_t kIconStop = 73;
    static constexpr int32_t kIconOptions = 30;
    static constexpr int32_t kBadgePrompt = 31;
    // The pane's state is read only from records written after this version.
    static constexpr uint32_t kFirstStateVersion = 0x04000075;

    // The view and the playlist may be null; with monitoringOptions the options menu
    // also holds the drive monitor's two options. A strip with more elements lays the
    // shared ones out from its own template.
    CPreviewPane(CGrob* parent, CBrowserPlayer* player, CBrowserPlaylist* playlist, CDirView* view,
                 bool monitoringOptions, int32_t templateId = kTemplate);
    ~CPreviewPane() override;
    CPreviewPane(const CPreviewPane&) = delete;
    CPreviewPane& operator=(const CPreviewPane&) = delete;

    // The player options menu, also the "Options" submenu of the pages: command 0 fills
    // the menu; a command of the menu is applied: 1. Other commands: 0.
    static int32_t PlayerOptionsMenu(CBrowserPlayer* player, bool monitoringOptions, CPopupMenu* menu,
                                     int32_t command);
    int32_t OptionsMenu(CPopupMenu* menu, int32_t command);
    // Shows the options menu under its button and applies the choice.
    void ShowOptionsMenu();
    // The preview player with a reference added, only while it plays from this pane's list.
    CBrowserPlayer* QueryPlayer();
    // The meter follows the player's volume range.
    void UpdateMeter();

    CGrobButton* GetStopButton() const { return m_stop.get(); }
    CGrobButton* GetOptionsButton() const { return m_options.get(); }
    CGrobTimeDisplay* GetTimeDisplay() const { return m_time.get(); }
    CGrobPowerMeter* GetMeter() const { return m_meter.get(); }
    CDirViewBar* GetViewBar() const { return m_viewBar.get(); }
    CGrobBadgeButton* GetBadge() const { return m_badge.get(); }

    // ---- listeners ----
    void OnButtonClick(CGrobButton* button) override;
    void OnValueChanged(CGrobPowerMeter* meter) override;
    CPlayerCtrl* GetDisplayTransport() override;

    // ---- CGrob ----
    void SetPlacement(const CRectV& rect) override;
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;

protected:
    // Anchors the shared elements to the template's items; false without the template.
    bool AnchorToTemplate();
    int32_t GetTemplateId() const { return m_templateId; }

private:

    CBrowserPlayer* m_player;
    CBrowserPlaylist* m_playlist;
    CDirView* m_view;
    int32_t m_monitoringOptions;
    int32_t m_templateId;
    std::unique_ptr<CGrobButton> m_stop;
    std::unique_ptr<CGrobButton> m_options;
    std::unique_ptr<CGrobTimeDisplay> m_time;
    std::unique_ptr<CGrobPowerMeter> m_meter;
    std::unique_ptr<CDirViewBar> m_viewBar;
    std::unique_ptr<CGrobBadgeButton> m_badge;
};

}  // namespace velmor
