// CGrobTrackArea: the time-axis surface of a mix view, where each lane shows as a
// CGrobTrackLane. It is the one place time maps to columns, owns the play-cursor line
// and the grid overlay, scrolls while something is dragged past its edges, pans with the
// middle button, zooms with the wheel and lets the cursor line be dragged to scrub.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mixdoc/SpecListener.h"
#include "timeline/DragImage.h"
#include "timeline/TrackTimeMap.h"
#include "timeline/TrackViewSlot.h"
#include "toolkit/GrobButtonListener.h"
#include "timeline/GrobTimelineItem.h"

namespace velmor {

class CGrobItemDrag;
class CGrobLasso;
class CGrobRangeBox;
class CGrobTrackLane;
class CSpecLane;
class CSpecTrack;
class CSpecEffect;
class CTimeline;

// The parent hears this (OnChildNotify) when lane grobs were made or deleted, or the
// scroll position or zoom changed, so that it lays them out again.
inline constexpr int32_t kTrackAreaLanesChanged = 1;

class CGrobTrackArea : public CGrobTimelineItem, public CTrackTimeMap, private CSpecListener,
                       private CGrobButtonListener, private CDragImageOwner {
public:
    CGrobTrackArea(CGrob* parent, CTimeline* document);
    ~CGrobTrackArea() override;

    CTimeline* GetDocument() const { return m_document; }
    CDragImage& GetCursorLine() { return *m_cursor; }
    CGrob& GetGridOverlay() { return *m_grid; }

    // ---- time mapping ----
    CRectV GetAreaRect() const override { return CGrob::GetRect(); }
    CGrob* GetGrob() override { return this; }
    CGrobSegment* FindSnapTarget(CTrackSnapState& snap) override;
    // Edges within this many columns snap.
    static constexpr int32_t kSnapDistance = 8;
    double PixelsToDuration(int32_t pixels) const override;
    double XToTime(int32_t x) const override;
    int32_t TimeToX(double seconds, int32_t mode) const override;
    int32_t EdgeScrollPosition(int32_t x) const override;
    void BeginAutoScroll(bool accelerate, const CPointV& minimum, const CPointV& maximum) override;
    void EndAutoScroll() override;
    void DrawSnapMarker(const CTrackSnapState& snap, CDrawDC& dc, const CRectV& rect) override;
    // The skin picture and box DrawSnapMarker uses for a snap, in a rectangle.
    static int32_t SnapMarkerImage(const CTrackSnapState& snap);
    static CRectV SnapMarkerBox(const CTrackSnapState& snap, const CRectV& rect, const CPointV& imageSize);
    // Effect kinds 0 (audio) have settings; video effects and transitions need a compositor.
    bool EffectHasSettings(int32_t kind) const;
    // Opens an effect's settings over the host window at a screen position: an audio
    // effect's property pages through the lane's effect manager. False when they did not
    // open (no mixer state, no pages, or a video kind without a compositor).
    bool ShowEffectSettings(CSpecEffect* effect, int32_t position);
    // The segment properties dialog of an item, over the host window at the play
    // position; false when it did not open.
    bool OpenSegmentProperties(CSpecTrack* item) override;
    // Moves the pressed segment or lane effect with the selection and its group; 0 in
    // single-clip documents and for objects that cannot move.
    int32_t BeginGroupDrag(CSpecObject* object, const CGrobMouseEvent& event) override;
    // The running move drag (its primary ghost), or null.
    CGrobItemDrag* GetItemDrag() const;
    // The range box, hidden while the mix has no play range.
    CGrobRangeBox& GetRangeBox() const { return *m_rangeBox; }

    // ---- scrolling, set and read by the panel ----
    void SetScroll(int32_t h, int32_t v);
    CPointV GetScroll() const { return CPointV(m_hScroll, m_vScroll); }
    // The new scroll position for one tick of auto-scroll or panning at a time (the
    // shared clock's seconds) with the cursor at a client point.
    CPointV AutoScrollStep(double now, const CPointV& cursor, const CPointV& current);
    bool IsAutoScrolling() const { return m_autoScroll != 0; }
    bool IsPanning() const { return m_panMode != 0; }
    // The skin cursor of the last pan step.
    int32_t GetPanCursor() const { return m_panCursor; }
    bool IsScrubbing() const { return m_scrubbing != 0; }

    // Set by Play while the mix plays and by the document's transport events; a left
    // press in the area clears it.
    void SetResume(bool resume) { m_resume = resume ? 1 : 0; }
    bool GetResume() const { return m_resume != 0; }
    // Starts a rubber band at the point when none is active, the view is idle (no
    // capture), the document is a mix and it is not empty; whether it started.
    // With flag set it follows the mouse at once.
    bool BeginLasso(const CPointV& point, int32_t flag);
    bool IsLassoActive() const;
    CGrobLasso* GetLasso() const { return m_lasso.get(); }
    const CPointV& GetLassoStart() const { return m_lassoStart; }
    void EndLasso();
    // Sets the document's selection range and fits the range box to it; 0 while the box
    // is being dragged, else 1.
    int32_t SetSelectionRange(double start, double end);

    // ---- lanes ----
    // The lane grob whose rectangle holds y (grown by 2 pixels each side with grow).
    CGrobTrackLane* LaneAtY(int32_t y, bool grow) const;
    // The lane grob holding y, else the one whose top or bottom lies nearest.
    CGrobTrackLane* LaneNearestY(int32_t y) const;
    CGrobTrackLane* FirstLane() const;
    CGrobTrackLane* LastLane() const;
    // The lane grobs in the document's lane order.
    std::vector<CGrobTrackLane*> GetLaneGrobs() const;
    // Makes the lane's grob when it has none.
    CGrobTrackLane* CreateLaneGrob(CSpecLane* lane);

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnRButtonDown(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMButtonDown(CGrobMouseEvent& event) override;
    void OnMButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseWheel(CGrobMouseEvent& event) override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnMouseHook(int32_t kind, CGrobMouseEvent& event) override;

    // Half the pan marker: the dead zone around the press point.
    static constexpr int32_t kPanDeadZone = 17;
    // The marker shown at the press point while panning; null otherwise.
    CGrob* GetPanMarker() const { return m_panMarker.get(); }

private:
    void OnSpecEvent(const CSpecEvent* event) override;
    int32_t TimeToColumn(double seconds) override { return TimeToX(seconds, kTimeToXDown); }
    void DeleteLaneGrob(CSpecLane* lane);
    bool OnCursorLine(const CPointV& point) const;
    void ShowCursor(int32_t cursor) const;
    void LanesChanged();
    friend class CTrackGrid;
    void PaintGrid(CDrawDC& dc, const CRectV& clip);

    CTimeline* m_document;  // the window's, not owned
    CTrackViewSlot m_slot;
    std::unique_ptr<CDragImage> m_cursor;
    std::unique_ptr<CGrob> m_grid;
    std::unique_ptr<CGrob> m_panMarker;
    std::vector<std::unique_ptr<CGrobTrackLane>> m_lanes;
    int32_t m_hScroll = -1;
    int32_t m_vScroll = -1;
    int32_t m_resume = 1;
    int32_t m_autoScroll = 0;
    double m_autoStart = 0.0;
    int32_t m_accelerate = 0;
    CPointV m_scrollMin;
    CPointV m_scrollMax;
    int32_t m_panMode = 0;
    CPointV m_panOrigin;
    int32_t m_panCursor = 0;
    int32_t m_scrubbing = 0;
    std::unique_ptr<CGrobRangeBox> m_rangeBox;
    std::unique_ptr<CGrobLasso> m_lasso;
    std::unique_ptr<CGrobItemDrag> m_drag;
    CPointV m_lassoStart;
};

}  // namespace velmor
