/*
 * Hosts the lane grobs of a mix with the grid, range box, lasso, item drag and play cursor over
 * them, and converts between time and pixels for them. Document events create and delete lane
 * grobs; LanesChanged then repaints, lets the parent lay the lanes out and has the range box
 * follow. The mouse hook can start scrubbing or a lasso, and the button handlers start ranges and
 * panning. Ticks carry out the scrolling and drop finished drags and lassos. A negative scroll
 * offset marks an axis that doesn't scroll and counts as 0 in the time mapping.
 */
#include "timeline/GrobTrackArea.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "editors/open/EditorsOpen.h"
#include "effects/AudioEffMgr.h"
#include "engine/AudioMixer.h"
#include "engine/Timeline.h"
#include "foundation/SysTimer.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "platform/draw/DrawDevice.h"
#include "platform/window/Window.h"
#include "shell/skin/GuiMgr.h"
#include "shell/skin/SkinGraphics.h"
#include "mixdoc/SpecTrack.h"
#include "timeline/GrobItemDrag.h"
#include "timeline/GrobLasso.h"
#include "timeline/GrobRangeBox.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/TrackSkin.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {

namespace {

// In seconds, so 8 hours; XToTime returns nothing later.
constexpr double kMaxTime = 28800.0;
constexpr int32_t kDividerHeight = 4;
constexpr int32_t kClearBelowLanes = 8;
constexpr int32_t kDocEvents[] = {2, 30, 29, 17, 18, 16};
// Pan cursors by direction (skin cursor table).
constexpr int32_t kPanRightDown = 21, kPanLeftDown = 22, kPanDown = 16, kPanLeftUp = 20, kPanRightUp = 19,
                  kPanUp = 15, kPanLeft = 18, kPanRight = 17, kPanBoth = 23, kPanHorizontal = 10, kPanNone = 9;
// Grid lines drawn in one paint at most: a line per column of the widest window.
constexpr int32_t kMaxGridLines = 1 << 16;

// Casting a NaN or an out-of-range double to an integer is undefined, so NaN becomes 0 and the
// rest is limited first.
int32_t ToInt(double value)
{
    if (!(value == value)) return 0;
    return int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

int32_t Clamp64(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// Reduced by the dead zone towards 0.
int32_t PastDeadZone(int32_t d, int32_t zone)
{
    // With a zone of 10, 25 gives 15, -25 gives -15 and 8 gives 0: the speed grows from 0 at the
    // zone's edge without a jump.
    if (d > zone) return d - zone;
    if (d < -zone) return d + zone;
    return 0;
}

int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

constexpr int32_t kSnapImages[2][3] = {{71, 72, 73}, {68, 69, 70}};  // [start edge][same, above, below]
constexpr int32_t kPanMarkerIcon = 14;
constexpr int32_t kPanMarkerIconSize = 32;

// The pan marker takes no mouse: the panning follows the pointer over it.
class CPanMarker : public CGrobButton {
public:
    using CGrobButton::CGrobButton;
    bool AcceptsHit(const CPointV& /*point*/) override { return false; }
};

}  // namespace

// The grid: an overlay so that the lanes never repaint for it.
class CTrackGrid : public CGrob {
public:
    explicit CTrackGrid(CGrobTrackArea* area) : CGrob(area, false), m_area(area) {}
    void Paint(CDrawDC& dc, const CRectV& clip) override { m_area->PaintGrid(dc, clip); }
    bool AcceptsHit(const CPointV& /*point*/) override { return false; }

private:
    CGrobTrackArea* m_area;
};

CGrobTrackArea::CGrobTrackArea(CGrob* parent, CTimeline* document)
    : CGrobTimelineItem(parent, document, document), CSpecListener(SpecAffinity::Ui), m_document(document), m_slot(this)
{
    m_document->SetViewElement(&m_slot);
    m_cursor = std::make_unique<CDragImage>(this, 0, document, static_cast<CDragImageOwner*>(this));
    m_grid = std::make_unique<CTrackGrid>(this);
    // The overlays stack as grid 1, lasso 2 (set in BeginLasso) and range box 3, with the pan
    // marker above them at INT32_MAX.
    m_grid->SetZOrder(1);
    m_grid->SetOverlay(true);
    m_rangeBox = std::make_unique<CGrobRangeBox>(this, this, document);
    m_rangeBox->SetZOrder(3);
    m_rangeBox->SetOverlay(true);
    AddMouseHook();
    for (int32_t code : kDocEvents) m_document->Subscribe(code, this);
    // Lanes already in the document need grobs too, so a rebuild event is played to this area
    // once. It comes after the subscriptions, so a lane added in between isn't missed, and
    // CreateLaneGrob doesn't make a second grob for a lane that has one.
    const CSpecEvent rebuilt{kSpecEvtDocRebuilt, m_document};
    OnSpecEvent(&rebuilt);
}

CGrobTrackArea::~CGrobTrackArea()
{
    RemoveMouseHook();
    m_slot.SetClosing();
    m_panMarker.reset();
    // The drag and the lasso look at the lane grobs.
    m_drag.reset();
    m_lasso.reset();
    m_lanes.clear();
    {
        // Threads notify under the document's sections: holding them waits out a delivery.
        CSpecLock lock(kSpecLockBoth, m_document);
        m_document->Unsubscribe(this);
    }
    // These wait until after Unsubscribe, because an event delivered before it can still reach the
    // range box through LanesChanged.
    m_rangeBox.reset();
    m_grid.reset();
    m_cursor.reset();
    // The view element is cleared only while it is still this area's slot, so one set by someone
    // else stays.
    if (m_document->GetViewElement() == &m_slot) m_document->SetViewElement(nullptr);
}

// ---- time mapping ----

double CGrobTrackArea::PixelsToDuration(int32_t pixels) const { return pixels * m_document->GetTimeScale(); }

double CGrobTrackArea::XToTime(int32_t x) const
{
    const int64_t h = std::max(0, m_hScroll);
    // Points left of the content count as offset 0, the mix start. With the area's left at 100, a
    // scroll of 200, a scale of 0.01 and a mix start of 0, x = 150 gives offset 250 and so 2.5 s.
    const int64_t offset = std::max<int64_t>(0, int64_t(x) + h - CGrob::GetRect().left);
    const double t = m_document->GetMixStart() + m_document->GetTimeScale() * double(offset);
    return std::clamp(t, 0.0, kMaxTime);
}

int32_t CGrobTrackArea::TimeToX(double seconds, int32_t mode) const
{
    const double scale = m_document->GetTimeScale();
    const int64_t base = int64_t(CGrob::GetRect().left) - std::max(0, m_hScroll);
    // A zero, negative or NaN scale puts all times at the content's left edge instead of dividing
    // by it.
    if (!(scale > 0.0)) return Clamp64(base);
    const double q = (seconds - m_document->GetMixStart()) / scale;
    // The fraction of a pixel is cut off, and kTimeToXUp adds one pixel if there was a fraction.
    // At a scale of 0.5 s per pixel, 1.25 s after the mix start is 2.5 pixels: 2 normally, 3 with
    // kTimeToXUp. The sum is made in 64 bits and limited at the end.
    int64_t x = int64_t(ToInt(q)) + base;
    if (mode == kTimeToXUp && q != std::trunc(q)) ++x;
    return Clamp64(x);
}

int32_t CGrobTrackArea::EdgeScrollPosition(int32_t x) const
{
    const CRectV& r = CGrob::GetRect();
    const int64_t h = std::max(0, m_hScroll);
    const int64_t width = int64_t(r.right) - r.left;
    // A collapsed area has no page to step by.
    if (width <= 0) return int32_t(h);
    const int64_t ax = std::llabs(int64_t(x));
    // In an area spanning 0..1000 with a scroll of 500, x = -30 gives 500 - 30 - 30 = 440 and x =
    // 1010 gives 500 + 1010 + 10 - 1000 = 520. A point inside the area leaves the scroll as it is.
    if (x < r.left) return Clamp64(h + x - ax % width - r.left);
    if (x >= r.right) return Clamp64(h + x + ax % width - r.right);
    return int32_t(h);
}

bool CGrobTrackArea::EffectHasSettings(int32_t kind) const
{
    // Video effects and transitions show settings through a compositor, which no mix
    // has yet.
    return kind == 0;
}

bool CGrobTrackArea::ShowEffectSettings(CSpecEffect* effect, int32_t position)
{
    // Gives false without opening anything if the effect is null, its kind has no settings, or the
    // mixer or its effect manager can't be found.
    if (!effect || !EffectHasSettings(effect->GetType())) return false;
    CAudioMixer* mixer = m_document->GetMixer();
    CAudioEffMgr* effects = mixer ? mixer->EffectsOf(effect) : nullptr;
    if (!effects) return false;
    CGrobHostWindow* window = GetWindow();
    return effects->ShowProperties(effect, window ? window->GetWindowId() : 0, position) != 0;
}

bool CGrobTrackArea::OpenSegmentProperties(CSpecTrack* item)
{
    CGrobHostWindow* window = GetWindow();
    return SegPropDlg_Open(m_document, item, window ? window->GetWindowId() : 0, m_document->GetPlayPosition());
}

// ---- auto-scroll and panning ----

void CGrobTrackArea::SetScroll(int32_t h, int32_t v)
{
    // The tick calls this on each step of an auto-scroll, so unchanged offsets must not cause a
    // new layout and repaint.
    if (h == m_hScroll && v == m_vScroll) return;
    m_hScroll = h;
    m_vScroll = v;
    LanesChanged();
}

void CGrobTrackArea::BeginAutoScroll(bool accelerate, const CPointV& minimum, const CPointV& maximum)
{
    m_autoScroll = 1;
    m_panMode = 0;
    m_autoStart = SysTimer_GetSeconds();
    m_accelerate = accelerate ? 1 : 0;
    // A minimum of -1 shuts an axis out of scrolling: AutoScrollStep then returns its current
    // offset. Scrubbing passes (0, -1) to scroll sideways only.
    m_scrollMin = minimum;
    m_scrollMax = maximum;
}

void CGrobTrackArea::EndAutoScroll()
{
    if (m_panMode) {
        m_panMode = 0;
        // Only panning gives the capture back here, and only if the area still holds it. The
        // capture taken for scrubbing is released in OnLButtonUp.
        if (GetCapture() == this) ReleaseCapture();
        m_panMarker.reset();
    }
    m_autoScroll = 0;
    InvalidateAll();
}

CPointV CGrobTrackArea::AutoScrollStep(double now, const CPointV& cursor, const CPointV& current)
{
    if (!m_autoScroll) return current;
    int32_t dx = 0, dy = 0;
    if (m_panMode) {
        // While panning, the distance from the press point beyond the dead zone is the step per
        // tick; an axis with a negative offset doesn't move.
        dx = m_hScroll < 0 ? 0 : PastDeadZone(cursor.x - m_panOrigin.x, kPanDeadZone);
        dy = m_vScroll < 0 ? 0 : PastDeadZone(cursor.y - m_panOrigin.y, kPanDeadZone);
        static constexpr int32_t kTable[3][3] = {
            // dy < 0, dy == 0, dy > 0 for dx < 0, == 0, > 0
            {kPanLeftUp, kPanLeft, kPanLeftDown},
            {kPanUp, -1, kPanDown},
            {kPanRightUp, kPanRight, kPanRightDown},
        };
        // The signs -1..1 become indexes 0..2: left and down is dx < 0, dy > 0, so row 0, column
        // 2, kPanLeftDown. The -1 in the middle means the pointer rests in the dead zone, and the
        // cursor then shows which axes can pan.
        m_panCursor = kTable[Sign(dx) + 1][Sign(dy) + 1];
        if (m_panCursor < 0) m_panCursor = m_vScroll >= 0 && m_hScroll >= 0 ? kPanBoth : m_hScroll >= 0 ? kPanHorizontal : kPanNone;
    } else {
        const CRectV& r = CGrob::GetRect();
        // How far the pointer is outside the area, negative to the left or above and 0 inside.
        const int32_t ox = cursor.x < r.left ? cursor.x - r.left : cursor.x > r.right ? cursor.x - r.right : 0;
        const int32_t oy = cursor.y < r.top ? cursor.y - r.top : cursor.y > r.bottom ? cursor.y - r.bottom : 0;
        if (ox == 0 && oy == 0) {
            // Restarting the clock while the pointer is inside makes the acceleration count from
            // the moment it leaves.
            m_autoStart = now;
        } else if (m_accelerate) {
            const int64_t ms = std::llround(std::max(0.0, now - m_autoStart) * 1000.0);
            // The step grows by one pixel for every 20 ms outside, whatever the distance: 2 at
            // first, 10 after 200 ms, and 500 from 10 s on.
            const int32_t s = int32_t(std::clamp<int64_t>(ms / 20, 2, 500));
            dx = Sign(ox) * s;
            dy = Sign(oy) * s;
        } else {
            dx = ox;
            dy = oy;
        }
    }
    CPointV next = current;
    // The sum is made in 64 bits because the maximum may be INT32_MAX, where adding a step in 32
    // bits would overflow.
    if (m_scrollMin.x != -1) next.x = Clamp64(std::clamp<int64_t>(int64_t(current.x) + dx, m_scrollMin.x, m_scrollMax.x));
    if (m_scrollMin.y != -1) next.y = Clamp64(std::clamp<int64_t>(int64_t(current.y) + dy, m_scrollMin.y, m_scrollMax.y));
    return next;
}

// ---- snap marks ----

int32_t CGrobTrackArea::SnapMarkerImage(const CTrackSnapState& snap)
{
    // The row is the edge and the column the side the neighbour lies on: a start edge snapped from
    // the lane below gives image 70.
    return kSnapImages[snap.startEdge ? 1 : 0][snap.fromAbove ? 1 : snap.fromBelow ? 2 : 0];
}

CRectV CGrobTrackArea::SnapMarkerBox(const CTrackSnapState& snap, const CRectV& rect, const CPointV& imageSize)
{
    // The box hugs the snapped edge at the image's width. A neighbour in the lane above keeps the
    // upper part, one below the lower part, and one in the same lane the full height; a segment
    // lower than the image limits the box to its own height.
    CRectV box = rect;
    if (snap.startEdge) box.right = rect.left + imageSize.x;
    else box.left = rect.right - imageSize.x;
    if (snap.fromAbove) box.bottom = std::min(rect.bottom, rect.top + imageSize.y);
    else if (snap.fromBelow) box.top = std::max(rect.top, rect.bottom - imageSize.y);
    return box;
}

void CGrobTrackArea::DrawSnapMarker(const CTrackSnapState& snap, CDrawDC& dc, const CRectV& rect)
{
    // The palette's segment snap switch.
    if (!m_document->GetSwitch22()) return;
    const int32_t image = SnapMarkerImage(snap);
    // The size of one image serves for all six marks, so they get the same box.
    GIDX_DrawImage(SnapMarkerBox(snap, rect, GIDX_GetImageSize(kSnapImages[1][0])), image, dc, 0, false, false);
}

// ---- snapping to neighbouring segments ----

CGrobSegment* CGrobTrackArea::FindSnapTarget(CTrackSnapState& snap)
{
    if (!m_document->GetSwitch22() || !snap.lane) return nullptr;
    const int32_t index = m_document->GetLaneIndex(snap.lane->GetLane());
    if (index < 0) return nullptr;
    CGrobSegment* best = nullptr;
    // One more than the limit, so that an edge exactly kSnapDistance away still counts.
    int32_t bestDistance = kSnapDistance + 1;
    // The dragged item's lane first, then the one above, then the one below: a later
    // lane wins only when strictly closer.
    const int32_t order[3] = {index, index - 1, index + 1};
    for (int32_t side = 0; side < 3; ++side) {
        if (order[side] < 0 || order[side] >= m_document->GetLaneCount()) continue;
        CSpecLane* lane = m_document->GetLaneAt(order[side]);
        // Holds the lane while its items are walked; the lock ends before the next lane is looked
        // at.
        CSpecLock lock(lane->GetLaneType(), lane);
        for (int32_t i = 0; i < lane->GetItemCount(); ++i) {
            CSpecTrack* item = lane->GetItemAt(i);
            // The dragged item can't snap to itself, and items without a segment grob have no
            // rectangle to measure.
            CGrobSegment* grob = item && item != snap.item ? TrackSegment_Of(item) : nullptr;
            if (!grob) continue;
            const CRectV& r = grob->CGrob::GetRect();
            const int64_t dStart = std::llabs(int64_t(snap.x) - r.left);
            const int64_t dEnd = std::llabs(int64_t(snap.x) - r.right);
            const int64_t d = std::min(dStart, dEnd);
            if (d > kSnapDistance || d >= bestDistance) continue;
            best = grob;
            bestDistance = int32_t(d);
            // If both edges are equally near, the end edge is taken. The time comes from the item
            // rather than from the pixel, so the snap is exact at any zoom.
            snap.startEdge = dStart < dEnd ? 1 : 0;
            snap.time = snap.startEdge ? item->GetStart() : item->GetEnd();
            snap.fromAbove = side == 1 ? 1 : 0;
            snap.fromBelow = side == 2 ? 1 : 0;
        }
    }
    // If this is null, the edge, time and side in snap are still what was passed in.
    return best;
}

// ---- selection range and lasso ----

bool CGrobTrackArea::BeginLasso(const CPointV& point, int32_t flag)
{
    // Refused while another lasso is open or any grob holds the capture, and in a document that is
    // empty or not a mix.
    if (IsLassoActive() || IsAnyCapture() || !m_document->IsMix() || m_document->IsEmpty()) return false;
    m_lasso.reset();
    m_lassoStart = point;
    m_lasso = std::make_unique<CGrobLasso>(this, m_document, point, flag != 0);
    m_lasso->SetZOrder(2);
    m_lasso->SetOverlay(true);
    return true;
}

// A closed lasso may still exist until the next tick deletes it, and doesn't count as active.
bool CGrobTrackArea::IsLassoActive() const { return m_lasso && !m_lasso->IsClosed(); }

void CGrobTrackArea::EndLasso() { m_lasso.reset(); }

int32_t CGrobTrackArea::SetSelectionRange(double start, double end)
{
    // While the user drags the box its range isn't replaced; the 0 tells that the new one was not
    // taken.
    if (m_rangeBox->IsDragging()) return 0;
    m_rangeBox->SetRange(start, end);
    return 1;
}

int32_t CGrobTrackArea::BeginGroupDrag(CSpecObject* object, const CGrobMouseEvent& event)
{
    if (m_document->GetDocType() == kSpecDocClip) return 0;
    // A drag that ended waits for the tick to go; a new one replaces it now.
    if (m_drag && !m_drag->IsFinished()) return 0;
    // Destroys the finished drag before Begin makes the new one; assigning alone would destroy it
    // afterwards.
    m_drag.reset();
    m_drag = CGrobItemDrag::Begin(this, object, event);
    if (!m_drag) return 0;
    m_drag->MoveTo(event.clientPoint);
    return 1;
}

CGrobItemDrag* CGrobTrackArea::GetItemDrag() const { return m_drag && !m_drag->IsFinished() ? m_drag.get() : nullptr; }

// ---- lanes ----

std::vector<CGrobTrackLane*> CGrobTrackArea::GetLaneGrobs() const
{
    // Follows the document's lane order, while m_lanes keeps the order in which the grobs were
    // made. Lanes without a grob are left out.
    std::vector<CGrobTrackLane*> lanes;
    for (int32_t i = 0; i < m_document->GetLaneCount(); ++i)
        if (CGrobTrackLane* lane = TrackLane_Of(m_document->GetLaneAt(i))) lanes.push_back(lane);
    return lanes;
}

CGrobTrackLane* CGrobTrackArea::LaneAtY(int32_t y, bool grow) const
{
    for (const auto& lane : m_lanes) {
        CRectV r = lane->CGrob::GetRect();
        // Two lanes 4 pixels apart, the divider's height, each take 2 of them, so the gap between
        // them belongs to a lane as well.
        if (grow) r.Inflate(0, 2);
        if (y >= r.top && y < r.bottom) return lane.get();
    }
    return nullptr;
}

CGrobTrackLane* CGrobTrackArea::LaneNearestY(int32_t y) const
{
    // Outside the lanes, the one whose top or bottom edge is nearest is taken; the result is null
    // only if there are no lanes.
    if (CGrobTrackLane* lane = LaneAtY(y, false)) return lane;
    CGrobTrackLane* best = nullptr;
    int64_t bestDistance = INT64_MAX;
    for (const auto& lane : m_lanes) {
        const CRectV& r = lane->CGrob::GetRect();
        const int64_t d = std::min(std::llabs(int64_t(y) - r.top), std::llabs(int64_t(y) - r.bottom));
        if (d < bestDistance) {
            best = lane.get();
            bestDistance = d;
        }
    }
    return best;
}

CGrobTrackLane* CGrobTrackArea::FirstLane() const
{
    // Compares positions because m_lanes isn't kept sorted by them.
    CGrobTrackLane* first = nullptr;
    for (const auto& lane : m_lanes)
        if (!first || lane->CGrob::GetRect().top < first->CGrob::GetRect().top) first = lane.get();
    return first;
}

CGrobTrackLane* CGrobTrackArea::LastLane() const
{
    CGrobTrackLane* last = nullptr;
    for (const auto& lane : m_lanes)
        if (!last || lane->CGrob::GetRect().bottom > last->CGrob::GetRect().bottom) last = lane.get();
    return last;
}

CGrobTrackLane* CGrobTrackArea::CreateLaneGrob(CSpecLane* lane)
{
    if (!lane) return nullptr;
    // Lets a rebuild or a repeated event ask again for a lane without making a duplicate.
    if (CGrobTrackLane* existing = TrackLane_Of(lane)) return existing;
    m_lanes.push_back(std::make_unique<CGrobTrackLane>(this, this, m_document, lane));
    return m_lanes.back().get();
}

void CGrobTrackArea::DeleteLaneGrob(CSpecLane* lane)
{
    auto it = std::find_if(m_lanes.begin(), m_lanes.end(), [lane](const auto& grob) { return grob->GetLane() == lane; });
    if (it != m_lanes.end()) m_lanes.erase(it);
}

void CGrobTrackArea::LanesChanged()
{
    InvalidateAll();
    if (CGrob* parent = GetParent()) parent->OnChildNotify(this, kTrackAreaLanesChanged, 0);
    // Once the lanes stand where the parent put them.
    if (m_rangeBox) m_rangeBox->OnLanesLaidOut();
}

void CGrobTrackArea::OnSpecEvent(const CSpecEvent* event)
{
    switch (event->code) {
    case kSpecEvtDocRebuilt: {
        // Grobs of lanes that left the document go; every lane without one gets one.
        std::erase_if(m_lanes, [this](const auto& grob) { return m_document->GetLaneIndex(grob->GetLane()) < 0; });
        for (int32_t i = 0; i < m_document->GetLaneCount(); ++i) CreateLaneGrob(m_document->GetLaneAt(i));
        LanesChanged();
        break;
    }
    case kSpecEvtLaneAdded:
        if (event->source && event->source->IsLane()) CreateLaneGrob(static_cast<CSpecLane*>(event->source));
        LanesChanged();
        break;
    case kSpecEvtLaneRemoved:
        if (event->source && event->source->IsLane()) DeleteLaneGrob(static_cast<CSpecLane*>(event->source));
        LanesChanged();
        break;
    // Sets the flag again that a press in the area clears in OnMouseHook.
    case kSpecEvtPosition:
    case kSpecEvtPlay:
    case kSpecEvtStop: m_resume = 1; break;
    default: break;
    }
}

// ---- layout and paint ----

void CGrobTrackArea::SetPlacement(const CRectV& rect)
{
    CGrobTimelineItem::SetPlacement(rect);
    // The slot, play cursor and grid cover the whole area. The lanes are placed by the parent, and
    // the range box follows in LanesChanged.
    m_slot.Store(rect);
    m_cursor->SetRect(rect);
    m_grid->SetPlacement(rect);
}

void CGrobTrackArea::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& area = CGrob::GetRect();
    CGrobTrackLane* last = LastLane();
    // The strip starts under the last lane's divider, or at the top of the area if there are no
    // lanes.
    CRectV below(area.left, last ? last->CGrob::GetRect().bottom + kDividerHeight : area.top, area.right, area.bottom);
    const CRectV full = below;
    if (below.IntersectWith(clip)) {
        // The gradient spans the whole strip, whatever part of it is painted now.
        CClipRegion keep(&dc, below);
        DrawDev_GradientFill(dc.GetDC(), DrawRect{full.left, full.top, full.right, full.bottom},
                             GIDX_GetColour(kSkinAreaGradientTop), GIDX_GetColour(kSkinAreaGradientBottom), true);
    }
    for (const auto& lane : m_lanes) {
        const CRectV& r = lane->CGrob::GetRect();
        DividerRequest divider;
        divider.target = &dc;
        divider.full = CRectV(r.left, r.bottom, r.right, r.bottom + kDividerHeight);
        divider.paint = divider.full;
        if (!divider.paint.IntersectWith(clip)) continue;
        for (int i = 0; i < 4; ++i) divider.colours[i] = GIDX_GetColour(kSkinDivider[i]);
        GuiMgr_DrawDivider(divider);
    }
}

void CGrobTrackArea::PaintGrid(CDrawDC& dc, const CRectV& clip)
{
    CGrobTrackLane* last = LastLane();
    if (!last) return;
    // The grid ends at the last lane's bottom and doesn't run into the empty strip below it.
    CRectV r(CGrob::GetRect().left, CGrob::GetRect().top, CGrob::GetRect().right, last->CGrob::GetRect().bottom);
    if (!r.IntersectWith(clip)) return;
    const double step = m_document->GetGridStep();
    // A zero, negative or NaN step would divide by zero or never advance.
    if (!(step > 0.0)) return;
    const double t0 = XToTime(r.left);
    const double t1 = std::min(m_document->GetMixEnd(), XToTime(r.right));
    // An alternate-dot pen: every other row, from an even row; one stroke a line.
    dc.SelectDotPen(GIDX_GetColour(kSkinGrid));
    // An odd top moves down one row, 101 to 102, so the dots of separately painted parts of a line
    // fall on the same rows.
    const int32_t top = r.top + (r.top & 1);
    auto line = [&](double t) {
        const int32_t x = TimeToX(t, kTimeToXDown);
        if (x < r.left || x >= r.right || top >= r.bottom) return;
        dc.MoveTo(x, top);
        dc.LineTo(x, r.bottom);
    };
    // The line at or before the left edge, as a multiple of the step from time 0: t0 = 7.3 with a
    // step of 2 gives 6.
    const double first = std::floor(t0 / step) * step;
    if (m_document->IsMix()) {
        // From 6 to t1 = 15 with a step of 2 this is int(4.5) + 2 = 6 lines, 6 to 16. Lines
        // outside the painted columns are dropped by the lambda.
        const int64_t count = std::min<int64_t>(int64_t((t1 - first) / step) + 2, kMaxGridLines);
        // Multiplying instead of adding the step again and again keeps rounding errors from piling
        // up.
        for (int64_t i = 0; i < count; ++i) line(first + double(i) * step);
        return;
    }
    if (!m_document->FindFirstLane(0)) return;
    // A clip's grid follows its beats. A snap that lands at or before the previous line
    // would repeat it for ever: the next line is then the previous one plus the step.
    double t = m_document->SnapTime(first);
    for (int32_t n = 0; t < t1 && n < kMaxGridLines; ++n) {
        line(t);
        double next = m_document->SnapTime(t + step);
        if (!(next > t)) next = t + step;
        t = next;
    }
}

// ---- mouse ----

bool CGrobTrackArea::OnCursorLine(const CPointV& point) const { return m_cursor->HitTest(point); }

void CGrobTrackArea::ShowCursor(int32_t cursor) const
{
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(cursor));
}

bool CGrobTrackArea::OnMouseHook(int32_t kind, CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    if (!ContainsPoint(p)) return false;
    switch (kind) {
    case 0: {
        // Scrubbing starts only when playback is stopped and the pointer is on the cursor line.
        // Auto-scroll runs with it, sideways only, so the cursor can be taken beyond the visible
        // part.
        if (!m_document->IsPlaying() && !IsLassoActive() && OnCursorLine(p)) {
            SetFocus();
            m_scrubbing = 1;
            SetCapture();
            ShowCursor(kSkinCursorScrub);
            BeginAutoScroll(true, CPointV(0, -1), CPointV(INT32_MAX, -1));
            m_resume = 0;
            m_document->Notify(kViewEvtAreaClick);
            return true;
        }
        // Shift keeps the range because OnLButtonDown may start a new one with it, and a press
        // inside the box belongs to the box.
        if (!event.shift && !m_rangeBox->ContainsPoint(p)) {
            CGrobTrackLane* last = LastLane();
            // A press on a lane, in an area without lanes, or at least 8 pixels below the last
            // lane clears the range. One on a divider or just under the last lane leaves it.
            if (LaneAtY(p.y, false) || !last || p.y >= last->GetRect().bottom + kClearBelowLanes) m_rangeBox->Clear();
        }
        if (m_lasso && m_lasso->IsStarted() && !m_lasso->ContainsPoint(p)) m_lasso.reset();
        m_resume = 0;
        m_document->Notify(kViewEvtAreaClick);
        return false;
    }
    case 5:
        if (event.left && !IsLassoActive()) {
            // BeginLasso refuses while a grob holds the capture, so the left press is ended first.
            RouteLButtonUp(event);
            return BeginLasso(p, 1);
        }
        return false;
    case 6:
        if (!IsAnyCapture() && !m_document->IsPlaying() && !IsLassoActive() && OnCursorLine(p)) {
            ShowCursor(kSkinCursorScrub);
            return true;
        }
        return false;
    default: return false;
    }
}

void CGrobTrackArea::OnLButtonDown(CGrobMouseEvent& event)
{
    if (event.shift && !event.control && m_document->GetLaneCount() > 0) {
        m_rangeBox->BeginCreate(event.clientPoint);
        return;
    }
    event.unhandled = 1;
}

void CGrobTrackArea::OnLButtonUp(CGrobMouseEvent& event)
{
    // Any left release in the area stops an auto-scroll, a pan included, even if nothing was being
    // scrubbed.
    EndAutoScroll();
    if (!m_scrubbing) {
        event.unhandled = 1;
        return;
    }
    m_scrubbing = 0;
    if (GetCapture() == this) ReleaseCapture();
}

void CGrobTrackArea::OnRButtonDown(CGrobMouseEvent& event)
{
    EndAutoScroll();
    event.unhandled = 1;
}

void CGrobTrackArea::OnRButtonUp(CGrobMouseEvent& event) { TimelineItem_PassContextMenu(this, event); }

void CGrobTrackArea::OnMButtonDown(CGrobMouseEvent& event)
{
    // A middle press during a scroll only ends it, which is how a pan left running by a short
    // click is stopped.
    if (m_autoScroll) {
        EndAutoScroll();
        return;
    }
    if (m_hScroll < 0 && m_vScroll < 0) return;
    m_autoScroll = 1;
    m_panMode = 1;
    m_autoStart = SysTimer_GetSeconds();
    m_accelerate = 0;
    // Both axes are open from 0 upwards; one with a negative offset is held still by
    // AutoScrollStep.
    m_scrollMin = CPointV(0, 0);
    m_scrollMax = CPointV(INT32_MAX, INT32_MAX);
    m_panOrigin = event.clientPoint;
    m_panCursor = m_hScroll >= 0 && m_vScroll >= 0 ? kPanBoth : m_hScroll >= 0 ? kPanHorizontal : kPanNone;
    auto marker = std::make_unique<CPanMarker>(this, static_cast<CGrobButtonListener*>(this));  // no work
    marker->SetIcon(CPointV(kPanMarkerIconSize, kPanMarkerIconSize), kPanMarkerIcon);
    marker->SetImageLook();
    const CPointV& at = event.clientPoint;
    // The marker is centred on the press point and covers exactly the dead zone.
    marker->SetPlacement(CRectV(at.x - kPanDeadZone, at.y - kPanDeadZone, at.x + kPanDeadZone, at.y + kPanDeadZone));
    marker->SetZOrder(INT32_MAX);
    marker->SetOverlay(true);
    m_panMarker = std::move(marker);
    SetCapture();
    ShowCursor(m_panCursor);
}

void CGrobTrackArea::OnMButtonUp(CGrobMouseEvent& event)
{
    if (!m_panMode) return;
    // A release near the press point keeps panning until the next middle press.
    const CPointV d(event.clientPoint.x - m_panOrigin.x, event.clientPoint.y - m_panOrigin.y);
    if (std::abs(d.x) > kPanDeadZone || std::abs(d.y) > kPanDeadZone) EndAutoScroll();
}

void CGrobTrackArea::OnMouseMove(CGrobMouseEvent& event)
{
    // The tick does the panning and sets its cursor, so moves have nothing to add.
    if (m_panMode) return;
    if (m_scrubbing) {
        m_document->SetPlayPosition(XToTime(event.clientPoint.x));
        ShowCursor(kSkinCursorScrub);
        return;
    }
    if (!m_document->IsPlaying() && OnCursorLine(event.clientPoint)) {
        ShowCursor(kSkinCursorScrub);
        return;
    }
    event.unhandled = 1;
}

void CGrobTrackArea::OnMouseWheel(CGrobMouseEvent& event)
{
    {
        // The inner block releases the lock before LanesChanged sends the parent into its layout.
        CSpecLock lock(kSpecLockBoth, m_document);
        if (event.wheelDelta > 0) m_document->ZoomIn();
        else m_document->ZoomOut();
    }
    LanesChanged();
}

void CGrobTrackArea::OnTick(const CGrobTickInfo& tick)
{
    CGrobTimelineItem::OnTick(tick);
    // Lassos and drags mark themselves as done and are deleted here, outside their own handlers.
    if (m_lasso && m_lasso->IsClosed()) m_lasso.reset();
    if (m_drag && m_drag->IsFinished()) m_drag.reset();
    if (m_autoScroll) {
        // Until the timeline panel scrolls the view, the area applies its own steps.
        const CPointV current(std::max(0, m_hScroll), std::max(0, m_vScroll));
        const CPointV next = AutoScrollStep(tick.GetTime(), tick.GetClientCursor(), current);
        // A negative offset is handed back unchanged, as storing the 0 used for the step would
        // make that axis scrollable.
        SetScroll(m_hScroll < 0 ? m_hScroll : next.x, m_vScroll < 0 ? m_vScroll : next.y);
        if (m_panMode) ShowCursor(m_panCursor);
        // Runs after SetScroll because XToTime uses the new offset. A pointer resting outside the
        // area thus keeps moving the play position as the view scrolls.
        if (m_scrubbing) m_document->SetPlayPosition(XToTime(tick.GetClientCursor().x));
    }
    // While stopped, the play position is brought back into the play range: with a range of 2..10,
    // 1 becomes 2 and 12 becomes 10.
    if (tick.HasFired(kTickDiv50) && !m_document->IsEmpty() && !m_document->IsPlaying()) {
        const double start = m_document->GetPlayStart(false);
        const double end = m_document->GetPlayEnd(false);
        const double at = m_document->GetPlayPosition();
        if (at < start || at > end) m_document->SetPlayPosition(at < start ? start : end);
    }
}

}  // namespace velmor
