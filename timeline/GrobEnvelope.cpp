/*
 * Draws a level envelope as a curve with nodes on the timeline and lets the user edit it by mouse,
 * keys and context menu. Times become columns through the track time map; levels 0 to 100 become
 * rows through ValueToY and come back through YToValue. A press picks a node or the line between
 * two nodes, the following moves run DragNode or DragLine, and the release ends the drag. Changes
 * are written to the envelope under a CSpecLock, and its events return to OnSpecEvent, which
 * repaints. The selection and the hot node are indices, so they must be cleared or renumbered when
 * nodes go.
 */
#include "timeline/GrobEnvelope.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "foundation/TimeValues.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeline.h"
#include "platform/window/WinKeys.h"
#include "platform/window/Window.h"
#include "shell/skin/PictureDraw.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/OvlCache.h"
#include "timeline/TrackTimeMap.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

constexpr int32_t kEnvelopeEvents[] = {kSpecEvtEnvCopied, kSpecEvtEnvEnabled, kSpecEvtEnvPoints};
constexpr double kMinSpacing = 0.001;  // seconds between neighbouring nodes
constexpr int32_t kCursorDrag = 26;
constexpr int32_t kShapeLinear = 1;
// Menu commands from first to last inclusive are tried as whole-envelope presets in
// RunMenuCommand; other commands that have no case of their own are taken as the curve shape of
// one node.
constexpr int32_t kPresetFirst = 40300;
constexpr int32_t kPresetLast = 40305;
// SnapValue with this many steps rounds to the value steps only.
constexpr int32_t kNoSnap = INT32_MAX;

CRectV Intersect(CRectV a, const CRectV& b)
{
    // Without an overlap the result is a fresh empty rectangle, so callers need only test IsEmpty.
    if (!a.IntersectWith(b)) return CRectV();
    return a;
}

}  // namespace

CGrobEnvelope::CGrobEnvelope(CSpecEnvelope* envelope, CGrob* parent, CTrackTimeMap* map, CSpecTimeline* document,
                             CGrobEnvelopeOwner* owner, bool useOverlayCache)
    : CGrobTimelineItem(parent, document, envelope), CSpecListener(SpecAffinity::Ui), m_envelope(envelope),
      m_owner(owner), m_map(map), m_useCache(useOverlayCache ? 1 : 0), m_slot(this)
{
    // Works together with event.unhandled, which the mouse handlers set while the envelope is
    // locked.
    SetPassUnhandledMouse();
    CGrobEnvelopeDrawInfo info;
    // The owner is asked for the images already during construction, so it must be able to answer
    // GetDrawInfo before it has stored this grob. The node size measured here is kept for good:
    // hit areas, image rectangles and the mapping between levels and rows are built on it.
    m_owner->GetDrawInfo(m_envelope, info);
    const CPointV size = GIDX_GetImageSize(info.node);
    m_nodeWidth = size.x;
    m_nodeHeight = size.y;
    SetTransparent(true);
    SetVisible(m_envelope->IsEnabled());
    SetPaintTarget(m_map->GetGrob());
    // Subscribing goes through the same handler as the later events: a locally built attach event
    // makes OnSpecEvent register for the codes in kEnvelopeEvents.
    const CSpecEvent attach{kSpecEvtAttach, m_envelope};
    OnSpecEvent(&attach);
}

CGrobEnvelope::~CGrobEnvelope()
{
    m_slot.SetClosing();
    if (GetCapture() == this) ReleaseCapture();
    CSpecLock lock(kSpecLockBoth, m_envelope);
    m_envelope->Unsubscribe(this);
    // The view element is cleared only while it is still this grob's slot; if another view has
    // registered itself since, its entry must stay.
    if (m_envelope->GetViewElement() == &m_slot) m_envelope->SetViewElement(nullptr);
}

void CGrobEnvelope::SetPlacement(const CRectV& rect)
{
    CGrobTimelineItem::SetPlacement(rect);
    m_slot.Store(rect);
}

// ---- coordinates ----

// The view's own axis: an envelope shown outside its document (an effect dialog) still
// steps a column at a time.
double CGrobEnvelope::TimeScale() const { return m_map ? m_map->PixelsToDuration(1) : m_envelope->GetTimeScale(); }

double CGrobEnvelope::NodeTime(int32_t index) const
{
    // Nodes store their time as a fraction of the envelope's length: with a start of 10 s and a
    // length of 4 s, a fraction of 0.25 gives 11 s. Indices outside the nodes are allowed and
    // stand for the limits: below 0 the envelope's start, from count on kSpecMaxTime. The drag
    // code relies on this to find the neighbours of the first and last node.
    const int32_t count = m_envelope->GetPointCount();
    if (index < 0) return m_envelope->GetStart();
    if (index >= count) return kSpecMaxTime;
    return m_envelope->GetStart() + std::max(0.0, m_envelope->GetPoint(index).time) * m_envelope->GetLength();
}

float CGrobEnvelope::NodeLevel(int32_t index) const
{
    // Index -1 is the stretch before the first node, where the default level holds.
    return index < 0 ? m_envelope->GetDefault() : m_envelope->GetPointValue(index);
}

int32_t CGrobEnvelope::ValueToY(float level) const
{
    const CRectV& r = CGrob::GetRect();
    // Half a node image is kept free at both ends, so that nodes at 0 and 100 stay inside the
    // rectangle. With rows 0 to 110 and a node height of 10 the band runs from 5 to 105, and level
    // 75 lands on row 30. With the pan flag set the axis is turned round and the same level lands
    // on row 80.
    const int32_t top = r.top + m_nodeHeight / 2, bottom = r.bottom - m_nodeHeight / 2;
    const double f = m_envelope->GetPanFlag() ? level / 100.0 : 1.0 - level / 100.0;
    return top + int32_t((bottom - top) * f);
}

namespace {

// The level of a row over a band of span rows; false when the band has no height.
bool RowLevel(int32_t row, int32_t span, bool upsideDown, float& level)
{
    // The result is deliberately not limited to 0..100: row -10 of a band of 100 rows gives 110,
    // and DragLine needs that excess to push both ends back by the same amount.
    if (span <= 0) return false;
    const double v = row / (span * 0.01);
    level = float(upsideDown ? v : 100.0 - v);
    return true;
}

}  // namespace

bool CGrobEnvelope::YToValue(int32_t y, float& level) const
{
    const CRectV& r = CGrob::GetRect();
    // Inverse of ValueToY. The row is first held inside the rectangle, but the half-node margins
    // still give levels beyond the ends, hence the second clamp: with rows 0 to 110 and a node
    // height of 10, row 2 reads as 103 and becomes 100. It fails when the rectangle is no higher
    // than a node image, and callers then need a fallback.
    y = std::clamp(y, r.top, r.bottom);
    if (!RowLevel(y - r.top - m_nodeHeight / 2, std::max(0, r.bottom - m_nodeHeight - r.top),
                  m_envelope->GetPanFlag() != 0, level))
        return false;
    level = std::clamp(level, 0.0f, 100.0f);
    return true;
}

CRectV CGrobEnvelope::GetNodeRect(int32_t index) const
{
    const int32_t x = m_map->TimeToX(NodeTime(index), kTimeToXDown);
    const int32_t y = ValueToY(NodeLevel(index));
    const int32_t left = x - m_nodeWidth / 2, top = y - m_nodeHeight / 2;
    return CRectV(left, top, left + m_nodeWidth, top + m_nodeHeight);
}

int32_t CGrobEnvelope::HitTestNode(const CPointV& point) const
{
    const int32_t count = m_envelope->GetPointCount();
    // A node's image reaches to both sides of its time, so a point just left of a node still finds
    // the previous index; that is why the following node is tested too. Where the two images
    // overlap, the earlier node wins.
    const int32_t i = m_envelope->FindPointAt(m_map->XToTime(point.x));
    for (int32_t n : {i, i + 1}) {
        if (n < 0 || n >= count) continue;
        CRectV r = GetNodeRect(n);
        r.Inflate(1, 1);
        if (r.Contains(point.x, point.y)) return n;
    }
    return -1;
}

bool CGrobEnvelope::HitTestCurve(const CPointV& point) const
{
    const double t = m_map->XToTime(point.x);
    const float curve = m_envelope->GetValueAt(t);
    float mouse = 0.0f;
    // In a rectangle too low to read levels from, the distance is measured in pixels instead.
    if (!YToValue(point.y, mouse)) return std::abs(point.y - ValueToY(curve)) < 4;
    const int32_t height = std::max(1, CGrob::GetRect().Height());
    // The tolerance is in levels and shrinks as the box grows: at a height of 120 it is 3 levels,
    // which keeps it between three and four pixels on screen.
    if (std::fabs(mouse - curve) < 360.0f / float(height)) return true;
    // On a steep stretch the curve can cross many rows within one column, so the level under the
    // mouse may be far from the curve's value there. The point therefore also counts as a hit when
    // its level lies between the curve's values two columns to the left and two to the right.
    const double window = std::clamp(2.0 * TimeScale(), 0.0, kSpecMaxTime);
    const float a = m_envelope->GetValueAt(t - window), b = m_envelope->GetValueAt(t + window);
    return mouse >= std::min(a, b) && mouse <= std::max(a, b);
}

// ---- painting ----

void CGrobEnvelope::DrawCurve(CDrawDC& dc, const CRectV& clip)
{
    const CRectV area = Intersect(CGrob::GetRect(), clip);
    if (area.IsEmpty()) return;
    CGrobEnvelopeDrawInfo info;
    m_owner->GetDrawInfo(m_envelope, info);
    const double step = TimeScale();
    double t = m_map->XToTime(area.left);
    std::vector<CPointV> points;
    points.reserve(size_t(area.Width()) + 1);
    // One point per column, both edges included, which explains the extra place reserved above.
    // The time is read from the map once and then advanced by one column's duration.
    for (int32_t x = area.left; x <= area.right; ++x, t += step) {
        const double fraction = m_envelope->Normalise(t);
        CSpecEnvPoint p0{}, p1{};
        m_envelope->GetNeighbourPoints(fraction, p0, p1);
        points.emplace_back(x, ValueToY(CSpecEnvelope::InterpolatePoints(p0, p1, fraction)));
    }
    // The line is thicker while hovered, so the picture depends on m_hovered as well as on the
    // envelope.
    GIDX_DrawPolyline(points.data(), int32_t(points.size()), dc, m_hovered ? 2 : 1, DrawColour(info.colour));

    const int32_t count = m_envelope->GetPointCount();
    if (count == 0) return;
    // The range takes in a node beyond either edge of the area, since half of its image may reach
    // into it.
    const int32_t first = std::max(0, m_envelope->FindPointAt(m_map->XToTime(area.left)));
    const int32_t last = std::min(count - 1, m_envelope->FindPointAt(m_map->XToTime(area.right)) + 1);
    CRectV previous;
    for (int32_t i = first; i <= last; ++i) {
        const CRectV r = GetNodeRect(i);
        // Nodes closer together than a column can share one rectangle; the image is then drawn
        // once. The first node is exempt because there is no previous rectangle yet.
        if (i > first && r.Equals(previous)) continue;
        GIDX_DrawImage(r, info.node, dc, 0, true, false);
        previous = r;
    }
}

void CGrobEnvelope::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV area = Intersect(Intersect(CGrob::GetRect(), clip), m_map->GetAreaRect());
    if (area.IsEmpty() || !m_envelope->IsEnabled()) return;
    CClipRegion keep(&dc, area);
    COvlCache* cache = m_useCache ? OvlCache_Get() : nullptr;
    // The cache serves only the unhovered look; a hovered curve is drawn directly. The hot node
    // and the selection frames are painted on top in both cases, so they can change without
    // touching the cached picture.
    if (cache && !m_hovered) cache->Draw(dc, area, *this);
    else DrawCurve(dc, area);
    CGrobEnvelopeDrawInfo info;
    m_owner->GetDrawInfo(m_envelope, info);
    // The index dates from the last mouse move and nodes may have been removed since, hence the
    // check against the count.
    if (m_hotNode >= 0 && m_hotNode < m_envelope->GetPointCount())
        GIDX_DrawImage(GetNodeRect(m_hotNode), info.hotNode, dc, 0, true, false);
    for (int32_t i : m_selection) {
        CRectV r = GetNodeRect(i);
        r.Inflate(2, 2);
        if (!Intersect(r, area).IsEmpty()) Gdip_DrawRoundRect(dc, r, 2.0f, DrawColour(info.colour), 20);
    }
}

// ---- mouse ----

void CGrobEnvelope::SetHovered(bool hovered)
{
    // AcceptsHit calls this on every miss, so without this test the owner would be notified and
    // the area repainted for each of them.
    if (int32_t(hovered) == m_hovered) return;
    m_hovered = hovered ? 1 : 0;
    m_owner->OnEnvelopeHover(this, hovered);
    InvalidateAll();
}

bool CGrobEnvelope::AcceptsHit(const CPointV& point)
{
    // During a drag every point is accepted, so the drag goes on when the mouse leaves the curve.
    if (m_dragging) return true;
    if (!m_envelope->IsEnabled()) return false;
    if (HitTestNode(point) >= 0 || HitTestCurve(point)) return true;
    // Off the curve the mouse may still be inside the rectangle, so the highlight is taken back
    // here and not only in OnMouseLeave.
    SetHovered(false);
    if (m_hotNode != -1) {
        m_hotNode = -1;
        InvalidateAll();
    }
    return false;
}

void CGrobEnvelope::ShowDragCursor() const
{
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(kCursorDrag));
}

CStr CGrobEnvelope::Tooltip(double time, float level, int32_t onNode) const
{
    const float rate = m_root->GetRateFactor();
    CStr value;
    m_owner->FormatValue(m_envelope, level, onNode, value);
    // The document's rate factor turns the envelope's time into playing time: 10 s at a factor of
    // 2 is shown as 5 s. A factor of 0 or less leaves the time as it is.
    return Time_FormatMinSecMs(rate > 0.0f ? time / rate : time) + u" : " + value;
}

void CGrobEnvelope::SelectNode(int32_t index, bool additive)
{
    // A negative index clears the selection, a plain press replaces it, and an additive one
    // toggles the node.
    if (index < 0) {
        m_selection.RemoveAll();
    } else if (!additive) {
        m_selection.RemoveAll();
        m_selection.Add(index);
    } else if (m_selection.Find(index) >= 0) {
        m_selection.RemoveValue(index);
    } else {
        m_selection.Add(index);
    }
    // The order matters: DeleteSelectedNodes removes from the back, and MoveSelected places the
    // cursor at the first entry.
    std::sort(m_selection.begin(), m_selection.end());
    InvalidateAll();
}

void CGrobEnvelope::OnLButtonDown(CGrobMouseEvent& event)
{
    if (m_envelope->IsLocked()) {
        event.unhandled = 1;
        return;
    }
    const CPointV& p = event.clientPoint;
    const int32_t node = HitTestNode(p);
    if (node >= 0) {
        m_hotNode = node;
        SelectNode(node, event.control != 0);
        m_dragLine = 0;
        m_dragA = m_dragB = node;
    } else {
        // A press on the line takes hold of both its ends. m_dragA is -1 before the first node,
        // and m_dragB equals the node count after the last.
        const int32_t i = m_envelope->FindPointAt(m_map->XToTime(p.x));
        m_dragLine = 1;
        m_dragA = i;
        m_dragB = i + 1;
        const CRectV a = GetNodeRect(m_dragA), b = GetNodeRect(m_dragB);
        // The distances from the mouse to the ends are kept so that the line does not jump at the
        // first move: with an end at row 40 and a press at row 50 the offset is -10, and a mouse
        // at row 60 puts that end at row 50.
        m_offsetAY = (a.top + a.bottom) / 2 - p.y;
        m_offsetBY = (b.top + b.bottom) / 2 - p.y;
        m_pressX = p.x;
        m_pressTimeA = NodeTime(m_dragA);
        m_pressTimeB = NodeTime(m_dragB);
        ShowDragCursor();
    }
    m_dragging = 1;
    SetFocus();
    SetCapture();
}

void CGrobEnvelope::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    if (!m_dragging) return;
    m_dragging = 0;
    if (GetCapture() == this) ReleaseCapture();
    InvalidateAll();
}

void CGrobEnvelope::InsertAt(const CPointV& point)
{
    const double t = m_map->XToTime(point.x);
    float level = 0.0f;
    // Where no level can be read from the row, the node goes in at the curve's level.
    if (!YToValue(point.y, level)) level = m_envelope->GetValueAt(t);
    CSpecLock lock(kSpecLockBoth, m_envelope);
    m_envelope->InsertPointAt(level, kShapeLinear, t);
}

void CGrobEnvelope::OnLButtonDblClk(CGrobMouseEvent& event)
{
    if (m_envelope->IsLocked()) {
        event.unhandled = 1;
        return;
    }
    if (HitTestNode(event.clientPoint) < 0) InsertAt(event.clientPoint);
}

void CGrobEnvelope::DragNode(const CPointV& mouse)
{
    const int32_t i = m_dragA;
    const int32_t count = m_envelope->GetPointCount();
    if (i < 0 || i >= count) return;
    const CRectV& r = CGrob::GetRect();
    // The node stays 1 ms inside its neighbours: between nodes at 2 s and 5 s it can go from 2.001
    // to 4.999 s. The max around the min still has a defined result when the neighbours are less
    // than 2 ms apart, where std::clamp would not; the lower limit then wins.
    const double lower = NodeTime(i - 1) + kMinSpacing;
    const double upper = (i + 1 < count ? NodeTime(i + 1) : kSpecMaxTime) - kMinSpacing;
    const double t = std::max(lower, std::min(m_map->XToTime(std::clamp(mouse.x, r.left, r.right - 1)), upper));
    CSpecLock lock(kSpecLockBoth, m_envelope);
    float level = 0.0f;
    if (YToValue(mouse.y, level)) m_envelope->SnapValue(i, level, r.Height());
    // A step straight up or down, within the node's own column, leaves its time as it is
    // (no nudge to the column's start): one change for the envelope's listeners.
    const int32_t column = std::clamp(mouse.x, r.left, r.right - 1);
    if (m_map->TimeToX(NodeTime(i), kTimeToXDown) != column) m_envelope->MovePoint(i, t);
}

void CGrobEnvelope::DragLine(const CPointV& mouse)
{
    const int32_t count = m_envelope->GetPointCount();
    const int32_t a = m_dragA, b = m_dragB;
    const CRectV& r = CGrob::GetRect();
    // Levels unclamped first, so that pushing one past an end moves both together.
    float la = NodeLevel(a), lb = NodeLevel(b);
    const int32_t span = r.bottom - m_nodeHeight - r.top;
    const bool upsideDown = m_envelope->GetPanFlag() != 0;
    float va = 0.0f, vb = 0.0f;
    if (RowLevel(mouse.y + m_offsetAY - r.top - m_nodeHeight / 2, span, upsideDown, va) &&
        RowLevel(mouse.y + m_offsetBY - r.top - m_nodeHeight / 2, span, upsideDown, vb)) {
        // The excess is taken off both levels, which keeps the line's slope: 110 and 70 become 100
        // and 60, and -5 and 30 become 0 and 35.
        const float high = std::max(va, vb), low = std::min(va, vb);
        if (high > 100.0f) {
            va -= high - 100.0f;
            vb -= high - 100.0f;
        } else if (low < 0.0f) {
            va -= low;
            vb -= low;
        }
        la = va;
        lb = vb;
    }
    // Times: the pair moves with the mouse from where it was pressed, keeps its spacing
    // and stays 1 ms inside its neighbours. The envelope's start (before the first node)
    // and the end (after the last) stand still.
    const double shift = m_map->XToTime(mouse.x) - m_map->XToTime(m_pressX);
    // Both times are worked out from the press, not from the last step, so a drag that was held at
    // a limit follows the mouse again once it returns. Example: a pair pressed at 3 and 5 s and
    // shifted by 2 s, with the next node at 6 s, is pulled back by 1.001 s to 3.999 and 5.999 s.
    double ta = m_pressTimeA + shift, tb = m_pressTimeB + shift;
    const bool moveA = a >= 0, moveB = b < count;
    const double lower = NodeTime(a - 1) + kMinSpacing;
    const double upper = (b + 1 < count ? NodeTime(b + 1) : kSpecMaxTime) - kMinSpacing;
    if (const double last = moveB ? tb : ta; last > upper) {
        ta -= last - upper;
        tb -= last - upper;
    }
    if (const double first = moveA ? ta : tb; first < lower) {
        ta += lower - first;
        tb += lower - first;
    }
    CSpecLock lock(kSpecLockBoth, m_envelope);
    m_envelope->SnapValue(a, la, r.Height());
    if (b < count) m_envelope->SnapValue(b, lb, r.Height());
    if (moveA) m_envelope->MovePoint(a, ta);
    if (moveB) m_envelope->MovePoint(b, tb);
}

void CGrobEnvelope::OnMouseMove(CGrobMouseEvent& event)
{
    if (m_envelope->IsLocked()) {
        event.unhandled = 1;
        return;
    }
    const CPointV& p = event.clientPoint;
    if (m_dragging) {
        if (m_dragLine) {
            DragLine(p);
            ShowDragCursor();
        } else {
            DragNode(p);
            // Time and level are read back after the move, so the text shows what the envelope
            // took and not the raw mouse position.
            event.tooltipText = Tooltip(NodeTime(m_dragA), NodeLevel(m_dragA), 1);
        }
        InvalidateAll();
        return;
    }
    const CRectV& r = CGrob::GetRect();
    const int32_t hot = HitTestNode(p);
    if (hot != m_hotNode) {
        m_hotNode = hot;
        InvalidateAll();
    }
    const double t = hot >= 0 ? NodeTime(hot) : m_map->XToTime(std::clamp(p.x, r.left, r.right - 1));
    const float level = hot >= 0 ? NodeLevel(hot) : m_envelope->GetValueAt(t);
    event.tooltipText = Tooltip(t, level, hot >= 0 ? 1 : 0);
    if (hot < 0) ShowDragCursor();
    SetHovered(true);
}

void CGrobEnvelope::OnMouseLeave()
{
    SetHovered(false);
    if (m_hotNode != -1) {
        m_hotNode = -1;
        InvalidateAll();
    }
}

// ---- keys ----

double CGrobEnvelope::LimitNodeShift(double step) const
{
    const int32_t count = m_envelope->GetPointCount();
    if (count <= 1) return step;
    for (int32_t i : m_selection) {
        if (step > 0.0) {
            // Within a run of selected neighbours only the outermost node in the direction of
            // travel limits the step. With nodes at 1, 2 and 2.005 s and the first two selected, a
            // step of 0.010 s is cut to 0.004 s for both. Room below zero counts as none, so the
            // step cannot change direction.
            if (m_selection.Find(i + 1) >= 0) continue;  // moves along
            const double room = (i + 1 < count ? NodeTime(i + 1) : kSpecMaxTime) - kMinSpacing - NodeTime(i);
            step = std::min(step, std::max(0.0, room));
        } else if (step < 0.0) {
            if (m_selection.Find(i - 1) >= 0) continue;
            const double room = NodeTime(i) - (NodeTime(i - 1) + kMinSpacing);
            step = std::max(step, -std::max(0.0, room));
        }
    }
    return step;
}

void CGrobEnvelope::MoveSelected(double timeStep, float levelStep, CGrobKeyEvent& event)
{
    {
        CSpecLock lock(kSpecLockBoth, m_envelope);
        const double step = LimitNodeShift(timeStep);
        const int32_t count = m_envelope->GetPointCount();
        for (int32_t i : m_selection) {
            if (i < 0 || i >= count) continue;
            if (step != 0.0) m_envelope->MovePoint(i, NodeTime(i) + step);
            // Levels are limited node by node, unlike in DragLine: raising 95 and 100 by 10 leaves
            // both at 100 and the difference is gone.
            if (levelStep != 0.0f)
                m_envelope->SnapValue(i, std::clamp(NodeLevel(i) + levelStep, 0.0f, 100.0f), kNoSnap);
        }
        m_envelope->MarkChanged();
        m_envelope->Notify(kSpecEvtEnvPoints);
    }
    // Needs a selection that is not empty, which OnKeyDown has checked. The event asks for the
    // mouse cursor to be put on the first selected node at its new place.
    const CRectV r = GetNodeRect(m_selection[0]);
    event.moveCursor = 1;
    event.cursorPoint = CPointV((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    InvalidateAll();
}

bool CGrobEnvelope::OnKeyDown(CGrobKeyEvent& event)
{
    if (!IsFocus() || m_selection.IsEmpty() || m_envelope->IsLocked()) return false;
    const double scale = event.previousState ? 10.0 : 1.0;  // held down
    // One value step per key press, ten while the key is held: with 200 steps that is 0.5 and 5
    // levels. The sign refers to the level, so with the pan flag set the Up key moves a node down
    // on screen.
    const float levelStep = float(scale * 100.0 / std::max(1, m_envelope->GetValueSteps()));
    switch (uint32_t(event.key)) {
    case kVkEscape: SelectNode(-1, false); return true;
    case kVkDelete: DeleteSelectedNodes(); return true;
    case kVkLeft: MoveSelected(-kMinSpacing * scale, 0.0f, event); return true;
    case kVkRight: MoveSelected(kMinSpacing * scale, 0.0f, event); return true;
    case kVkUp: MoveSelected(0.0, levelStep, event); return true;
    case kVkDown: MoveSelected(0.0, -levelStep, event); return true;
    default: return false;
    }
}

void CGrobEnvelope::OnKillFocus()
{
    if (m_selection.IsEmpty()) return;
    SelectNode(-1, false);
}

void CGrobEnvelope::DeleteSelectedNodes()
{
    {
        CSpecLock lock(kSpecLockBoth, m_envelope);
        // Removing from the back keeps the remaining indices valid: for 1 and 3, taking out 1
        // first would turn node 3 into node 2.
        for (int32_t k = m_selection.GetCount() - 1; k >= 0; --k) m_envelope->RemovePoint(m_selection[k]);
        m_envelope->MarkChanged();
        m_envelope->Notify(kSpecEvtEnvPoints);
    }
    m_hotNode = -1;
    SelectNode(-1, false);
}

// ---- context menu ----

void CGrobEnvelope::BuildMenu(CPopupMenu& menu, const CPointV& point)
{
    const int32_t node = HitTestNode(point);
    if (node >= 0) {
        menu.AppendItem(kEnvCmdDeleteNode, u"Delete Node");
        menu.AppendSeparator();
    } else {
        menu.AppendItem(kEnvCmdInsertNode, u"Insert Node");
        menu.AppendSeparator();
        CSpecEnvelope::AppendShapeMenu(menu);
        menu.AppendSeparator();
    }
    if (!m_selection.IsEmpty()) menu.AppendItem(kEnvCmdDeleteSelected, u"Delete Selected Nodes");
    if (node >= 0 && m_selection.Find(node) >= 0 && m_selection.GetCount() > 1)
        menu.AppendItem(kEnvCmdLevelSelected, u"Level Selected Nodes");
    menu.AppendSeparator();
    menu.AppendItem(kEnvCmdReset, u"Reset the Envelope");
    if (m_owner->CanHide(this)) menu.AppendItem(kEnvCmdHide, u"Hide the Envelope");
}

void CGrobEnvelope::RunMenuCommand(int32_t command, const CPointV& point)
{
    if (command == 0 || m_envelope->IsLocked()) return;
    // The node is looked up again from the click point, so the commands that need one return when
    // none is found there.
    const int32_t node = HitTestNode(point);
    switch (command) {
    case kEnvCmdDeleteNode: {
        if (node < 0) return;
        // The other selected indices are renumbered to follow their nodes: deleting node 3 turns a
        // selection of 1 and 4 into 1 and 3.
        m_selection.RemoveValue(node);
        for (int32_t& i : m_selection)
            if (i > node) --i;
        CSpecLock lock(kSpecLockBoth, m_envelope);
        m_envelope->RemovePoint(node);
        m_envelope->MarkChanged();
        m_envelope->Notify(kSpecEvtEnvPoints);
        break;
    }
    case kEnvCmdInsertNode: InsertAt(point); break;
    case kEnvCmdHide: {
        CSpecLock lock(kSpecLockBoth, m_envelope);
        m_envelope->SetEnabled(false);
        break;
    }
    case kEnvCmdReset: {
        // The reset leaves no nodes, so indices kept from before would point at nothing when Paint
        // walks the selection.
        m_selection.RemoveAll();
        m_hotNode = -1;
        CSpecLock lock(kSpecLockBoth, m_envelope);
        // No nodes and a start value of 100; the points' change announces itself.
        m_envelope->SetShape(kSpecPresetFlat, kShapeLinear);
        break;
    }
    case kEnvCmdDeleteSelected: DeleteSelectedNodes(); break;
    case kEnvCmdLevelSelected: {
        if (node < 0) return;
        CSpecLock lock(kSpecLockBoth, m_envelope);
        // Read once before the loop, because the clicked node is normally among those being
        // written.
        const float level = NodeLevel(node);
        for (int32_t i : m_selection) m_envelope->SnapValue(i, level, kNoSnap);
        break;
    }
    default: {
        CSpecLock lock(kSpecLockBoth, m_envelope);
        // An accepted preset changes the nodes as a whole, so the selection is dropped. If it is
        // refused, the command falls through to the shape of a single node.
        if (command >= kPresetFirst && command <= kPresetLast && m_envelope->ApplyShapePreset(command)) {
            m_selection.RemoveAll();
            break;
        }
        // A curve shape goes to the node that follows the click.
        m_envelope->SetPointShape(m_envelope->FindPointAt(m_map->XToTime(point.x)) + 1, command);
        break;
    }
    }
    InvalidateAll();
}

void CGrobEnvelope::OnRButtonUp(CGrobMouseEvent& event)
{
    if (m_envelope->IsLocked()) {
        event.unhandled = 1;
        return;
    }
    if (!GetWindow()) return;
    CPopupMenu menu;
    BuildMenu(menu, event.clientPoint);
    if (const int32_t command = menu.TrackFor(this, event.screenPoint)) RunMenuCommand(command, event.clientPoint);
}

// ---- document events ----

void CGrobEnvelope::OnSpecEvent(const CSpecEvent* event)
{
    switch (event->code) {
    case kSpecEvtAttach:
        for (int32_t code : kEnvelopeEvents) m_envelope->Subscribe(code, this);
        break;
    case kSpecEvtEnvCopied:
        // The envelope has taken over other contents, so the selected indices no longer mean the
        // same nodes.
        m_selection.RemoveAll();
        InvalidateAll();
        break;
    case kSpecEvtEnvEnabled:
    // The selection is kept here: MoveSelected raises the points event for its own changes, and
    // the next arrow key needs the same nodes still selected.
    case kSpecEvtEnvPoints: InvalidateAll(); break;
    default: break;
    }
}

}  // namespace velmor
