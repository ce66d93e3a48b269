/*
 * Drags segments and lane effects as outlines and leaves their placement in the document alone
 * until the button is released. Begin builds a primary ghost for the pressed object and one for
 * each follower, and the primary handles the input for the whole group. Each mouse move turns the
 * pointer into shared steps in a Movement, places all ghosts, places them again if one hit a
 * limit, and then tries to snap. Apply places one reference object first and shifts the others by
 * the distance it really moved. Apply and Cancel both end in Finish, after which further input is
 * ignored.
 */
#include "timeline/GrobItemDrag.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/Timeline.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "platform/window/WinKeys.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {

namespace {

// Latest time in seconds at which a dragged object may end.
constexpr double kMaxTime = 28800.0;
constexpr int32_t kIconMove = 20;
constexpr int32_t kIconCopy = 21;
constexpr int32_t kIconSize = 16;
constexpr int32_t kDragCursor = 1;
constexpr int32_t kCorner = 3;
constexpr int32_t kSlotGap = 4;  // between the last lane and the first new-lane slot
// The pointer this far below the last lane still snaps against it.
constexpr int32_t kSnapBelowLast = 73;
// Pixels at the top and bottom of a lane that are left out when the pointer's height is turned
// into an effect row.
constexpr int32_t kRowInset = 4;
// Effect priorities run from 1 to this, with the highest at the top of the lane.
constexpr int32_t kRows = 5;

// Keeps document order. Lane indices and lane steps in this code count positions in such a list,
// so lanes of other types in between are skipped.
std::vector<CSpecLane*> LanesOfType(CTimeline* root, int32_t type)
{
    std::vector<CSpecLane*> lanes;
    for (int32_t i = 0; i < root->GetLaneCount(); ++i)
        if (root->GetLaneAt(i)->GetLaneType() == type) lanes.push_back(root->GetLaneAt(i));
    return lanes;
}

int32_t IndexOf(const std::vector<CSpecLane*>& lanes, const CSpecLane* lane)
{
    const auto it = std::find(lanes.begin(), lanes.end(), lane);
    return it == lanes.end() ? -1 : int32_t(it - lanes.begin());
}

// A lane without a grob gives a default rectangle instead of a failure.
CRectV LaneRect(CSpecLane* lane)
{
    CGrobTrackLane* grob = TrackLane_Of(lane);
    return grob ? grob->GetRect() : CRectV();
}

bool IsBeatLockedAudio(const CSpecObject* object)
{
    if (!object || !object->IsItem()) return false;
    const auto* item = static_cast<const CSpecTrack*>(object);
    return item->IsAudio() && item->GetTimeMapMode() == kSpecMapBeatLocked;
}

// The lane envelope points inside a span, at their timeline times.
struct EnvNode {
    // Absolute time, so a node can be put into another envelope by adding the move's delta.
    double time;
    float value;
    int32_t shape;
};

// Envelope points store their time as a fraction of the envelope's length: a point at 0.25 in an
// envelope that starts at 0 and lasts 400 s stands at 100 s. The 1e-8 margin keeps points lying
// exactly on an edge of the span despite rounding.
std::vector<EnvNode> NodesIn(const CSpecEnvelope* envelope, double from, double to)
{
    std::vector<EnvNode> nodes;
    for (int32_t i = 0; i < envelope->GetPointCount(); ++i) {
        const CSpecEnvPoint& p = envelope->GetPoint(i);
        const double t = envelope->GetStart() + p.time * envelope->GetLength();
        if (t >= from - 1e-8 && t <= to + 1e-8) nodes.push_back(EnvNode{t, p.value, p.shape});
    }
    return nodes;
}

// 0 is pan, 1 is volume and any other value is video; Apply walks 0 to 2.
CSpecEnvelope* LaneEnvelope(CSpecLane* lane, int32_t which)
{
    return which == 0 ? lane->GetPanEnvelope() : which == 1 ? lane->GetVolumeEnvelope() : lane->GetVideoEnvelope();
}

}  // namespace

// Built at each mouse move: where the pointer is, the steps it asks for and what stops them.
struct CGrobItemDrag::Movement {
    CPointV mouse;
    // Counted in lanes of each ghost's own type, from its own source lane, so one number moves a
    // mixed group.
    int32_t laneSteps = 0;
    int32_t prioritySteps = 0;
    // Pixels that would bring the group back inside the time limits: positive moves right,
    // negative moves left.
    int32_t xCorrection = 0;
    int32_t cannotMoveUp = 0;
    // Rows to add to the shared priority step so that the effects stay within 1 to 5.
    int32_t priorityCorrection = 0;
    // The furthest that a ghost would pass above the first lane of its type, as a positive number
    // of lanes.
    int32_t lanesCannotMoveUp = 0;
    // One new-lane slot per source lane below the last lane: (lane type, lanes past the end).
    std::vector<std::pair<int32_t, int32_t>> slots;
    // True when the last pass hit a limit, so the steps need changing and the ghosts placing
    // again.
    bool Corrected() const { return xCorrection != 0 || lanesCannotMoveUp != 0 || priorityCorrection != 0; }
};

// Starts the ghost exactly over its object. The source lane and the priority must be set before
// GetItemRect reads them for the outline.
CGrobItemDrag::CGrobItemDrag(CGrobTrackArea* area, CSpecObject* object, CSpecLane* lane, bool primary)
    : CGrob(area, primary), m_primary(primary ? 1 : 0), m_area(area), m_object(object),
      m_root(area->GetDocument()), m_sourceLane(lane)
{
    if (object->IsEffect()) {
        const auto* effect = static_cast<CSpecEffect*>(object);
        m_startPriority = m_targetPriority = effect->GetPriority();
        m_fullHeight = CGrobTrackLane::IsEffectFullHeight(effect);
    }
    // Only the old and the new outline repaint: the lanes show through the ghost.
    SetTransparent(true);
    ClearInvalidateParentOnPlacement();
    // Over the range box and the rubber band, which are overlays below it.
    SetZOrder(kGhostZOrder);
    SetOverlay(true);
    m_laneIndex = IndexOf(LanesOfType(m_root, lane->GetLaneType()), lane);
    m_newStart = GetStart();
    SetGhostRect(GetItemRect());
}

// Returns null unless the object is a segment or effect directly on a lane of this document.
// Followers are the unlocked objects that are selected or share the pressed object's group; a
// negative group number means no group, so ungrouped objects don't pull each other along.
std::unique_ptr<CGrobItemDrag> CGrobItemDrag::Begin(CGrobTrackArea* area, CSpecObject* object,
                                                    const CGrobMouseEvent& event)
{
    CTimeline* root = area->GetDocument();
    if (!object || root->GetDocType() == kSpecDocClip || !(object->IsItem() || object->IsEffect())) return nullptr;
    // Lane effects only: an effect inside a crossfade belongs to an item.
    CSpecObject* parent = object->GetParent();
    if (!parent || !parent->IsLane() || root->GetLaneIndex(static_cast<CSpecLane*>(parent)) < 0) return nullptr;
    std::unique_ptr<CGrobItemDrag> drag(new CGrobItemDrag(area, object, static_cast<CSpecLane*>(parent), true));
    drag->m_pressX = event.clientPoint.x;
    drag->m_grab = event.clientPoint.x - drag->GetRect().left;
    const int32_t group = object->GetGroup();
    auto follows = [&](CSpecObject* other) {
        return other != object && !other->IsLocked() && (other->IsSelected() || (group >= 0 && other->GetGroup() == group));
    };
    {
        // Held while the lanes are walked, so that their items and effects don't change during the
        // collection.
        CSpecLock lock(kSpecLockBoth, root);
        for (int32_t i = 0; i < root->GetLaneCount(); ++i) {
            CSpecLane* lane = root->GetLaneAt(i);
            auto add = [&](CSpecObject* other) {
                auto ghost = std::unique_ptr<CGrobItemDrag>(new CGrobItemDrag(area, other, lane, false));
                ghost->m_pressX = event.clientPoint.x;
                ghost->m_grab = event.clientPoint.x - ghost->GetRect().left;
                drag->m_owned.push_back(std::move(ghost));
            };
            for (int32_t k = 0; k < lane->GetItemCount(); ++k)
                if (follows(lane->GetItemAt(k))) add(lane->GetItemAt(k));
            for (int32_t k = 0; k < lane->GetEffectCount(); ++k)
                if (follows(lane->GetEffectAt(k))) add(lane->GetEffectAt(k));
        }
    }
    drag->m_ghosts.push_back(drag.get());
    for (auto& ghost : drag->m_owned) drag->m_ghosts.push_back(ghost.get());
    // PlaceAll visits the ghosts in this order, so it decides which one claims the first new-lane
    // slot. It also decides which beat-locked segment Apply takes as its reference.
    std::stable_sort(drag->m_ghosts.begin(), drag->m_ghosts.end(), [](CGrobItemDrag* a, CGrobItemDrag* b) {
        return a->GetRect().top != b->GetRect().top ? a->GetRect().top < b->GetRect().top
                                                     : a->GetRect().left < b->GetRect().left;
    });
    drag->SetCapture();
    drag->SetFocus();
    area->BeginAutoScroll(true, CPointV(0, 0), CPointV(INT32_MAX, INT32_MAX));
    // Has to follow the filling of m_ghosts, which it walks. A drag begun with Ctrl held starts as
    // a copy.
    drag->SetMoving(!event.control);
    return drag;
}

// Secondaries hold neither the capture nor the auto scroll, so they leave both alone. The primary
// ends the auto scroll here only if Finish hasn't already done so.
CGrobItemDrag::~CGrobItemDrag()
{
    if (!m_primary) return;
    m_owned.clear();
    if (GetCapture() == this) ReleaseCapture();
    if (!m_finished) m_area->EndAutoScroll();
}

// The object's start in the document, not the ghost's. It stays at the original value during the
// drag, so each mouse move is measured from the same origin.
double CGrobItemDrag::GetStart() const
{
    if (!m_object) return 0.0;
    return m_object->IsItem() ? static_cast<CSpecTrack*>(m_object)->GetStart()
                              : static_cast<CSpecEffect*>(m_object)->GetStart();
}

double CGrobItemDrag::GetLength() const
{
    if (!m_object) return 0.0;
    if (m_object->IsItem()) return static_cast<CSpecTrack*>(m_object)->GetLength();
    const auto* effect = static_cast<CSpecEffect*>(m_object);
    return effect->GetEnd() - effect->GetStart();
}

CRectV CGrobItemDrag::GetItemRect() const
{
    const double start = GetStart();
    const int32_t x1 = m_area->TimeToX(start, kTimeToXDown);
    const int32_t x2 = m_area->TimeToX(start + GetLength(), kTimeToXUp);
    const CRectV lane = LaneRect(m_sourceLane);
    if (m_object && m_object->IsEffect()) return CGrobTrackLane::EffectBox(lane, x1, x2, m_startPriority, m_fullHeight);
    return CRectV(x1, lane.top, x2, lane.bottom);
}

// An unchanged rectangle returns early and causes no repaint.
void CGrobItemDrag::SetGhostRect(const CRectV& rect)
{
    const CRectV old = GetRect();
    if (old.left == rect.left && old.top == rect.top && old.right == rect.right && old.bottom == rect.bottom) return;
    CGrob::SetPlacement(rect);
    // The old and the new outline only, never the span between them.
    if (CGrob* parent = GetParent()) {
        parent->Invalidate(old);
        parent->Invalidate(rect);
    }
}

// Ghosts already in the requested mode are skipped, so calling this on each mouse move doesn't
// repaint them.
void CGrobItemDrag::SetMoving(bool move)
{
    for (CGrobItemDrag* ghost : m_ghosts) {
        if (ghost->m_move == int32_t(move)) continue;
        ghost->m_move = move ? 1 : 0;
        ghost->InvalidateAll();
    }
}

// ---- following the mouse ----

void CGrobItemDrag::PlaceGhost(Movement& mv)
{
    // Places one ghost from the shared steps and records in the Movement how far it broke a limit.
    // The ghost is kept within the limits at once, but the rest of the group follows only when
    // MoveTo applies the correction and places them all again.
    const double scale = m_root->GetTimeScale();
    const double length = GetLength();
    const int32_t dx = mv.mouse.x - m_pressX;
    // Measured from the press point and the original start, so rounding doesn't build up from one
    // move to the next.
    double start = GetStart() + m_area->PixelsToDuration(dx);
    if (scale > 0.0) {
        // A start of -0.5 s at 0.01 s per pixel asks for 50 pixels to the right; an end 0.25 s too
        // late asks for -25. The 1e-9 stops rounding noise from turning an exact 50 into 51.
        // Taking the maximum or minimum lets the ghost that is furthest out decide for the group.
        if (start < 0.0) mv.xCorrection = std::max(mv.xCorrection, int32_t(std::ceil(-start / scale - 1e-9)));
        else if (start + length > kMaxTime)
            mv.xCorrection = std::min(mv.xCorrection, -int32_t(std::ceil((start + length - kMaxTime) / scale - 1e-9)));
    }
    // The inner max keeps the upper bound from falling below zero for an object longer than the
    // timeline, which std::clamp doesn't allow.
    m_newStart = std::clamp(start, 0.0, std::max(0.0, kMaxTime - length));

    const int32_t type = m_sourceLane->GetLaneType();
    const std::vector<CSpecLane*> lanes = LanesOfType(m_root, type);
    const int32_t source = IndexOf(lanes, m_sourceLane);
    int32_t index = source + mv.laneSteps;
    // With source lane 1 and -3 steps the index is -2, so 2 is recorded and the ghost stays on its
    // source lane for this pass. The next pass uses -1 step and reaches lane 0.
    if (index < 0) {
        ++mv.cannotMoveUp;
        mv.lanesCannotMoveUp = std::max(mv.lanesCannotMoveUp, -index);
        index = source;
    }
    m_laneIndex = index;
    m_slot = -1;
    CRectV band;
    if (index < int32_t(lanes.size())) {
        band = LaneRect(lanes[size_t(index)]);
    } else {
        // Ghosts from one source lane get the same key and share a slot; those from different
        // lanes differ in type or in distance past the end. With 3 lanes, source lane 1 and 3
        // steps, the index is 4 and the key is (type, 1).
        const std::pair<int32_t, int32_t> key(type, index - int32_t(lanes.size()));
        auto it = std::find(mv.slots.begin(), mv.slots.end(), key);
        // Slots are numbered in order of first use, so they have no gaps: a lone ghost two lanes
        // past the end still stands in slot 0.
        if (it == mv.slots.end()) it = mv.slots.insert(mv.slots.end(), key);
        m_slot = int32_t(it - mv.slots.begin());
        CGrobTrackLane* last = m_area->LastLane();
        // With the last lane ending at 300, slot 1 runs from 300 + 4 + 69 = 373 to 438, which
        // leaves 4 pixels before the next slot. Without any lane the slots start from the top of
        // the area.
        const int32_t top = (last ? last->GetRect().bottom : m_area->GetRect().top) + kSlotGap + m_slot * kNewLaneStep;
        band = CRectV(0, top, 0, top + kNewLaneStep - kSlotGap);
    }
    const int32_t x1 = m_area->TimeToX(m_newStart, kTimeToXDown);
    const int32_t x2 = m_area->TimeToX(m_newStart + length, kTimeToXUp);
    if (m_object && m_object->IsEffect()) {
        const int32_t priority = m_startPriority + mv.prioritySteps;
        // An effect at priority 4 with 3 steps would reach 7, so -2 is recorded and the next pass
        // stops it at 5.
        if (priority > kRows) mv.priorityCorrection = std::min(mv.priorityCorrection, kRows - priority);
        else if (priority < 1) mv.priorityCorrection = std::max(mv.priorityCorrection, 1 - priority);
        m_targetPriority = std::clamp(priority, 1, kRows);
        SetGhostRect(CGrobTrackLane::EffectBox(band, x1, x2, m_targetPriority, m_fullHeight));
    } else {
        SetGhostRect(CRectV(x1, band.top, x2, band.bottom));
    }
}

void CGrobItemDrag::PlaceAll(Movement& mv)
{
    // The corrections build up over the ghosts and the slots depend on the visiting order, so both
    // must start empty in each pass.
    mv.xCorrection = mv.cannotMoveUp = mv.priorityCorrection = mv.lanesCannotMoveUp = 0;
    mv.slots.clear();
    for (CGrobItemDrag* ghost : m_ghosts) ghost->PlaceGhost(mv);
}

// Tries both edges of the primary ghost and keeps the one needing the smaller shift; on a tie the
// left edge wins. The shift is applied to the mouse position, so the whole group moves by the same
// pixels.
void CGrobItemDrag::Snap(Movement& mv)
{
    m_snapped = 0;
    m_snapOffset = 0;
    const std::vector<CSpecLane*> lanes = LanesOfType(m_root, m_sourceLane->GetLaneType());
    CGrobTrackLane* lane = nullptr;
    if (m_slot < 0 && m_laneIndex >= 0 && m_laneIndex < int32_t(lanes.size())) {
        lane = TrackLane_Of(lanes[size_t(m_laneIndex)]);
    } else if (CGrobTrackLane* last = m_area->LastLane()) {
        // For a segment this admits just the first new-lane slot: its centre lies about 36 pixels
        // below the last lane, while the centre of the second lies about 105 below.
        if (GetRect().CenterPoint().y - last->GetRect().bottom <= kSnapBelowLast) lane = last;
    }
    if (!lane) return;
    // Stays null for an effect; for a segment it tells the search which item is being dragged.
    CSpecTrack* self = m_object && m_object->IsItem() ? static_cast<CSpecTrack*>(m_object) : nullptr;
    const CRectV r = GetRect();
    CTrackSnapState best;
    int32_t bestOffset = 0;
    bool found = false, leftEdge = false;
    for (const bool left : {true, false}) {
        CTrackSnapState s;
        s.x = left ? r.left : r.right;
        s.lane = lane;
        s.item = self;
        if (!m_area->FindSnapTarget(s)) continue;
        const int32_t offset = m_area->TimeToX(s.time, kTimeToXDown) - s.x;
        if (found && std::abs(offset) >= std::abs(bestOffset)) continue;
        best = s;
        bestOffset = offset;
        found = true;
        leftEdge = left;
    }
    // A snap that would need the group pushed back inside the time limits is dropped.
    if (!found || mv.xCorrection != 0) return;
    mv.mouse.x += bestOffset;
    PlaceAll(mv);
    // The snap pushed some ghost over a limit, so the mouse position is restored and the ghosts
    // return to where they were.
    if (mv.Corrected()) {
        mv.mouse.x -= bestOffset;
        PlaceAll(mv);
        return;
    }
    m_snapped = 1;
    m_snapOffset = bestOffset;
    m_snap = best;
    m_snapLeft = leftEdge ? 1 : 0;
    // Kept as a time so that Apply can use the target exactly instead of converting back from a
    // pixel.
    m_snappedTime = best.time;
}

// Works out the steps afresh from the source lane and the pointer, so the result doesn't depend on
// earlier moves. If the pointer is over no lane and not below the last one, the lane steps stay 0.
void CGrobItemDrag::MoveTo(const CPointV& p)
{
    Movement mv;
    mv.mouse = p;
    const int32_t type = m_sourceLane->GetLaneType();
    const std::vector<CSpecLane*> lanes = LanesOfType(m_root, type);
    const int32_t source = IndexOf(lanes, m_sourceLane);
    CGrobTrackLane* under = m_area->LaneAtY(p.y, true);
    CGrobTrackLane* last = m_area->LastLane();
    if (under) {
        CSpecLane* target = under->GetLane();
        if (target->GetLaneType() != type) {
            // The nearest lane of the source's type above it, else below it.
            const int32_t at = m_root->GetLaneIndex(target);
            CSpecLane* found = nullptr;
            for (int32_t i = at - 1; i >= 0 && !found; --i)
                if (m_root->GetLaneAt(i)->GetLaneType() == type) found = m_root->GetLaneAt(i);
            for (int32_t i = at + 1; i < m_root->GetLaneCount() && !found; ++i)
                if (m_root->GetLaneAt(i)->GetLaneType() == type) found = m_root->GetLaneAt(i);
            target = found ? found : m_sourceLane;
        }
        mv.laneSteps = IndexOf(lanes, target) - source;
        // The row follows the pointer only over a lane of the effect's own type. Over a substitute
        // lane the pointer's height says nothing about the row, so the priority stays.
        if (m_object && m_object->IsEffect() && !m_fullHeight && target == under->GetLane()) {
            const CRectV r = under->GetRect();
            const int32_t band = std::max(1, r.Height() - 2 * kRowInset);
            // In a lane 108 pixels high the band is 100. A pointer 34 pixels below the lane's top
            // gives 30 * 5 / 100 = 1, so row 4. The clamp puts pointers in the insets on the
            // nearest row.
            const int32_t row = kRows - std::clamp((p.y - r.top - kRowInset) * kRows / band, 0, kRows - 1);
            mv.prioritySteps = row - m_startPriority;
        }
    } else if (last && p.y >= last->GetRect().bottom) {
        // Each further 69 pixels counts as one more lane: 150 pixels below the last lane gives 146
        // / 69 = 2.
        const int32_t past = std::max(0, p.y - last->GetRect().bottom - kSlotGap) / kNewLaneStep;
        mv.laneSteps = int32_t(lanes.size()) - source + past;
    }
    PlaceAll(mv);
    // Correcting the shared steps rather than single ghosts moves the whole group back together,
    // so its spacing survives.
    if (mv.Corrected()) {
        mv.mouse.x += mv.xCorrection;
        mv.laneSteps += mv.lanesCannotMoveUp;
        mv.prioritySteps += mv.priorityCorrection;
        PlaceAll(mv);
    }
    // Must come last, as it needs the primary's final rectangle, lane and slot.
    Snap(mv);
}

// ---- applying ----

double CGrobItemDrag::ApplyGhost(CSpecLane* target, double start, bool reference)
{
    const double old = GetStart();
    if (!m_object || !target) return old;
    // A move within the same lane changes the object itself; a copy or a change of lane needs a
    // new one.
    const bool fresh = !m_move || target != m_sourceLane;
    if (m_object->IsItem()) {
        auto* item = static_cast<CSpecTrack*>(m_object);
        CSpecTrack* placed = item;
        if (fresh) {
            placed = target->AddItem(item->GetMediaType(), CStr(), 0.0, 0.0, 0.0, 0.0);
            if (!placed) return old;
            placed->CopyFrom(item);
            if (target->GetLaneType() == kSpecLaneAudio) {
                // The segment has to match its new lane: a beat-locked one loses that mode on a
                // lane without stretch mode, and any other becomes beat-locked on a lane with it.
                const int32_t mode = placed->GetTimeMapMode();
                if (mode == kSpecMapBeatLocked && !target->GetStretchMode()) placed->SetTimeMapMode(kSpecMapTempo);
                else if (mode != kSpecMapBeatLocked && target->GetStretchMode()) placed->SetTimeMapMode(kSpecMapBeatLocked);
            }
        }
        if (reference) placed->SnapToLaneGrid(target, start);
        else placed->SetStart(start);
        // Read back because the lane grid may have put the segment somewhere other than asked.
        const double now = placed->GetStart();
        if (m_move && fresh) {
            // The original goes only after its content has been copied. The ghost then points to
            // the replacement, so later calls don't reach the removed segment.
            m_sourceLane->RemoveItem(item, false);
            m_object = placed;
            m_sourceLane = target;
        }
        return now;
    }
    auto* effect = static_cast<CSpecEffect*>(m_object);
    const double length = effect->GetEnd() - effect->GetStart();
    CSpecEffect* placed = effect;
    if (fresh) {
        placed = target->AddEffect();
        if (!placed) return old;
        placed->CopyFrom(effect);
    }
    // The end comes first in this call, then the start.
    placed->SetTimeRange(start + length, start);
    if (m_targetPriority != placed->GetPriority()) placed->SetPriority(m_targetPriority);
    const double now = placed->GetStart();
    if (m_move && fresh) {
        m_sourceLane->RemoveEffect(effect);
        m_object = placed;
        m_sourceLane = target;
    }
    return now;
}

// Creates the new lanes, places the reference object, moves the others by the same delta and
// finally carries the envelope points along. A second call, or a call on a secondary ghost, does
// nothing.
void CGrobItemDrag::Apply()
{
    if (!m_primary || m_finished) return;
    {
        CSpecLock lock(kSpecLockBoth, m_root);
        // One new lane per slot: the ghosts of one source lane share theirs.
        int32_t slotCount = 0;
        for (CGrobItemDrag* ghost : m_ghosts) slotCount = std::max(slotCount, ghost->m_slot + 1);
        std::vector<CSpecLane*> made(size_t(slotCount), nullptr);
        for (CGrobItemDrag* ghost : m_ghosts) {
            if (ghost->m_slot < 0 || made[size_t(ghost->m_slot)]) continue;
            CSpecLane* lane = m_root->AddLane(ghost->m_sourceLane->GetLaneType());
            // A slot without a lane stays null, and ApplyGhost then leaves its objects where they
            // are.
            if (!lane) continue;
            // Taking over the stretch mode keeps ApplyGhost from changing the time map mode of
            // segments dropped on the new lane.
            lane->SetStretchMode(ghost->m_sourceLane->GetStretchMode());
            lane->Notify(kSpecEvtLaneDefaultHeight);
            made[size_t(ghost->m_slot)] = lane;
        }
        auto targetOf = [&](CGrobItemDrag* ghost) -> CSpecLane* {
            if (ghost->m_slot >= 0) return made[size_t(ghost->m_slot)];
            const std::vector<CSpecLane*> lanes = LanesOfType(m_root, ghost->m_sourceLane->GetLaneType());
            return ghost->m_laneIndex >= 0 && ghost->m_laneIndex < int32_t(lanes.size()) ? lanes[size_t(ghost->m_laneIndex)]
                                                                                          : nullptr;
        };
        // A beat-locked audio segment leads, so that it lands on its lane's beat grid.
        CGrobItemDrag* reference = this;
        // If the pressed object isn't beat-locked audio, the first ghost that is takes the lead;
        // if there is none, the pressed object keeps it.
        if (!IsBeatLockedAudio(m_object))
            for (CGrobItemDrag* ghost : m_ghosts)
                if (IsBeatLockedAudio(ghost->m_object)) {
                    reference = ghost;
                    break;
                }
        const bool follow = m_root->GetEnvelopesFollowItems() != 0;
        struct Carried {
            CSpecLane* source;
            CSpecLane* target;
            double from, to, delta;
            std::vector<EnvNode> nodes[3];
        };
        std::vector<Carried> carried;
        // Must run before ApplyGhost, which may replace the ghost's object and source lane. It
        // copies the points under the segment, and returns false for effects, missing targets or
        // when envelopes don't follow items.
        auto collect = [&](CGrobItemDrag* ghost, CSpecLane* target, double delta) {
            if (!follow || !ghost->m_object || !ghost->m_object->IsItem() || !target) return false;
            Carried c{ghost->m_sourceLane, target, ghost->GetStart(), ghost->GetStart() + ghost->GetLength(), delta, {}};
            for (int32_t e = 0; e < 3; ++e) c.nodes[e] = NodesIn(LaneEnvelope(c.source, e), c.from, c.to);
            carried.push_back(std::move(c));
            return true;
        };

        const double oldStart = reference->GetStart();
        double start = reference->m_newStart;
        // A snap gives the exact time. If the right edge snapped to 12 s on a 5 s segment, the
        // start is 7 s. Otherwise the time is read from the ghost's left edge.
        if (reference == this && m_snapped) start = m_snapLeft ? m_snappedTime : m_snappedTime - GetLength();
        else start = m_area->XToTime(reference->GetRect().left);
        start = std::clamp(start, 0.0, std::max(0.0, kMaxTime - reference->GetLength()));
        CSpecLane* referenceTarget = targetOf(reference);
        // The delta is unknown until the reference has been placed, so 0 stands in and is replaced
        // below.
        const bool carriedReference = collect(reference, referenceTarget, 0.0);
        const double placedAt =
            reference->ApplyGhost(referenceTarget, start, reference->m_object && reference->m_object->IsItem());
        // If the reference started at 8 s and the grid puts it at 10.5 s, the others move by 2.5 s
        // as well, whatever distance the mouse asked for. If it couldn't be placed, the delta is
        // 0.
        const double delta = placedAt - oldStart;
        if (carriedReference) carried.back().delta = delta;
        for (CGrobItemDrag* ghost : m_ghosts) {
            if (ghost == reference) continue;
            const double s = std::clamp(ghost->GetStart() + delta, 0.0, std::max(0.0, kMaxTime - ghost->GetLength()));
            CSpecLane* target = targetOf(ghost);
            collect(ghost, target, delta);
            ghost->ApplyGhost(target, s, false);
        }
        // Lane envelope points under moved items go with them.
        for (const Carried& c : carried) {
            for (int32_t e = 0; e < 3; ++e) {
                CSpecEnvelope* to = LaneEnvelope(c.target, e);
                // With the target envelope disabled or no points collected, both the source and
                // the target envelope are left as they are.
                if (!to->IsEnabled() || c.nodes[e].empty()) continue;
                if (m_move) LaneEnvelope(c.source, e)->ClearRange(c.from - 1e-8, c.to + 1e-8);
                // Points already in the destination span give way to the carried ones. The margin
                // matches NodesIn, so points on the edges go too.
                to->ClearRange(c.from + c.delta - 1e-8, c.to + c.delta + 1e-8);
                for (const EnvNode& n : c.nodes[e]) to->InsertPointAt(n.value, n.shape, n.time + c.delta);
            }
        }
    }
    m_root->UpdateLaneEnds(kSpecLockBoth);
    Finish();
    m_area->InvalidateAll();
}

void CGrobItemDrag::Cancel()
{
    // Dragging has moved only the ghosts, so there is nothing in the document to undo.
    if (m_primary) Finish();
}

// Hides the ghosts rather than deleting them, since this can run inside the primary's own mouse or
// key handler. The finished flag also tells the destructor that the auto scroll has already ended.
void CGrobItemDrag::Finish()
{
    m_finished = 1;
    if (GetCapture() == this) ReleaseCapture();
    m_area->EndAutoScroll();
    for (CGrobItemDrag* ghost : m_ghosts) ghost->SetVisible(false);
}

// ---- paint and input ----

void CGrobItemDrag::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV r = GetRect();
    CRectV c = clip;
    // The ghost may reach beyond the track area, so drawing is limited to what lies inside it.
    if (!c.IntersectWith(r) || !c.IntersectWith(m_area->GetRect())) return;
    CClipRegion keep(&dc, c);
    GIDX_DrawIcon(m_move ? kIconMove : kIconCopy, CRectV(r.left, r.top, r.left + kIconSize, r.top + kIconSize),
                  CPointV(kIconSize, kIconSize), dc, true);
    // The rectangle's right and bottom lie outside it, so the last drawn column and row are one
    // less.
    const int32_t l = r.left, t = r.top, rt = r.right - 1, b = r.bottom - 1;
    // Corners shrink on small ghosts so that the cuts can't cross: a ghost 5 pixels wide gives (5
    // - 1) / 2 = 2 instead of 3.
    const int32_t k = std::min({kCorner, std::max(0, (rt - l) / 2), std::max(0, (b - t) / 2)});
    dc.SelectPenColor(1, kFrameColour, false);
    // Draws the frame clockwise with cut corners; the last line closes it at the starting point.
    dc.MoveTo(l + k, t);
    dc.LineTo(rt - k, t);
    dc.LineTo(rt, t + k);
    dc.LineTo(rt, b - k);
    dc.LineTo(rt - k, b);
    dc.LineTo(l + k, b);
    dc.LineTo(l, b - k);
    dc.LineTo(l, t + k);
    dc.LineTo(l + k, t);
    if (m_primary && m_snapped) m_area->DrawSnapMarker(m_snap, dc, r);
}

void CGrobItemDrag::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    if (m_primary) Apply();
}

void CGrobItemDrag::OnMouseMove(CGrobMouseEvent& event)
{
    if (!m_primary || m_finished) return;
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(kDragCursor));
    // Ctrl is read from each mouse event too, so the mode is right even if a key event went
    // elsewhere.
    SetMoving(!event.control);
    MoveTo(event.clientPoint);
}

bool CGrobItemDrag::OnKeyDown(CGrobKeyEvent& event)
{
    // While the drag runs the primary returns true for any key, not just the two it acts on.
    if (!m_primary || m_finished) return false;
    if (uint32_t(event.key) == kVkEscape) {
        Cancel();
        return true;
    }
    if (uint32_t(event.key) == kVkControl) SetMoving(false);
    return true;
}

bool CGrobItemDrag::OnKeyUp(CGrobKeyEvent& event)
{
    if (!m_primary || m_finished) return false;
    if (uint32_t(event.key) == kVkControl) SetMoving(true);
    return true;
}

}  // namespace velmor
