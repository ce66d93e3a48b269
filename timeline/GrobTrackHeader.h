// CGrobTrackHeader: the control strip left of one lane of a mix: number and title, mute
// and solo, the level fader with its meter, the pan dial, envelope, beat-sync, collage and
// always-on-top switches, height buttons, a remove button and the lane menu. It edits the
// lane directly and mirrors it through the lane's notifications, so that undo and other
// views show in it.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "mixdoc/SpecListener.h"
#include "timeline/meters/GrobPowerMeter.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobCtrlListener.h"

namespace velmor {

class CGrobAngleDial;
class CGrobButton;
class CGrobDivider;
class CGrobLabel;
class CPopupMenu;
class CSpecLane;
class CTimeline;

// View requests a header posts on its lane for the panel.
inline constexpr int32_t kViewEvtLaneInsertAudio = 47;
inline constexpr int32_t kViewEvtLaneInsertVideo = 48;
inline constexpr int32_t kViewEvtLaneInsertCopy = 49;
inline constexpr int32_t kViewEvtLaneReorder = 50;

class CGrobTrackHeader : public CGrob, private CSpecListener, private CGrobButtonListener,
                         private CGrobCtrlListener, private CGrobPowerMeterOwner {
public:
    // The lane menu's commands.
    enum : int32_t {
        kCmdInsertAudio = 40018,
        kCmdInsertVideo = 40019,
        kCmdCopyInsert = 40039,
        kCmdDelete = 40111,
        kCmdDeleteAll = 40113,
        kCmdMaximize = 40132,
        kCmdPanDefault = 40223,
    };
    // A pointer this far from the press point (more than 5 sideways, 6 or more up or
    // down) starts a reorder.
    static constexpr int32_t kReorderX = 5;
    static constexpr int32_t kReorderY = 6;

    CGrobTrackHeader(CGrob* parent, CTimeline* document, CSpecLane* lane);
    ~CGrobTrackHeader() override;

    CSpecLane* GetLane() const { return m_lane; }
    // The lane left the mix: the header stops listening and acting and waits to be deleted.
    void Detach();
    // "%d. " and the file name without folder and extension of the lane's item nearest
    // the play position, or of the lane's remembered media when it has none.
    CStr MakeTitle() const;
    void UpdateTitle();
    static CStr GetPanText(float value);
    void BuildMenu(CPopupMenu& menu) const;
    void RunMenuCommand(int32_t command);
    void RunPanMenuCommand(int32_t command);

    // For tests and the panel: the controls.
    CGrobLabel* GetTitleLabel() const { return m_title.get(); }
    CGrobButton* GetMuteButton() const { return m_mute.get(); }
    CGrobButton* GetSoloButton() const { return m_solo.get(); }
    CGrobButton* GetBeatSyncButton() const { return m_beatSync.get(); }
    CGrobButton* GetBpmButton() const { return m_bpm.get(); }
    CGrobButton* GetPanEnvelopeButton() const { return m_panEnvelope.get(); }
    CGrobButton* GetEnvelopeButton() const { return m_envelope.get(); }
    CGrobButton* GetOnTopButton() const { return m_onTop.get(); }
    CGrobButton* GetCollageButton() const { return m_collage.get(); }
    CGrobButton* GetTypeButton() const { return m_type.get(); }
    CGrobButton* GetMinimiseButton() const { return m_minimise.get(); }
    CGrobButton* GetMaximiseButton() const { return m_maximise.get(); }
    CGrobButton* GetRemoveButton() const { return m_remove.get(); }
    CGrobPowerMeter* GetFader() const { return m_fader.get(); }
    CGrobAngleDial* GetPanDial() const { return m_pan.get(); }

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnTick(const CGrobTickInfo& tick) override;

private:
    void OnSpecEvent(const CSpecEvent* event) override;
    void OnLaneEvent(int32_t code, CSpecObject* source);
    void OnButtonClick(CGrobButton* button) override;
    void OnCtrlChanged(CGrob* control) override;
    int32_t OnCtrlTooltip(CGrob* control, CStr& tooltip) override;
    void OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event) override;
    void OnValueChanged(CGrobPowerMeter* /*meter*/) override { OnLevelChanged(); }
    void OnLevelChanged();
    void ArrangeForLaneType();
    void RemoveLanes(bool all);
    void EndPress();
    // Opens a menu at a client point over the host window; the command chosen, or 0.
    int32_t TrackMenu(CPopupMenu& menu, const CPointV& point);
    std::unique_ptr<CGrobButton> MakeButton(int32_t prompt, int32_t icon, int32_t iconSize, bool toggle);
    void Anchor(CGrob* child, int32_t controlId, int32_t left, int32_t top, int32_t right, int32_t bottom);

    CTimeline* m_document;
    CSpecLane* m_lane;
    std::unique_ptr<CGrobLabel> m_title;
    CStr m_titlePath;
    std::unique_ptr<CGrobButton> m_type;
    std::unique_ptr<CGrobButton> m_minimise;
    std::unique_ptr<CGrobButton> m_maximise;
    std::unique_ptr<CGrobButton> m_mute;
    std::unique_ptr<CGrobButton> m_solo;
    std::unique_ptr<CGrobButton> m_beatSync;
    std::unique_ptr<CGrobButton> m_remove;
    std::unique_ptr<CGrobButton> m_bpm;
    std::unique_ptr<CGrobButton> m_panEnvelope;
    std::unique_ptr<CGrobButton> m_envelope;
    std::unique_ptr<CGrobButton> m_onTop;
    std::unique_ptr<CGrobButton> m_collage;
    std::unique_ptr<CGrobPowerMeter> m_fader;
    std::unique_ptr<CGrobAngleDial> m_pan;
    std::unique_ptr<CGrobDivider> m_divider;
    CPointV m_pressPoint;
    int32_t m_pressed = 0;
};

}  // namespace velmor
