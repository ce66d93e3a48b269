/*
 * Keeps a box on screen in step with the mix's selection range and the lanes' outside-selection
 * flags. A drag works on pixels alone until the button is released; ApplyToDocument then fits the
 * box to whole lanes, sets the flags, turns the columns into times and fits the box once more from
 * the stored range. Changes made by code or by the menu go the other way, from the mix to the box
 * through FitRange. The mix holds the range, so the box can be rebuilt from it whenever the lanes
 * are laid out again. Writes to the range and the flags are made under a spec lock.
 */
#include "timeline/GrobRangeBox.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/Timeline.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/ScratchMix.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"

namespace velmor {

namespace {

constexpr uint32_t kBoxFill = 0xFFFFFF;
constexpr float kBoxOpacity = 0.5f;
// A box narrower than this many columns is widened to it when it becomes a range.
constexpr int32_t kMinColumns = 6;

}  // namespace

CGrobRangeBox::CGrobRangeBox(CGrob* parent, CGrobTrackArea* area, CTimeline* mix)
    : CGrobRubberRect(parent, area), m_mix(mix)
{
    m_id.Generate();
    SetVisible(false);
    // This also resets the range and the flags in the mix, so a new box starts without any
    // selection left from before.
    Clear();
}

CRectV CGrobRangeBox::LaneRect(int32_t index) const
{
    CGrobTrackLane* grob = TrackLane_Of(m_mix->GetLaneAt(index));
    // A lane without a grob gives an empty rectangle: FitRange passes over it, and
    // MarkExcludedLanes counts it as outside.
    return grob ? grob->GetRect() : CRectV();
}

// ---- fitting ----

void CGrobRangeBox::SetRange(double start, double end)
{
    // Fitting from the mix during a drag would pull the box away from the pointer.
    if (IsDragging()) return;
    Clear();
    if (m_mix->GetLaneCount() <= 0) return;
    {
        CSpecLock lock(kSpecLockBoth, m_mix);
        m_mix->SetSelectionRange(start, end);
    }
    FitToLanes(kFitRange);
}

void CGrobRangeBox::Clear()
{
    if (IsVisible()) SetVisible(false);
    CSpecLock lock(kSpecLockBoth, m_mix);
    // The mix is marked as changed only when there was a range to remove, so clearing twice leaves
    // it alone the second time. The lane flags are reset either way.
    if (std::fabs(m_mix->GetSelectionStart()) > kMinSpan || std::fabs(m_mix->GetSelectionEnd()) > kMinSpan) {
        m_mix->SetSelectionRange(0.0, 0.0);
        m_mix->NormaliseMixRange();
        m_mix->MarkChanged();
    }
    m_mix->ClearOutsideSelection();
}

void CGrobRangeBox::FitToLanes(int32_t mode)
{
    if (mode == kFitRange) FitRange();
    else FitDragged();
}

void CGrobRangeBox::FitRange()
{
    const double start = m_mix->GetSelectionStart(), end = m_mix->GetSelectionEnd();
    // No range, no box: a box of no width would still catch the mouse.
    if (end - start < kMinSpan) {
        if (IsVisible()) SetVisible(false);
        return;
    }
    // The extremes start crossed over, so top stays above bottom when no included lane has a
    // rectangle, and the box is then left as it was.
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (int32_t i = 0; i < m_mix->GetLaneCount(); ++i) {
        if (m_mix->GetLaneAt(i)->GetOutsideSelection()) continue;
        const CRectV r = LaneRect(i);
        if (r.IsEmpty()) continue;
        top = std::min<int64_t>(top, r.top);
        bottom = std::max<int64_t>(bottom, r.bottom);
    }
    if (top > bottom) return;
    const CGrobTrackArea& area = *m_owner;
    // The start is rounded down and the end up, so the box covers every column the range touches.
    const CRectV box(area.TimeToX(start, kTimeToXDown), int32_t(top), area.TimeToX(end, kTimeToXUp), int32_t(bottom));
    SetVisible(true);
    SetRect(box);
}

void CGrobRangeBox::FitDragged()
{
    CRectV box = GetRect();
    const CRectV area = m_owner->GetRect();
    if (box.bottom - area.top < 2 || m_mix->GetLaneCount() <= 0) return;
    CGrobTrackLane* atTop = m_owner->LaneAtY(box.top, false);
    // The bottom is exclusive, so the last row inside the box is one above it; otherwise a box
    // ending exactly on a lane border would reach into the next lane.
    CGrobTrackLane* atBottom = m_owner->LaneAtY(box.bottom - 1, false);
    const std::vector<CGrobTrackLane*> lanes = m_owner->GetLaneGrobs();
    auto position = [&lanes](CGrobTrackLane* lane) {
        return int32_t(std::find(lanes.begin(), lanes.end(), lane) - lanes.begin());
    };
    CRectV fitted;
    // Within a single lane the box takes the whole lane, however little of it was covered. A box
    // whose top lies on no lane is cleared, and one that ends below the lanes reaches to the last
    // of them.
    if (atTop == atBottom) {
        if (!atTop) {
            Clear();
            return;
        }
        fitted = CRectV(box.left, atTop->GetRect().top, box.right, atTop->GetRect().bottom);
    } else if (!atTop) {
        Clear();
        return;
    } else if (!atBottom) {
        fitted = CRectV(box.left, atTop->GetRect().top, box.right, m_owner->LastLane()->GetRect().bottom);
    } else {
        const CRectV& t = atTop->GetRect();
        const CRectV& b = atBottom->GetRect();
        int32_t bottom = b.bottom;
        // A lane at either end counts only if the box covers more or less half of it. With lanes
        // at 100..200 and 200..300, a box from 120 to 240 stops short of the middle at 250, so the
        // bottom goes back to 200 and only the first lane stays.
        if (box.bottom < b.top + b.Height() / 2) {
            const int32_t above = position(atBottom) - 1;
            bottom = above >= 0 ? lanes[size_t(above)]->GetRect().bottom : b.top;
        }
        int32_t top = t.top;
        if (box.top >= t.top + t.Height() / 2) {
            const size_t below = size_t(position(atTop)) + 1;
            // The top moves down a lane only if something is left above the bottom. In the same
            // lanes, a box from 160 to 240 has its bottom at 200 already, so the top stays at 100
            // instead of leaving an empty box.
            if (below < lanes.size() && lanes[below]->GetRect().top < bottom) top = lanes[below]->GetRect().top;
        }
        fitted = CRectV(box.left, top, box.right, bottom);
    }
    if (fitted.IsEmpty()) {
        Clear();
        return;
    }
    {
        CSpecLock lock(kSpecLockBoth, m_mix);
        MarkExcludedLanes(fitted);
    }
    SetRect(fitted);
    InvalidateAll();
}

void CGrobRangeBox::MarkExcludedLanes(const CRectV& rect)
{
    // The caller holds the lock. Each rectangle is a copy, because IntersectWith narrows the one
    // it is called on.
    for (int32_t i = 0; i < m_mix->GetLaneCount(); ++i) {
        CRectV lane = LaneRect(i);
        const bool outside = !rect.IsEmpty() && !lane.IntersectWith(rect);
        m_mix->GetLaneAt(i)->SetOutsideSelection(outside ? 1 : 0);
    }
}

void CGrobRangeBox::DeleteIncludedLanes()
{
    CSpecLock lock(kSpecLockBoth, m_mix);
    // Going backwards keeps the indexes still to be visited valid while lanes are removed.
    for (int32_t i = m_mix->GetLaneCount() - 1; i >= 0; --i)
        if (!m_mix->GetLaneAt(i)->GetOutsideSelection()) m_mix->RemoveLaneAt(i);
}

void CGrobRangeBox::ApplyToDocument()
{
    if (!IsDragging()) return;
    EndDrag();
    // The dragged fit must come first, since it sets the flags that the final fit reads to find
    // the top and bottom lanes. It hides the box when it finds no lanes to cover, and then there
    // is nothing to store.
    FitToLanes(kFitDragged);
    if (!IsVisible()) return;
    const CRectV& box = GetRect();
    double start = m_owner->XToTime(box.left);
    // A box at columns 100..102 is read as 100..106, so a tiny drag still gives a usable length.
    double end = m_owner->XToTime(std::max(box.right, box.left + kMinColumns));
    if (m_mix->GetSnapToGridFlag()) {
        start = m_mix->SnapTime(start);
        end = m_mix->SnapTime(end);
    }
    // Snapping can put both edges on the same grid line; that leaves no range, so the selection is
    // dropped.
    if (end - start < kMinSpan) {
        Clear();
        return;
    }
    {
        CSpecLock lock(kSpecLockBoth, m_mix);
        m_mix->SetSelectionRange(start, end);
    }
    FitToLanes(kFitRange);
}

void CGrobRangeBox::OnLanesLaidOut()
{
    if (IsDragging()) {
        // The box stays on the content while the view scrolls under it.
        const CPointV now = OwnerScroll();
        CRectV r = GetRect();
        r.Offset(m_scrollAtStart.x - now.x, m_scrollAtStart.y - now.y);
        // The stored scroll moves along with the box, so each layout shifts it by the new
        // difference only. Scrolling from 40 to 60 moves the box 20 pixels left, and a second
        // layout at 60 moves it no further.
        m_scrollAtStart = now;
        SetRect(r);
        return;
    }
    // A hidden box is fitted too when the mix has a range, so a range set before its lanes had
    // rectangles gets its box once they are laid out.
    if (IsVisible() || m_mix->GetSelectionEnd() - m_mix->GetSelectionStart() >= kMinSpan) FitToLanes(kFitRange);
}

// ---- copy, cut and the menu ----

bool CGrobRangeBox::CopyRange(bool drag)
{
    // Cropping is done on a scratch mix, so the mix itself is only read.
    CScratchMix scratch(m_mix->GetDocType());
    CSpecTimeline* copy = scratch.Get();
    if (!copy) return false;
    const double start = m_mix->GetSelectionStart(), end = m_mix->GetSelectionEnd();
    {
        CSpecLock lock(kSpecLockBoth, m_mix);
        copy->CopyFrom(m_mix);
        // Lanes added under a range come in excluded: the copy takes the box's lanes.
        for (int32_t i = 0; i < copy->GetLaneCount() && i < m_mix->GetLaneCount(); ++i)
            copy->GetLaneAt(i)->SetOutsideSelection(m_mix->GetLaneAt(i)->GetOutsideSelection());
    }
    copy->SetSelectionRange(0.0, 0.0);
    // Items are cut at the edges; excluded and emptied lanes go.
    copy->CropToRange(start, end, true);
    return Clipboard_CopyObject(copy, m_id, drag);
}

void CGrobRangeBox::BuildMenu(CPopupMenu& menu) const
{
    const bool isMix = m_mix->IsMix();
    menu.AppendItem(kRangeCmdCopy, u"Copy");
    if (isMix) menu.AppendItem(kRangeCmdCut, u"Cut");
    menu.AppendSeparator();
    menu.AppendItem(kRangeCmdSnapStart, u"Snap start to play cursor");
    menu.AppendItem(kRangeCmdSnapEnd, u"Snap end to play cursor");
    menu.AppendSeparator();
    if (isMix) {
        menu.AppendItem(kRangeCmdDeleteLanes, u"Delete Track(s)");
        menu.AppendSeparator();
    }
    menu.AppendItem(kRangeCmdDeselect, u"Deselect");
}

bool CGrobRangeBox::RunCommand(int32_t command)
{
    switch (command) {
    case kRangeCmdCopy: return CopyRange(false);
    case kRangeCmdCut: {
        // The content goes only once it is safe on the clipboard.
        if (!CopyRange(false)) return false;
        {
            CSpecLock lock(kSpecLockBoth, m_mix);
            m_mix->RemoveRangeFromLanes(m_mix->GetSelectionStart(), m_mix->GetSelectionEnd());
        }
        // The lane ends are updated after the removal and outside its lock scope, with the lock
        // kind passed along. Clear comes last because the removal still needs the range.
        m_mix->UpdateLaneEnds(kSpecLockBoth);
        Clear();
        return true;
    }
    case kRangeCmdDeselect: Clear(); return true;
    case kRangeCmdDeleteLanes:
        DeleteIncludedLanes();
        Clear();
        return true;
    case kRangeCmdSnapStart:
    case kRangeCmdSnapEnd: {
        const double at = m_mix->GetPlayPosition();
        double start = m_mix->GetSelectionStart(), end = m_mix->GetSelectionEnd();
        if (command == kRangeCmdSnapStart) {
            start = at;
            // The cursor may lie beyond the other edge. For a range of 10..20 and a cursor at 25,
            // the start becomes 19.95 and the end stays; snapping the end to a cursor at 5 gives
            // 10..10.05.
            if (end - start < kMinSnapSpan) start = end - kMinSnapSpan;
            // At the limit of the mix the moved edge stops there and the other edge is set to the
            // shortest length from it.
            if (start < m_mix->GetMixStart()) {
                start = m_mix->GetMixStart();
                end = start + kMinSnapSpan;
            }
        } else {
            end = at;
            if (end - start < kMinSnapSpan) end = start + kMinSnapSpan;
            if (end > m_mix->GetMixEnd()) {
                end = m_mix->GetMixEnd();
                start = end - kMinSnapSpan;
            }
        }
        {
            CSpecLock lock(kSpecLockBoth, m_mix);
            m_mix->SetSelectionRange(start, end);
        }
        FitToLanes(kFitRange);
        InvalidateAll();
        return true;
    }
    default: return false;
    }
}

CStr CGrobRangeBox::RangeTooltip() const
{
    double start = m_mix->GetSelectionStart(), end = m_mix->GetSelectionEnd();
    // The mix's range is not written until the drag ends, so the times come from the box's
    // columns, before any snapping to the grid.
    if (IsDragging()) {
        start = m_owner->XToTime(GetRect().left);
        end = m_owner->XToTime(GetRect().right);
    }
    const double rate = m_mix->GetRateFactor() > 0.0f ? m_mix->GetRateFactor() : 1.0;
    return Timeline_RangeText(start, end, rate);
}

// ---- paint and mouse ----

void CGrobRangeBox::Paint(CDrawDC& dc, const CRectV& clip) { PaintTranslucent(dc, clip, kBoxFill, kBoxOpacity); }

void CGrobRangeBox::OnLButtonDown(CGrobMouseEvent& event)
{
    // With Ctrl the press drags a copy of the content out and starts no box drag, so a release
    // that follows finds nothing to apply.
    if (event.control) {
        CopyRange(true);
        return;
    }
    CGrobRubberRect::OnLButtonDown(event);
}

// ApplyToDocument ends the drag itself, which is why the base handler is not called.
void CGrobRangeBox::OnLButtonUp(CGrobMouseEvent& /*event*/) { ApplyToDocument(); }

void CGrobRangeBox::OnLButtonDblClk(CGrobMouseEvent& event)
{
    m_mix->SetPlayPosition(m_owner->XToTime(event.clientPoint.x));
}

void CGrobRangeBox::OnRButtonUp(CGrobMouseEvent& event)
{
    CPopupMenu menu;
    BuildMenu(menu);
    if (const int32_t command = menu.TrackFor(this, event.screenPoint)) RunCommand(command);
}

void CGrobRangeBox::OnMouseMove(CGrobMouseEvent& event)
{
    // The base class moves the box first, so the tooltip shows the edges as they are after this
    // move.
    CGrobRubberRect::OnMouseMove(event);
    if (IsDragging()) event.tooltipText = RangeTooltip();
}

}  // namespace velmor
