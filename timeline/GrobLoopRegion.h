// CGrobLoopRegion: the ruler strip above the track area. It draws the time axis as a
// time ruler or a beat ruler, shows the mix's loop region as a highlighted span that is
// created, moved and resized with the mouse, and carries the play marker, which is
// grabbed to scrub the mix. Its menu sets the loop's edges, sizes it to the mix, turns
// it into the selection, removes it or copies the mix inside it to the clipboard.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "foundation/UniqueId.h"
#include "mixdoc/SpecListener.h"
#include "toolkit/Grob.h"

namespace velmor {

class CGrobTrackArea;
class CPopupMenu;
class CTimeline;

// Commands of the ruler's menu. Set Selection goes to the parent as a child notification.
enum : int32_t {
    kLoopCmdStart = 40034,
    kLoopCmdStop = 40035,
    kLoopCmdMaximum = 40036,
    kLoopCmdSetSelection = 40040,
    kLoopCmdShowBeatmarks = 40194,
    kLoopCmdRemove = 40197,
    kLoopCmdCopyMix = 40224,
};

class CGrobLoopRegion : public CGrob, private CSpecListener {
public:
    enum : int32_t { kTimeRuler = 0, kBeatRuler = 1 };
    // Left-button drags; kDragNone while idle.
    enum : int32_t { kDragNone = 0, kDragEdge = 1, kDragMove = 2 };
    // Pixels either side of an edge that grab it.
    static constexpr int32_t kEdgeOutside = 2;
    static constexpr int32_t kEdgeInside = 3;
    // Ticks between a right-button release and its menu: time for a double click.
    static constexpr int32_t kMenuDelayTicks = 4;
    // The loop's shortest length in columns, and what a drag whose edges snapped to one
    // line leaves.
    static constexpr int32_t kMinLoopColumns = 4;
    static constexpr double kSnappedLoopLength = 0.001;

    CGrobLoopRegion(CGrob* parent, CGrobTrackArea* area, CTimeline* document);
    ~CGrobLoopRegion() override;

    void SetScrollPosition(int32_t x);
    int32_t GetScrollPosition() const { return m_scroll; }
    int32_t GetRulerMode() const { return m_rulerMode; }
    void SetRulerMode(int32_t mode);
    const CUniqueId& GetId() const { return m_id; }

    // The dragged loop while a drag runs, else 0 (the guide lines over the lanes).
    double GetDragStart() const { return m_drag != kDragNone ? m_dragStart : 0.0; }
    double GetDragEnd() const { return m_drag != kDragNone ? m_dragEnd : 0.0; }
    int32_t GetDragKind() const { return m_drag; }
    bool IsScrubbing() const { return m_scrubbing != 0; }
    int32_t GetMenuCountdown() const { return m_menuCountdown; }

    // The play marker's rectangle as last drawn (empty while it is not shown), and
    // whether it shows hovered or pressed.
    CRectV GetMarkerRect() const;
    bool IsMarkerHovered() const;
    bool IsMarkerPressed() const;

    // Loop edits at a mix time, snapped to the grid when snapping is on.
    void SetLoopStart(double t);
    void SetLoopEnd(double t);
    // The menu for the present loop and lanes, and one of its commands at the time of a
    // ruler column; false when the command did nothing.
    void BuildMenu(CPopupMenu& menu) const;
    bool RunCommand(int32_t command, int32_t x);
    // Opens the menu at the remembered right-click point and runs the chosen command.
    void ShowMenu();
    // A copy of the mix cropped to the loop goes to the clipboard; false when there is
    // no loop, nothing inside it, or the clipboard refused (it has said why).
    bool CopyLoopToClipboard();
    // Start, end and length of the loop (the dragged one during a drag) in source time.
    CStr LoopTooltip() const;

    // The label step of the time ruler in source seconds for a zoom scale (seconds per
    // pixel) and tempo factor.
    static double TimeLabelStep(double scale, double tempo);
    // A beat number as the beat ruler writes it: three decimals, up to two trailing
    // zeros dropped.
    static CStr FormatBeat(double beat);

    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnRButtonDblClk(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseWheel(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    void OnTick(const CGrobTickInfo& tick) override;
    void OnMenuKey() override;
    bool OnKeyDown(CGrobKeyEvent& event) override;

private:
    class CPlayMarker;

    void OnSpecEvent(const CSpecEvent* event) override;
    double TimeAt(int32_t x) const;
    // The loop's columns, start rounded down and end up.
    void LoopColumns(double start, double end, int32_t& xs, int32_t& xe) const;
    // 0 start edge, 1 end edge, -1 off both edges.
    int32_t EdgeAt(int32_t x) const;
    void StoreLoop(double start, double end);
    void BeginDrag(int32_t kind, double start, double end);
    void MoveDrag(int32_t x);
    void EndDrag();
    void BeginScrub(const CPointV& point);
    void Scrub(const CPointV& point);
    void EndScrub();
    void ShowCursor(int32_t cursor) const;
    void PaintBands(CDrawDC& dc, const CRectV& clip, const int32_t* colours) const;
    void PaintTick(CDrawDC& dc, const CRectV& clip, int32_t x, bool label, const CStr& text) const;
    void PaintTimeRuler(CDrawDC& dc, const CRectV& clip);
    void PaintBeatRuler(CDrawDC& dc, const CRectV& clip);

    CUniqueId m_id;
    CTimeline* m_document;
    CGrobTrackArea* m_area;
    std::unique_ptr<CPlayMarker> m_marker;
    int32_t m_scroll = 0;
    int32_t m_rulerMode = kTimeRuler;
    int32_t m_menuSuppressed = 0;
    int32_t m_menuCountdown = 0;
    CPointV m_menuPoint;
    int32_t m_drag = kDragNone;
    int32_t m_dragEdge = 0;  // 0 start, 1 end
    double m_grabOffset = 0.0;
    double m_dragStart = 0.0;
    double m_dragEnd = 0.0;
    int32_t m_scrubbing = 0;
    CPointV m_scrubLast;
};

}  // namespace velmor
