// CGrobRangeBox: the half-transparent box over the track area that shows the mix's play
// range on the lanes it covers; lanes outside it are marked excluded from the range. It
// is drawn with Shift and the left button, resized from its handles, moved, copied, cut,
// snapped to the play cursor and cleared.
#pragma once

#include <cstdint>

#include "foundation/UniqueId.h"
#include "timeline/GrobRubberRect.h"

namespace velmor {

class CPopupMenu;
class CTimeline;

// Commands of the box's menu.
enum : int32_t {
    kRangeCmdCopy = 40003,
    kRangeCmdCut = 40002,
    kRangeCmdDeselect = 40009,
    kRangeCmdDeleteLanes = 40113,
    kRangeCmdSnapStart = 40215,
    kRangeCmdSnapEnd = 40216,
};

class CGrobRangeBox : public CGrobRubberRect {
public:
    // Fitting modes: to the lanes inside the play range, or after the user dragged the box.
    enum : int32_t { kFitDragged = 0, kFitRange = 1 };
    // The shortest range in seconds; shorter ones are no range.
    static constexpr double kMinSpan = 0.0001;
    // Snapping an edge to the play cursor leaves at least this many seconds.
    static constexpr double kMinSnapSpan = 0.05;

    CGrobRangeBox(CGrob* parent, CGrobTrackArea* area, CTimeline* mix);

    // Clears the box and, when the mix has lanes, sets the play range and fits the box to
    // it; nothing while a drag runs.
    void SetRange(double start, double end);
    // Hides the box, clears the play range and every lane's exclusion flag.
    void Clear();
    void FitToLanes(int32_t mode);
    // Every lane outside the rectangle (none when it is empty) is excluded from the range.
    void MarkExcludedLanes(const CRectV& rect);
    // Removes every lane that is not excluded, last first.
    void DeleteIncludedLanes();
    // The end of a drag: the box fits the lanes and its columns become the play range.
    void ApplyToDocument();
    // The track area laid its lanes out again: the box follows them.
    void OnLanesLaidOut();
    // The menu shown on a right click, and one of its commands; false when the command
    // did nothing (a copy that failed, an unknown command).
    void BuildMenu(CPopupMenu& menu) const;
    bool RunCommand(int32_t command);
    // Copies the range's content to the clipboard, or drags it; false when it failed
    // (the clipboard has said why).
    bool CopyRange(bool drag);
    const CUniqueId& GetId() const { return m_id; }
    // The tooltip of a drag: start, end and length in source time.
    CStr RangeTooltip() const;

    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;

private:
    CRectV LaneRect(int32_t index) const;
    void FitDragged();
    void FitRange();

    CTimeline* m_mix;
    CUniqueId m_id;
};

}  // namespace velmor
