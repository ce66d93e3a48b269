// CTimelinePanel: the content of a mix window: the column of lane headers, a splitter,
// and the track area under the ruler. It lays lanes and headers out, keeps the window's
// scroll bars in step with the mix, follows the play cursor, and lets the user move the
// splitter and resize and reorder lanes by dragging.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/UniqueId.h"
#include "mixdoc/SpecListener.h"
#include "timeline/DragImage.h"
#include "toolkit/Grob.h"

namespace velmor {

class CGrobLoopRegion;
class CGrobScrollBar;
class CGrobTrackArea;
class CGrobTrackHeader;
class CPopupMenu;
class CSpecEffect;
class CSpecLane;
class CSpecTimeline;
class CSpecTrack;
class CTimeline;

// The parent hears this (OnChildNotify) when the user moved the splitter.
inline constexpr int32_t kPanelSplitterMoved = 1;

class CTimelinePanel : public CGrob, private CSpecListener, private CDragImageOwner {
public:
    static constexpr float kDefaultRatio = 0.3f;
    static constexpr int32_t kSplitterWidth = 4;
    static constexpr int32_t kStripHeight = 4;
    static constexpr int32_t kRulerHeight = 22;
    static constexpr int32_t kLaneMinHeight = 22;
    static constexpr int32_t kLaneDefaultHeight = 65;
    // The splitter keeps this far from the panel's left edge, and from its right edge
    // (where it is put 39 pixels in once it comes within 35).
    static constexpr int32_t kSplitterMinLeft = 35;
    static constexpr int32_t kSplitterRightSnap = 35;
    static constexpr int32_t kSplitterRightGap = 39;
    // Room below the last lane.
    static constexpr int32_t kBottomRoom = 200;
    // A new segment is drawn once the pointer moved this far sideways.
    static constexpr int32_t kDrawThreshold = 6;

    // The bars are the window's; either may be null (the view then does not scroll that way).
    CTimelinePanel(CGrob* parent, CTimeline* document, CGrobScrollBar* hBar, CGrobScrollBar* vBar);
    ~CTimelinePanel() override;

    CGrobTrackArea* GetTrackArea() const { return m_area.get(); }
    CGrobLoopRegion* GetLoopRegion() const { return m_loop.get(); }
    // The caption panel over the header column; the panel places it, the window owns it.
    void SetCaptionPanel(CGrob* caption);
    CGrobTrackHeader* GetHeader(CSpecLane* lane) const;
    // The two lines at the loop's edges while the ruler's loop is dragged; null otherwise.
    CDragImage* GetGuide(int32_t edge) const { return m_guides[edge].get(); }
    const CRectV& GetSplitterRect() const { return m_splitter; }
    const CRectV& GetTrackAreaRect() const { return m_areaRect; }
    // The resize strip under a lane's header.
    CRectV GetStripRect(CSpecLane* lane) const;
    float GetSplitterRatio() const { return m_ratio; }
    // A stored ratio that is not a number or lies outside 0..1 reads as the default.
    static float SanitiseRatio(float ratio);

    void LayoutLanes();
    void UpdateScrollRanges();
    // The window's bars moved: the ruler and the area take their positions.
    void OnScroll();
    void KeepTimeVisible(double t);
    void CentreView();
    // Every lane 20 pixels taller (grow) or shorter, never below 22.
    void ChangeAllLaneHeights(bool grow);
    // Every lane to 65 (normal) or to 22.
    void SetAllLaneHeights(bool normal);
    // The upload of the mix after its length check (upload), else the render dialog, over
    // the host window; what the dialog answered, 0 when none opened.
    int ShowRenderOrUpload(bool upload);
    double TimeAtColumn(int32_t x) const;
    int32_t ColumnOfTime(double t) const;

    // ---- material in and out (TimelinePanelDrop.cpp) ----
    // The source id of the panel's copies and drags, and the receiver id of its drops.
    const CUniqueId& GetId() const { return m_id; }
    // Merges a scratch root at the time under the point's column and the lane under its
    // row; with moveCursor the play position goes to the end of the dropped material.
    bool DropMixAtPoint(CSpecTimeline* root, const CPointV& point, bool moveCursor);
    bool DropMix(CSpecTimeline* root, int32_t y, bool moveCursor, double t);
    // The root's lanes into the compatible lanes from the target down, the rest as new
    // lanes at the bottom; shift gets the beat alignment applied.
    int32_t MergeIntoLanes(CSpecTimeline* root, CSpecLane* target, double& shift, double t);
    bool PasteAt(bool moveCursor, int32_t x, int32_t y);
    bool PasteAtPlayPosition(bool moveCursor);
    // The play range, else the selected objects, else the whole mix onto the clipboard.
    bool CopySelection();
    // A lane effect of the kind (0 audio, 1 video, 2 transition) at the point, over the
    // span of the effect under it (replacing it when the user says so).
    bool DropEffect(CSpecLane* lane, const CPointV& point, int32_t kind, const CStr& name, CSpecEffect* under);

    // ---- the context menu of the track area (TimelineContextMenu.cpp) ----
    // What lies under a point, held by references while a menu is open.
    struct MenuTarget;
    // Builds the menu for what lies under the event's point, shows it and carries out
    // the choice; an id left unhandled is returned, else 0.
    int32_t OnContextMenu(CGrob* sender, CPopupMenu& menu, CGrobMouseEvent& event);
    // A right click in the track area: the menu opens on the next tick, when the grob
    // that took the click has left its handler (the menu's commands may delete it).
    void RequestContextMenu(const CGrobMouseEvent& event);
    // The menu as it would show for a point, without showing it.
    void BuildContextMenu(CPopupMenu& menu, const CPointV& point);
    // Carries out a command as if chosen from the menu at the point.
    int32_t RunContextCommand(int32_t command, const CPointV& point);

    void SetPlacement(const CRectV& rect) override;
    void OnChildNotify(CGrob* sender, int32_t code, int32_t param) override;
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    void OnRButtonDown(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& /*event*/) override { return false; }

private:
    struct LaneRecord;
    void OnSpecEvent(const CSpecEvent* event) override;
    void OnDocEvent(int32_t code, CSpecObject* source);
    LaneRecord* RecordOf(CSpecLane* lane) const;
    void AttachLane(CSpecLane* lane);
    void DetachLane(CSpecLane* lane);
    void SetLaneHeight(CSpecLane* lane, int32_t height);
    void InsertLane(CSpecLane* at, int32_t code);
    void EndDrag();
    // Puts the pointer at the middle of the dragged lane's grob.
    void PointAtLane(CSpecLane* lane) const;
    void DrawSegment(const CGrobMouseEvent& event);
    void PlaceGuides();
    int32_t TimeToColumn(double seconds) override;
    void SetCursor(int32_t cursor) const;
    WindowId HostWindowId() const;
    void FindMenuTarget(const CPointV& point, MenuTarget& target);
    void FillContextMenu(CPopupMenu& menu, MenuTarget& target);
    int32_t RunMenuCommand(int32_t command, MenuTarget& target);
    void ReleaseMenuTarget(MenuTarget& target);

    CTimeline* m_doc;
    CUniqueId m_id;
    CGrobScrollBar* m_hBar;
    CGrobScrollBar* m_vBar;
    std::unique_ptr<CGrobTrackArea> m_area;
    std::unique_ptr<CGrobLoopRegion> m_loop;
    CGrob* m_caption = nullptr;
    float m_ratio = kDefaultRatio;
    CRectV m_splitter;
    CRectV m_areaRect;
    int32_t m_layoutPending = 0;
    int32_t m_rangesPending = 0;
    int32_t m_centrePending = 0;
    int32_t m_dragging = 0;
    int32_t m_heightDrag = 0;
    int32_t m_reorderDrag = 0;
    CSpecLane* m_dragLane = nullptr;
    // A press on an empty spot of a lane, until it becomes a new segment or is dropped.
    int32_t m_drawPending = 0;
    CSpecLane* m_drawLane = nullptr;
    CSpecTrack* m_drawNearest = nullptr;
    CPointV m_drawPoint;
    std::unique_ptr<CDragImage> m_guides[2];
    int32_t m_areaWasDragging = 0;
    double m_centreTime = 0.0;
    int32_t m_layoutEnabled = 1;
    std::vector<std::unique_ptr<LaneRecord>> m_records;
    int32_t m_menuPending = 0;
    CGrobMouseEvent m_menuEvent;
    // Headers of removed lanes go on the next tick: a header may be the one that removed them.
    std::vector<std::unique_ptr<CGrobTrackHeader>> m_retired;
};

}  // namespace velmor
