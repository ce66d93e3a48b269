// CPanCropPane: the left part of a Snipdeck window for clips with a picture. It shows the
// clip in a video view and pans, zooms, rotates and flips the picture inside the output
// frame; every change goes to the picture item as one placement record.
#pragma once

#include <cstdint>
#include <memory>

#include "mixdoc/SpecListener.h"
#include "mixdoc/SpecTrack.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobCtrlListener.h"

namespace velmor {

class CGrobAngleDial;
class CGrobButton;
class CGrobRangeSlider;
class CSpecTimeline;
class CVideoView;

// The pane's dialog template and its control ids.
inline constexpr int32_t kPanCropTemplate = 15263;
enum : int32_t {
    kPanCropDial = 233,
    kPanCropRestore = 2218,
    kPanCropOffsetX = 232,
    kPanCropOffsetY = 235,
    kPanCropFlipH = 237,
    kPanCropFlipV = 249,
    kPanCropRotateCw = 242,
    kPanCropRotateAcw = 240,
    kPanCropZoomOut = 2221,
    kPanCropZoomSlider = 243,
    kPanCropZoomIn = 2224,
};

// Mouse modes over the picture.
enum : int32_t { kPanCropModeZoomIn = 0, kPanCropModeZoomOut = 1, kPanCropModeGrab = 2 };

class CPanCropPane : public CGrob, public CGrobCtrlListener, public CSpecListener, public CGrobButtonListener {
public:
    explicit CPanCropPane(CGrob* parent);
    ~CPanCropPane() override;

    // Leaves the previous document; a new one is heard (events 2, 53, 61, 23, 52) and its
    // clip's picture item taken at once. Null detaches.
    void SetDocument(CSpecTimeline* doc);
    CSpecTrack* GetItem() const { return m_item; }
    CVideoView* GetVideoView() const { return m_view.get(); }
    // The control of a template id; null for another id.
    CGrob* GetControl(int32_t id) const;

    // Snaps the offsets to whole output pixels, clamps them to the sliders' ranges and
    // hands the record to the item. False without an item or when an offset cannot be
    // snapped (the item keeps its record).
    bool ApplyRecord(SpecPicturePlacement record);
    // Fitted sizes and the offset sliders' ranges from the target and the item's media.
    void UpdateGeometry();
    const CPointV& GetFittedTarget() const { return m_fittedTarget; }
    const CPointV& GetFittedPicture() const { return m_fittedPicture; }
    // The document's output size (the target frame size).
    CPointV GetTargetSize() const;

    int32_t GetMouseMode() const { return m_mouseMode; }
    void SetMouseMode(int32_t mode);
    bool IsGrabbing() const { return m_grabbing != 0; }
    bool IsAutoZoomHeld() const { return m_zoomHeld != 0; }
    bool IsAutoZoomRepeating() const { return m_zoomRepeating != 0; }
    // The tooltip of a control at its current value.
    CStr GetTooltip(CGrob* control) const;
    // A command of the slider, dial and picture menus, as if chosen for the control (null
    // for the picture menu). False when the command is not one of that menu's.
    bool RunMenuCommand(CGrob* control, int32_t command);

    // One chunk holding the mouse mode. Short reads and writes throw CExcptFile 7 and 8.
    int32_t Serialize(CBinArchive& archive) override;
    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnMButtonDown(CGrobMouseEvent& event) override;
    void OnMButtonUp(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;

    void OnCtrlChanged(CGrob* control) override;
    int32_t OnCtrlTooltip(CGrob* control, CStr& tooltip) override;
    void OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event) override;
    void OnSpecEvent(const CSpecEvent* event) override;
    void OnButtonClick(CGrobButton* button) override;

    static constexpr int32_t kCmdGrab = 40220;
    static constexpr int32_t kCmdZoomIn = 40221;
    static constexpr int32_t kCmdZoomOut = 40222;
    static constexpr int32_t kCmdRestore = 40223;

private:
    void TakeItem();
    // The controls show the item's record.
    void ShowRecord();
    void ZoomStep(bool in);
    bool InPicture(const CPointV& point) const;
    void ZoomAt(const CPointV& point);
    void UpdateCursor(const CPointV& point);
    int32_t TrackMenu(class CPopupMenu& menu, const CPointV& screenPoint);

    std::unique_ptr<CGrobAngleDial> m_dial;
    std::unique_ptr<CGrobRangeSlider> m_offsetX;
    std::unique_ptr<CGrobRangeSlider> m_offsetY;
    std::unique_ptr<CGrobRangeSlider> m_zoom;
    std::unique_ptr<CGrobButton> m_restore;
    std::unique_ptr<CGrobButton> m_flipH;
    std::unique_ptr<CGrobButton> m_flipV;
    std::unique_ptr<CGrobButton> m_rotateCw;
    std::unique_ptr<CGrobButton> m_rotateAcw;
    std::unique_ptr<CGrobButton> m_zoomIn;
    std::unique_ptr<CGrobButton> m_zoomOut;
    CSpecTimeline* m_doc = nullptr;
    CSpecTrack* m_item = nullptr;
    std::unique_ptr<CVideoView> m_view;
    CRectV m_band;
    CPointV m_fittedTarget{2, 2};
    CPointV m_fittedPicture{2, 2};
    int32_t m_zoomHeld = 0;
    int32_t m_zoomRepeating = 0;
    int32_t m_zoomDirection = 1;
    double m_zoomDelay = 0.0;
    int32_t m_mouseMode = kPanCropModeGrab;
    int32_t m_grabbing = 0;
    CPointV m_grabStart;
    SpecPicturePlacement m_grabRecord;
};

}  // namespace velmor
