// The lane's start order, cached ends, time index and the lookups over them.
#include <algorithm>

#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLaneIndex.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

namespace velmor {
namespace {

constexpr double kTolerance = 1e-4;
constexpr double kMaxTime = 28800.0;

double EndOf(const CSpecTrack* item) { return item->GetStart() + item->GetLength(); }

// Highest priority first, then the latest start.
int CompareByPriority(CSpecEffect* const* a, CSpecEffect* const* b, void*)
{
    if ((*a)->GetPriority() != (*b)->GetPriority()) return (*a)->GetPriority() > (*b)->GetPriority() ? -1 : 1;
    if ((*a)->GetStart() != (*b)->GetStart()) return (*a)->GetStart() > (*b)->GetStart() ? -1 : 1;
    return 0;
}

}  // namespace

// By start, equal starts shorter first; raises the cached end on the way, which leaves
// the latest end there once the sort has seen every item.
int CSpecLane::CompareItems(CSpecTrack* const* a, CSpecTrack* const* b, void* lane)
{
    // Sort compares pairs, so this runs for lists of two or more. The caller must zero m_itemsEnd
    // beforehand, or an old, later end would survive.
    const double startA = (*a)->GetStart(), startB = (*b)->GetStart();
    const double lengthA = (*a)->GetLength(), lengthB = (*b)->GetLength();
    double& end = static_cast<CSpecLane*>(lane)->m_itemsEnd;
    end = std::max({end, startA + lengthA, startB + lengthB});
    if (startA != startB) return startA < startB ? -1 : 1;
    if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
    return 0;
}

// Raises m_effectsEnd in the same way as CompareItems. Effects with equal starts compare equal,
// whatever their length.
int CSpecLane::CompareEffects(CSpecEffect* const* a, CSpecEffect* const* b, void* lane)
{
    double& end = static_cast<CSpecLane*>(lane)->m_effectsEnd;
    end = std::max({end, (*a)->GetEnd(), (*b)->GetEnd()});
    if ((*a)->GetStart() != (*b)->GetStart()) return (*a)->GetStart() < (*b)->GetStart() ? -1 : 1;
    return 0;
}

void CSpecLane::UpdateEndTime()
{
    // Edits set the flag, and the first lookup afterwards bears the cost of the sort and the
    // index. A single item is handled apart because sorting one compares nothing and would leave
    // the end at 0.
    if (!m_itemsChanged) return;
    const int32_t count = m_items.GetCount();
    if (count == 0) {
        m_itemsEnd = 0.0;
    } else if (count == 1) {
        m_itemsEnd = EndOf(m_items.GetAt(0)->value);
    } else {
        m_itemsEnd = 0.0;
        m_items.Sort(&CompareItems, this);
    }
    m_itemsChanged = 0;
    // The index needs the items by start and then shorter first, the order the sort has just made.
    m_index->Clear();
    for (int32_t i = 0; i < count; ++i) {
        CSpecTrack* item = m_items.GetAt(i)->value;
        m_index->Add(item, item->GetStart(), EndOf(item));
    }
    m_index->Finish();
}

void CSpecLane::UpdateEffectsEndTime()
{
    if (!m_effectsChanged) return;
    const int32_t count = m_effects.GetCount();
    if (count == 0) {
        m_effectsEnd = 0.0;
    } else if (count == 1) {
        m_effectsEnd = m_effects.GetAt(0)->value->GetEnd();
    } else {
        m_effectsEnd = 0.0;
        m_effects.Sort(&CompareEffects, this);
    }
    m_effectsChanged = 0;
}

double CSpecLane::GetEndTime()
{
    UpdateEndTime();
    return m_items.IsEmpty() ? m_rangeStart : m_itemsEnd;
}

double CSpecLane::GetEffectsEndTime()
{
    UpdateEffectsEndTime();
    return m_effects.IsEmpty() ? m_rangeStart : m_effectsEnd;
}

double CSpecLane::GetContentEnd() { return std::max(GetEndTime(), GetEffectsEndTime()); }

// An empty lane reports 28800, so that the minimum in GetContentStart passes over it: with no
// items and effects from 3 on, the content starts at 3. With neither, the result is 28800 itself.
double CSpecLane::GetStartTime()
{
    UpdateEndTime();
    return m_items.IsEmpty() ? kMaxTime : m_items.GetAt(0)->value->GetStart();
}

double CSpecLane::GetEffectsStartTime()
{
    UpdateEffectsEndTime();
    return m_effects.IsEmpty() ? kMaxTime : m_effects.GetAt(0)->value->GetStart();
}

double CSpecLane::GetContentStart() { return std::min(GetStartTime(), GetEffectsStartTime()); }

// Positions follow the start order, so an edit can shift them; do not keep one across changes.
CSpecTrack* CSpecLane::GetItemAt(int32_t position)
{
    UpdateEndTime();
    ItemNode* record = m_items.GetAt(position);
    return record ? record->value : nullptr;
}

CSpecEffect* CSpecLane::GetEffectAt(int32_t position)
{
    UpdateEffectsEndTime();
    EffectNode* record = m_effects.GetAt(position);
    return record ? record->value : nullptr;
}

int32_t CSpecLane::GetItemPosition(const CSpecTrack* item)
{
    UpdateEndTime();
    ItemNode* record = FindNode(item);
    return record ? m_items.IndexOf(record) : -1;
}

// The contents match the lane until the next edit; ask again afterwards to have them rebuilt.
const CSpecLaneIndex& CSpecLane::GetTimeIndex()
{
    UpdateEndTime();
    return *m_index;
}

CSpecTrack* CSpecLane::FindItemAt(double time)
{
    UpdateEndTime();
    return m_index->FindAt(time, nullptr, nullptr);
}

CSpecTrack* CSpecLane::FindNearestItem(double time)
{
    UpdateEndTime();
    int32_t previous = -1, next = -1;
    const int32_t found = m_index->Find(time, &previous, &next);
    if (found >= 0) return m_index->GetAt(found).item;
    if (previous < 0) return next < 0 ? nullptr : m_index->GetAt(next).item;
    if (next < 0) return m_index->GetAt(previous).item;
    const CSpecLaneSpan& before = m_index->GetAt(previous);
    const CSpecLaneSpan& after = m_index->GetAt(next);
    // A tie goes to the later item: in a gap from 4 to 10, time 6 gives the earlier one (2 against
    // 4) and time 7 the later.
    return time - before.end < after.start - time ? before.item : after.item;
}

// Gives the item at the time, or failing that the next one to start, or null past the last.
CSpecTrack* CSpecLane::FindItemFrom(double time)
{
    UpdateEndTime();
    CSpecTrack* next = nullptr;
    CSpecTrack* found = m_index->FindAt(time, nullptr, &next);
    if (!found) return next;
    // An item that starts at the time (within the tolerance) and is still running
    // there wins over the one on top.
    const int32_t count = m_items.GetCount();
    // Starts behind the found item and can stop at the first later start because the items are
    // sorted; the last match wins.
    for (int32_t i = m_items.IndexOf(FindNode(found)) + 1; i < count; ++i) {
        CSpecTrack* item = m_items.GetAt(i)->value;
        if (item->GetStart() > time + kTolerance) break;
        if (EndOf(item) > time + kTolerance) found = item;
    }
    return found;
}

void CSpecLane::GetItemsInRange(CGrowArray<CSpecTrack*>& out, double start, double end)
{
    out.ResetCount();
    UpdateEndTime();
    int32_t next = -1;
    // A start inside a gap moves on to the next interval; with none left, out stays empty.
    int32_t i = m_index->Find(start, nullptr, &next);
    if (i < 0) i = next;
    if (i < 0) return;
    for (const int32_t count = m_index->GetCount(); i < count; ++i) {
        const CSpecLaneSpan& span = m_index->GetAt(i);
        if (!(span.start < end - kTolerance)) break;
        // An item shown on both sides of a shorter one owns two intervals, hence the check for
        // duplicates.
        if (out.Find(span.item) < 0) out.Add(span.item);
        // The item it crossfades over plays under it while both overlap the range.
        CSpecTrack* previous = span.item->GetFxPtr()->GetPrevious();
        if (previous && EndOf(previous) > start + kTolerance && previous->GetStart() < end - kTolerance &&
            out.Find(previous) < 0)
            out.Add(previous);
    }
}

void CSpecLane::GetEffectsInRange(CGrowArray<CSpecEffect*>& out, double start, double end)
{
    out.ResetCount();
    UpdateEffectsEndTime();
    const int32_t count = m_effects.GetCount();
    // Finds the first effect that starts at or after start; the scan then steps back ten places
    // for effects already running.
    int32_t lo = 0, hi = count;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (m_effects.GetAt(mid)->value->GetStart() < start) lo = mid + 1;
        else hi = mid;
    }
    // Effects that start further back are not looked at, however long they last.
    for (int32_t i = std::max(lo - 10, 0); i < count; ++i) {
        CSpecEffect* effect = m_effects.GetAt(i)->value;
        // An effect that starts right at the end still counts here, unlike an interval in
        // GetItemsInRange.
        if (effect->GetStart() > end + kTolerance) break;
        if (effect->GetEnd() > start + kTolerance) out.Add(effect);
    }
    // The start order was needed for the search; callers receive the highest priority first.
    out.Sort(&CompareByPriority, nullptr);
}

}  // namespace velmor
