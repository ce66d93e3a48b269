// The root's work over the items of all lanes: selection, grouping, locking, deletion
// and splitting, the content queries, the play-range queries of the engine, and
// snapping in a single-clip document.
#include <algorithm>
#include <cmath>

#include "analysis/BeatGrid.h"
#include "foundation/StrArray.h"
#include "mixdoc/ClipParts.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeFrame.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

namespace velmor {
namespace {

// Items and lane effects in list order. The callback must not add or remove any.
template <class F>
void ForEachItem(CSpecLane* lane, F&& f)
{
    // The next pointer is read after the callback returns, so a callback that removed its own node
    // would break the walk. Code that adds or removes collects the items first.
    for (auto* node = lane->GetItems().GetList().GetHead(); node; node = node->next) f(node->Data()->value);
}

template <class F>
void ForEachEffect(CSpecLane* lane, F&& f)
{
    for (auto* node = lane->GetEffects().GetList().GetHead(); node; node = node->next) f(node->Data()->value);
}

template <class F>
bool AnyItem(CSpecLane* lane, F&& f)
{
    for (auto* node = lane->GetItems().GetList().GetHead(); node; node = node->next)
        if (f(node->Data()->value)) return true;
    return false;
}

// The time lies inside the span by more than 0.05 s at both ends; any time when negative.
bool SpansWithMargins(double start, double end, double time)
{
    // A span from 2.0 to 3.0 accepts 2.5 but neither 2.03 nor 2.98. A span of 0.1 s or less
    // accepts no time except a negative one.
    return time < 0.0 || (time > start + kSpecMinSpan && time < end - kSpecMinSpan);
}

}  // namespace

// ---- selection and editing ----------------------------------------------------------------

void CSpecTimeline::SelectOnly(CSpecLane* lane)
{
    // A null lane deselects all lanes. Items and effects keep their own selection.
    for (CSpecLane* l : m_lanes) l->SetSelected(l == lane);
}

void CSpecTimeline::DeselectAllExcept(const CSpecObject* object)
{
    // Compares by address across items, their slots and lane effects. The given object is merely
    // spared, not selected, and null spares nothing.
    for (CSpecLane* lane : m_lanes) {
        ForEachItem(lane, [object](CSpecTrack* item) {
            if (item != object) item->SetSelected(false);
            item->GetFxPtr()->DeselectSlotsExcept(object);
        });
        ForEachEffect(lane, [object](CSpecEffect* effect) {
            if (effect != object) effect->SetSelected(false);
        });
    }
}

namespace {

// The lanes that flags 1 (this and above) and 2 (this and below) name; all without lane.
bool LaneInScope(int32_t index, int32_t laneIndex, int32_t flags)
{
    // For lane 2 of four, flags 1 gives lanes 0 to 2, flags 2 gives 2 and 3, both together give
    // all four, and neither gives lane 2 alone.
    if (laneIndex < 0) return true;
    const bool above = (flags & 1) != 0, below = (flags & 2) != 0;
    if (above && index <= laneIndex) return true;
    if (below && index >= laneIndex) return true;
    return !above && !below && index == laneIndex;
}

// The flags word carries the lane scope and the time direction together. This mask passes just the
// direction on to the lanes.
constexpr int32_t kBeyondSpan = kSpecBeyondBefore | kSpecBeyondAfter;

}  // namespace

void CSpecTimeline::SelectItemsBeyond(CSpecLane* lane, int32_t flags, double time)
{
    // Without a lane the index is -1, which LaneInScope takes as all lanes.
    const int32_t laneIndex = lane ? GetLaneIndex(lane) : -1;
    for (int32_t i = 0; i < GetLaneCount(); ++i)
        if (LaneInScope(i, laneIndex, flags)) m_lanes[i]->SelectItemsBeyond(flags & kBeyondSpan, time);
}

bool CSpecTimeline::CanSelectItemsBeyond(CSpecLane* lane, int32_t flags, double time)
{
    const int32_t laneIndex = lane ? GetLaneIndex(lane) : -1;
    // Uses the same scope and mask as SelectItemsBeyond. The two must change together, or this
    // answer would no longer match what that call selects.
    for (int32_t i = 0; i < GetLaneCount(); ++i)
        if (LaneInScope(i, laneIndex, flags) && m_lanes[i]->HasItemsBeyond(flags & kBeyondSpan, time)) return true;
    return false;
}

int32_t CSpecTimeline::CountSelected()
{
    int32_t count = 0;
    for (CSpecLane* lane : m_lanes) {
        ForEachItem(lane, [&count](CSpecTrack* item) {
            // Slots count on their own, whether or not their item is selected. A selected item
            // with two selected slots adds 3.
            count += (item->IsSelected() ? 1 : 0) + item->GetFxPtr()->CountSelectedSlots();
        });
        ForEachEffect(lane, [&count](CSpecEffect* effect) { count += effect->IsSelected() ? 1 : 0; });
    }
    return count;
}

bool CSpecTimeline::HasSelectionAt(bool withLaneEffects, double time)
{
    for (CSpecLane* lane : m_lanes) {
        // A selected slot is enough for its item to count, but the time is measured against the
        // span of the item, not of the slot.
        if (AnyItem(lane, [time](CSpecTrack* item) {
                return (item->IsSelected() || item->GetFxPtr()->AnySlotSelected()) &&
                       SpansWithMargins(item->GetStart(), item->GetEnd(), time);
            }))
            return true;
        if (!withLaneEffects) continue;
        for (auto* node = lane->GetEffects().GetList().GetHead(); node; node = node->next) {
            const CSpecEffect* effect = node->Data()->value;
            if (effect->IsSelected() && SpansWithMargins(effect->GetStart(), effect->GetEnd(), time)) return true;
        }
    }
    return false;
}

void CSpecTimeline::GroupSelected(int32_t groupId)
{
    for (CSpecLane* lane : m_lanes) {
        ForEachItem(lane, [groupId](CSpecTrack* item) {
            if (item->IsSelected()) item->SetGroup(groupId);
            // Selected slots join the group even when the item that carries them is not selected.
            item->GetFxPtr()->GroupSelectedSlots(groupId);
        });
        ForEachEffect(lane, [groupId](CSpecEffect* effect) {
            if (effect->IsSelected()) effect->SetGroup(groupId);
        });
    }
}

void CSpecTimeline::SetSelectedLocked(bool locked)
{
    for (CSpecLane* lane : m_lanes) {
        ForEachItem(lane, [locked](CSpecTrack* item) {
            if (item->IsSelected()) item->SetLocked(locked);
        });
        ForEachEffect(lane, [locked](CSpecEffect* effect) {
            if (effect->IsSelected()) effect->SetLocked(locked);
        });
    }
}

void CSpecTimeline::DeleteSelectedItems(int32_t groupId)
{
    // Removing during the walk would break it, so each lane's victims are collected first. The
    // arrays are emptied per lane because removal goes through the lane that owns the object.
    CGrowArray<CSpecTrack*> items;
    CGrowArray<CSpecEffect*> effects;
    for (CSpecLane* lane : m_lanes) {
        items.ResetCount();
        effects.ResetCount();
        ForEachItem(lane, [&items, groupId](CSpecTrack* item) {
            // Group members go even when they are not selected. An item that is removed takes its
            // slots along; one that stays loses just the slots that are selected or in the group.
            if (item->IsSelected() || item->IsInGroup(groupId)) items.Add(item);
            else item->GetFxPtr()->RemoveSelectedSlots(groupId);
        });
        ForEachEffect(lane, [&effects, groupId](CSpecEffect* effect) {
            if (effect->IsSelected() || effect->IsInGroup(groupId)) effects.Add(effect);
        });
        // The root's setting decides whether the lane's envelopes follow when an item goes.
        for (CSpecTrack* item : items) lane->RemoveItem(item, m_envFollowItems != 0);
        for (CSpecEffect* effect : effects) lane->RemoveEffect(effect);
    }
}

void CSpecTimeline::SplitSelectedAt(double time)
{
    CGrowArray<CSpecTrack*> items;
    for (CSpecLane* lane : m_lanes) {
        items.ResetCount();
        ForEachItem(lane, [&items, time](CSpecTrack* item) {
            // Both parts must come out longer than the minimum span. An item from 10 to 12 splits
            // at 10.5 into 0.5 and 1.5, but is left whole at 10.03. SpansWithMargins does not fit
            // here, as it takes a negative time to mean anywhere.
            if (item->IsSelected() && time > item->GetStart() + kSpecMinSpan && time < item->GetEnd() - kSpecMinSpan)
                items.Add(item);
        });
        // Splitting adds items to the lane, so it waits until the walk over the list is over.
        for (CSpecTrack* item : items) lane->SplitItemAt(time, item);
    }
}

// ---- queries ------------------------------------------------------------------------------

bool CSpecTimeline::IsEmpty() const
{
    // A root without lanes is empty too, as is one whose lanes all are.
    return std::all_of(m_lanes.begin(), m_lanes.end(), [](CSpecLane* lane) { return lane->IsEmpty(); });
}

bool CSpecTimeline::HasPictureItems() const
{
    return std::any_of(m_lanes.begin(), m_lanes.end(),
                       [](CSpecLane* lane) { return AnyItem(lane, [](CSpecTrack* item) { return item->IsPicture(); }); });
}

bool CSpecTimeline::HasAudioItems() const
{
    return std::any_of(m_lanes.begin(), m_lanes.end(),
                       [](CSpecLane* lane) { return AnyItem(lane, [](CSpecTrack* item) { return item->IsAudio(); }); });
}

bool CSpecTimeline::HasStillLeadItem() const
{
    return std::any_of(m_lanes.begin(), m_lanes.end(), [](CSpecLane* lane) {
        // Looks at the first item of each lane only; a still further along does not count.
        const CSpecTrack* first = lane->GetItemAt(0);
        return first && first->IsStill();
    });
}

bool CSpecTimeline::UsesMediaFile(const CStr& path) const
{
    // Paths name files as the file system does, so they compare case-sensitively.
    return std::any_of(m_lanes.begin(), m_lanes.end(), [&path](CSpecLane* lane) {
        return AnyItem(lane, [&path](CSpecTrack* item) { return item->GetPath().Compare(path) == 0; });
    });
}

void CSpecTimeline::CollectMediaPaths(CStrArray& paths) const
{
    for (CSpecLane* lane : m_lanes)
        ForEachItem(lane, [&paths](CSpecTrack* item) {
            // Text items have no media file to report. Repeated uses of a file are not filtered
            // out here.
            if (!item->IsText()) paths.Add(item->GetPath());
        });
}

bool CSpecTimeline::GetPictureItemsInPlayRange(CGrowArray<CSpecTrack*>* items)
{
    // Emptied before the early returns, so the caller never sees items left from a former call.
    if (items) items->ResetCount();
    if (m_pictureMuted) return false;
    if (m_docType == kSpecDocClip) {
        // In a clip the first picture item speaks for the whole picture side; if it is missing or
        // muted, nothing is looked up.
        ClipParts parts;
        GetClipParts(parts);
        if (!parts.pictureItem || parts.pictureItem->IsMuted()) return false;
    }
    const double start = GetPlayStart(false), end = GetPlayEnd(false);
    bool found = false;
    for (CSpecLane* lane : m_lanes) {
        if (!lane->IsPictureLane() || !lane->IsPlaying()) continue;
        ForEachItem(lane, [&](CSpecTrack* item) {
            // An item must reach into the range by more than the tolerance. For a range from 10 to
            // 20, items at 5 to 10 and 20 to 25 are out, while one at 19 to 22 is in.
            if (item->IsMuted() || item->GetStart() >= end - kSpecTimeTolerance ||
                item->GetEnd() <= start + kSpecTimeTolerance)
                return;
            found = true;
            // The array is optional; with null the call just answers whether there is such an
            // item.
            if (items) items->Add(item);
        });
    }
    return found;
}

bool CSpecTimeline::GetFirstAudioItemInPlayRange(int32_t* beatSync, CSpecTrack** item)
{
    // Both outputs are set before any return, so they are valid even when the result is false.
    if (beatSync) *beatSync = 0;
    if (item) *item = nullptr;
    if (m_audioMuted) return false;
    if (m_docType == kSpecDocClip) {
        ClipParts parts;
        GetClipParts(parts);
        if (!parts.audioItem || parts.audioItem->IsMuted()) return false;
    }
    const double start = GetPlayStart(false);
    CSpecTrack* first = nullptr;
    for (CSpecLane* lane : m_lanes) {
        if (lane->GetLaneType() != kSpecLaneAudio || !lane->IsPlaying()) continue;
        // One playing audio lane in stretch mode is enough, even if the item returned in the end
        // comes from another lane.
        if (lane->GetStretchMode() && beatSync) *beatSync = 1;
        CSpecTrack* candidate = lane->FindItemFrom(start);
        // The earliest start wins over all lanes. On a tie the lane that comes first keeps its
        // item, because the comparison is strict.
        if (candidate && (!first || candidate->GetStart() < first->GetStart())) first = candidate;
    }
    if (item) *item = first;
    return first != nullptr;
}

void CSpecTimeline::GetClipParts(ClipParts& parts) const
{
    // The parts hold a plain pointer, so the const is cast away to let const queries such as
    // SnapTime use this helper.
    parts.root = const_cast<CSpecTimeline*>(this);
    parts.audioLane = FindFirstLane(0);
    parts.pictureLane = FindFirstLane(1);
    // Either side may be missing, so users must test each item for null before reading it.
    parts.audioItem = parts.audioLane ? parts.audioLane->GetItemAt(0) : nullptr;
    parts.pictureItem = parts.pictureLane ? parts.pictureLane->GetItemAt(0) : nullptr;
}

CStr CSpecTimeline::GetClipItemPath() const
{
    ClipParts parts;
    GetClipParts(parts);
    return ClipParts_GetPath(parts);
}

// ---- snapping -----------------------------------------------------------------------------

double CSpecTimeline::SnapTime(double time) const
{
    const double step = GetGridStep();
    if (m_docType != kSpecDocClip) {
        // In a mix the nearest multiple of the step wins. With a step of 2, time 7.3 lies 1.3 past
        // 6 and goes to 8, while 7.0 is exactly halfway and goes to 6.
        const double g = std::trunc(time / step) * step;
        return time - g > step / 2 ? g + step : g;
    }

    // A single clip snaps to equal parts of the beat it lies in, in media time.
    ClipParts parts;
    GetClipParts(parts);
    CSpecTrack* clip = parts.audioItem;
    CBeatGrid* grid = clip ? clip->GetBeatGrid() : nullptr;
    // Without a sound item or a beat grid the time comes back unchanged.
    if (!grid) return time;
    const bool reversed = clip->IsReversed();
    const double in = clip->GetMediaIn(), out = clip->GetMediaOut();
    // Beats are known in forward media time, so a reversed clip is mirrored within its media
    // range. With media from 10 to 30, time 12 becomes 28. The same formula turns the result back
    // at the end.
    const double t = reversed ? out - (time - in) : time;
    double before = 0.0, after = 0.0;
    grid->GetBeatTimesAround(t, before, after);
    const double d = after - before;
    // The number of whole steps that fit into the beat. The beat is then cut into that many equal
    // parts, so the parts are never shorter than the step: a beat of 0.5 with a step of 0.2 gives
    // two parts of 0.25.
    const double m = std::trunc(d / step);
    double result;
    if (m > 0) {
        const double part = d / m;
        // The loop tests the beat's start and its inner boundaries; the end of the beat is the
        // answer when none of them is close enough.
        result = after;
        for (int64_t k = 0; k < int64_t(m); ++k) {
            const double boundary = before + double(k) * part;
            // True when the time lies within half a part of the boundary. In a beat from 10 to
            // 10.5 with parts of 0.25, time 10.3 is 0.05 away from 10.25 and snaps there, while
            // 10.45 falls through to 10.5.
            if (part / 2 - std::fabs(boundary - t) > kSpecTimeTolerance) {
                result = boundary;
                break;
            }
        }
    } else {
        // The step is longer than the beat, so only the beat's two ends are left to choose from;
        // the middle goes to the later one.
        result = (t - before < after - t) ? before : after;
    }
    return reversed ? out - (result - in) : result;
}

}  // namespace velmor
