// The edits of a lane: its items and lane effects, the whole-lane operations and copies.
#include <algorithm>
#include <cmath>
#include <new>

#include "analysis/SigBatch.h"
#include "foundation/Exceptions.h"
#include "mixdoc/MergeProgress.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLaneIndex.h"
#include "mixdoc/SpecText.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

namespace velmor {
namespace {

constexpr double kTolerance = 1e-4;
constexpr double kMaxTime = 28800.0;
constexpr double kMinItemLength = 0.05;
constexpr double kMinEffectLength = 0.01;

double EndOf(const CSpecTrack* item) { return item->GetStart() + item->GetLength(); }

// Spans must share more than the tolerance, so neighbours that merely touch do not count: an item
// from 0 to 5 fails against a range from 5 to 10, since 5 is not above 5.0001.
bool Overlaps(double start, double end, double from, double to)
{
    return start < to - kTolerance && end > from + kTolerance;
}

bool TooShort(double length, double minimum) { return length < minimum - kTolerance; }

}  // namespace

// ---- lists --------------------------------------------------------------------------------

bool CSpecLane::Takes(int32_t mediaType) const
{
    if (m_laneType == kSpecLaneAudio) return mediaType == kSpecMediaAudio;
    if (IsPictureLane())
        return mediaType == kSpecMediaVideo || mediaType == kSpecMediaStill || mediaType == kSpecMediaText;
    return false;
}

// Compares pointers without reading the item, so it doubles as the test whether an item belongs to
// this lane; null or a stranger gives null. The cost grows with the length of the list.
CSpecLane::ItemNode* CSpecLane::FindNode(const CSpecTrack* item)
{
    if (!item) return nullptr;
    for (auto* node = m_items.GetList().GetHead(); node; node = node->next)
        if (node->Data()->value == item) return node->Data();
    return nullptr;
}

CSpecLane::EffectNode* CSpecLane::FindNode(const CSpecEffect* effect)
{
    if (!effect) return nullptr;
    for (auto* node = m_effects.GetList().GetHead(); node; node = node->next)
        if (node->Data()->value == effect) return node->Data();
    return nullptr;
}

// Takes over the caller's reference. If the list record cannot be allocated, the item is detached
// and released here, so after false the caller must not touch it. Null for before leaves the item
// at the tail.
bool CSpecLane::LinkItem(CSpecTrack* item, ItemList::Node* before)
{
    ItemNode* record;
    try {
        record = m_items.AddTail(item);
    } catch (const std::bad_alloc&) {
        item->SetParent(nullptr);
        item->Release();
        return false;
    }
    if (before) m_items.GetList().MoveBefore(ItemList::List::NodeOf(record), before);
    m_itemsChanged = 1;
    return true;
}

// Keeps LinkItem's ownership rule: false means the effect has already been released.
bool CSpecLane::LinkEffect(CSpecEffect* effect, EffectList::Node* before)
{
    EffectNode* record;
    try {
        record = m_effects.AddTail(effect);
    } catch (const std::bad_alloc&) {
        effect->SetParent(nullptr);
        effect->Release();
        return false;
    }
    if (before) m_effects.GetList().MoveBefore(EffectList::List::NodeOf(record), before);
    m_effectsChanged = 1;
    return true;
}

// Gives up the lane's reference last, because Release may destroy the item, and reads the item
// pointer before RemoveNode ends the use of the node.
void CSpecLane::DropItem(ItemNode* node)
{
    CSpecTrack* item = node->value;
    m_items.RemoveNode(node);
    // The time index still holds a raw pointer to the item; setting the flag before Notify makes a
    // lookup from a listener rebuild the index first.
    m_itemsChanged = 1;
    item->Notify(kSpecEvtItemRemoved);
    item->SetParent(nullptr);
    item->Release();
    MarkChanged();
}

void CSpecLane::DropEffect(EffectNode* node)
{
    CSpecEffect* effect = node->value;
    m_effects.RemoveNode(node);
    m_effectsChanged = 1;
    effect->Notify(kSpecEvtEffectRemoved);
    effect->SetParent(nullptr);
    effect->Release();
    MarkChanged();
}

// ---- items --------------------------------------------------------------------------------

CSpecTrack* CSpecLane::MakeItem(int32_t mediaType, const CStr& path, double mediaIn, double mediaOut,
                                double firstSegmentTime)
{
    // A media file error becomes a null result that callers test; other exceptions pass through.
    try {
        return SpecTrack_New(this, path, mediaType, mediaIn, mediaOut, firstSegmentTime);
    } catch (const CExcptFile&) {
        return nullptr;
    }
}

// Null means the file failed or the list record could not be allocated. With no path or media
// type, start is not applied and the item stays a bare shell, which CopyItem, SplitItemAt and
// CopyFrom then fill from a source item.
CSpecTrack* CSpecLane::AddItem(int32_t mediaType, const CStr& path, double start, double mediaIn, double mediaOut,
                               double firstSegmentTime)
{
    CSpecTrack* item = MakeItem(mediaType, path, mediaIn, mediaOut, firstSegmentTime);
    if (!item || !LinkItem(item, nullptr)) return nullptr;
    if (mediaType != kSpecMediaNone && !path.IsEmpty()) {
        item->SetTempoFactor(m_rate);
        item->SetStart(start);
        item->SetTimeMapMode(GetItemTimeMapMode());
    }
    m_itemsChanged = 1;
    item->Notify(kSpecEvtItemAdded);
    MarkChanged();
    return item;
}

// Null for before means the front of the list, whereas LinkItem reads null as the tail. Unlike
// AddItem, this sets no start, sends no event and does not mark the lane changed.
CSpecTrack* CSpecLane::InsertItemBefore(ItemNode* before, int32_t mediaType, const CStr& path, double mediaIn,
                                        double mediaOut, double firstSegmentTime)
{
    CSpecTrack* item = MakeItem(mediaType, path, mediaIn, mediaOut, firstSegmentTime);
    if (!item || !LinkItem(item, before ? ItemList::List::NodeOf(before) : m_items.GetList().GetHead())) return nullptr;
    return item;
}

CSpecTrack* CSpecLane::CopyItem(const CSpecTrack* item, bool keepId)
{
    if (!item || !Takes(item->GetMediaType())) return nullptr;
    CSpecTrack* copy = AddItem(item->GetMediaType(), CStr(), item->GetStart(), 0.0, 0.0, 0.0);
    if (!copy) return nullptr;
    copy->CopyFrom(item);
    if (keepId) copy->CopyUniqueId(item);
    // CopyFrom may bring the source lane's tempo and time map mode along, so this lane's own
    // values go on afterwards.
    copy->SetTempoFactor(m_rate);
    copy->SetTimeMapMode(GetItemTimeMapMode());
    m_itemsChanged = m_effectsChanged = 1;
    return copy;
}

// Builds a fresh item from the source's file and media range rather than through CopyFrom, so the
// settings to carry over are listed one by one. An item without a path gives null.
CSpecTrack* CSpecLane::CopyItemAt(CSpecTrack* item, double firstSegmentTime, double start)
{
    if (!item || item->GetPath().IsEmpty()) return nullptr;
    // Notifications stay off while the copy is half built; the added event goes out at the end,
    // when its settings are in place.
    SetNotifyEnabled(false);
    CSpecTrack* copy;
    try {
        copy = AddItem(item->GetMediaType(), item->GetPath(), start, item->GetMediaIn(), item->GetMediaOut(),
                       firstSegmentTime);
        if (copy) {
            if (copy->IsText() && copy->GetText() && item->GetText()) copy->GetText()->CopyFrom(item->GetText());
            if (std::fabs(copy->GetLength() - kMinItemLength) > kTolerance)
                copy->RebuildSegments(GetSnapToGrid() != 0, true, copy->GetMediaIn(), kMinItemLength);
        }
    } catch (...) {
        // Without this an exception would leave the lane's notifications switched off.
        SetNotifyEnabled(true);
        throw;
    }
    SetNotifyEnabled(true);
    if (!copy) return nullptr;
    copy->SetStart(start);
    m_itemsChanged = 1;
    copy->SetRate(item->GetRate(), false);
    copy->SetReversed(item->IsReversed());
    copy->SetRangeHigh(item->GetRangeHigh());
    copy->SetRangeLow(item->GetRangeLow());
    copy->SetPan(item->GetPan());
    copy->SetAudioFlag(item->GetAudioFlag());
    copy->Notify(kSpecEvtItemAdded);
    return copy;
}

// Deletes the enabled lane envelopes' points over the gap the item leaves: where no
// other item overlapping it covers its span, up to the last of those items.
void CSpecLane::ClearEnvelopesUnder(const CSpecTrack* item)
{
    CSpecEnvelope* enabled[3];
    int count = 0;
    for (CSpecEnvelope* envelope : {m_panEnvelope, m_volumeEnvelope, m_videoEnvelope})
        if (envelope->IsEnabled()) enabled[count++] = envelope;
    if (count == 0) return;

    const double start = item->GetStart(), end = EndOf(item);
    auto clear = [&](double from, double to) {
        for (int i = 0; i < count; ++i) enabled[i]->ClearRange(from, to);
    };
    bool alone = true;
    double covered = start;
    const int32_t items = m_items.GetCount();
    // Relies on GetItemAt's start order to find the gaps in one sweep. For an item from 10 to 20
    // beside others at 8 to 12 and 15 to 17, covered moves to 12, 12 to 15 is cleared, and covered
    // moves to 17; the points from 17 to 20 stay.
    for (int32_t i = 0; i < items; ++i) {
        CSpecTrack* other = GetItemAt(i);
        if (other == item || !Overlaps(other->GetStart(), EndOf(other), start, end)) continue;
        alone = false;
        if (other->GetStart() > covered + kTolerance) clear(covered, other->GetStart());
        covered = std::max(covered, EndOf(other));
    }
    if (alone) clear(start, end);
}

// Returns 0 for null or an item of another lane. Envelopes are cleared before the drop, since the
// item's start and length define the gap.
int CSpecLane::RemoveItem(CSpecTrack* item, bool clearEnvelopes)
{
    ItemNode* node = FindNode(item);
    if (!node) return 0;
    if (clearEnvelopes) ClearEnvelopesUnder(item);
    DropItem(node);
    return 1;
}

void CSpecLane::RemoveAllItems()
{
    while (auto* head = m_items.GetList().GetHead()) DropItem(head->Data());
}

void CSpecLane::RemoveUnselected()
{
    for (auto* node = m_items.GetList().GetHead(); node;) {
        // Read before DropItem, which removes the node.
        auto* next = node->next;
        if (!node->Data()->value->IsSelected()) DropItem(node->Data());
        node = next;
    }
    for (auto* node = m_effects.GetList().GetHead(); node;) {
        auto* next = node->next;
        if (!node->Data()->value->IsSelected()) DropEffect(node->Data());
        node = next;
    }
}

// Cuts by duplicating the whole item and trimming the two to opposite sides. An item from 10 to 20
// split at 14 keeps offsets 0 to 4; the copy keeps 4 to 10 and starts at 14. The duplicate must be
// filled before the first trim.
int CSpecLane::SplitItemAt(double time, CSpecTrack* item)
{
    if (!FindNode(item)) return 0;
    const double start = item->GetStart();
    if (time < start || time > EndOf(item)) return 0;
    CSpecTrack* copy = AddItem(item->GetMediaType(), CStr(), start, 0.0, 0.0, 0.0);
    if (!copy) return 0;
    copy->CopyFrom(item);
    item->Trim(true, 0.0, time - start);
    copy->Trim(true, time - start, copy->GetLength());
    copy->SetStart(time);
    // A cut at or near an edge leaves a sliver, which is dropped without touching the envelopes.
    // That can be the original item, so a caller must not rely on its pointer afterwards, even
    // when the result is 1.
    if (TooShort(item->GetLength(), kMinItemLength)) RemoveItem(item, false);
    if (TooShort(copy->GetLength(), kMinItemLength)) RemoveItem(copy, false);
    m_itemsChanged = 1;
    return 1;
}

// The range is 0 to time for the before flag alone and time to 28800 otherwise; both flags
// together skip the range test. What lies outside keeps its selection. At time 10, an item from 8
// to 12 counts on either side.
void CSpecLane::SelectItemsBeyond(int32_t flags, double time)
{
    const bool all = (flags & kSpecBeyondBefore) && (flags & kSpecBeyondAfter);
    const double from = (flags & kSpecBeyondBefore) ? 0.0 : time;
    const double to = (flags & kSpecBeyondBefore) ? time : kMaxTime;
    for (auto* node = m_items.GetList().GetHead(); node; node = node->next) {
        CSpecTrack* item = node->Data()->value;
        if (!all && !Overlaps(item->GetStart(), EndOf(item), from, to)) continue;
        // A locked item in the range is deselected, not merely passed over.
        item->SetSelected(!item->IsLocked());
        item->GetFxPtr()->SelectUnlockedSlots();
    }
    for (auto* node = m_effects.GetList().GetHead(); node; node = node->next) {
        CSpecEffect* effect = node->Data()->value;
        if (all || Overlaps(effect->GetStart(), effect->GetEnd(), from, to)) effect->SetSelected(!effect->IsLocked());
    }
}

// Uses the same ranges as SelectItemsBeyond, but counts locked items and effects too.
bool CSpecLane::HasItemsBeyond(int32_t flags, double time)
{
    const bool all = (flags & kSpecBeyondBefore) && (flags & kSpecBeyondAfter);
    if (all) return !IsEmpty();
    const double from = (flags & kSpecBeyondBefore) ? 0.0 : time;
    const double to = (flags & kSpecBeyondBefore) ? time : kMaxTime;
    for (auto* node = m_items.GetList().GetHead(); node; node = node->next) {
        const CSpecTrack* item = node->Data()->value;
        if (Overlaps(item->GetStart(), EndOf(item), from, to)) return true;
    }
    for (auto* node = m_effects.GetList().GetHead(); node; node = node->next) {
        const CSpecEffect* effect = node->Data()->value;
        if (Overlaps(effect->GetStart(), effect->GetEnd(), from, to)) return true;
    }
    return false;
}

// ---- lane effects ------------------------------------------------------------------------------

CSpecEffect* CSpecLane::NewEffect(EffectList::Node* before)
{
    // LinkEffect releases the effect when it fails, so nothing is left to free here.
    CSpecEffect* effect = SpecEffect_New(this);
    if (!effect || !LinkEffect(effect, before)) return nullptr;
    MarkChanged();
    return effect;
}

CSpecEffect* CSpecLane::AddEffect() { return NewEffect(nullptr); }

CSpecEffect* CSpecLane::InsertEffectBefore(EffectNode* before)
{
    return NewEffect(before ? EffectList::List::NodeOf(before) : m_effects.GetList().GetHead());
}

int CSpecLane::RemoveEffect(CSpecEffect* effect)
{
    EffectNode* node = FindNode(effect);
    if (!node) return 0;
    DropEffect(node);
    return 1;
}

void CSpecLane::RemoveAllEffects()
{
    while (auto* head = m_effects.GetList().GetHead()) DropEffect(head->Data());
}

// Appends the other lane's effects and also its items, plus envelope points if asked, to what this
// lane already holds. Copying from itself is refused: the walk would keep meeting the effects it
// had just appended.
int CSpecLane::CopyEffectsFrom(MergeProgress* progress, CSpecLane* other, bool envelopesToo, bool keepIds)
{
    if (!other || other == this || other->m_laneType != m_laneType) return 0;
    for (auto* node = other->m_effects.GetList().GetHead(); node; node = node->next) {
        const CSpecEffect* source = node->Data()->value;
        CSpecEffect* effect = AddEffect();
        if (!effect) throw std::bad_alloc();
        effect->CopyFrom(source);
        if (keepIds) effect->CopyUniqueId(source);
        // An effect that starts too early is moved, not cut: with a range start of 5, one from 2
        // to 6 becomes 5 to 9. SetTimeRange is given the end first.
        if (effect->GetStart() < m_rangeStart)
            effect->SetTimeRange(m_rangeStart + (effect->GetEnd() - effect->GetStart()), m_rangeStart);
        MergeProgress_StepEffect(progress);
    }
    CSpecEnvelope* const mine[] = {m_panEnvelope, m_volumeEnvelope, m_videoEnvelope};
    CSpecEnvelope* const theirs[] = {other->m_panEnvelope, other->m_volumeEnvelope, other->m_videoEnvelope};
    for (auto* node = other->m_items.GetList().GetHead(); node; node = node->next) {
        const CSpecTrack* source = node->Data()->value;
        // Envelope points are copied for the stretches under the source's items, not for the gaps
        // between them.
        if (envelopesToo)
            for (int i = 0; i < 3; ++i) mine[i]->CopyRangeFrom(theirs[i], source->GetStart(), EndOf(source));
        CopyItem(source, keepIds);
        MergeProgress_StepItem(progress);
    }
    m_itemsChanged = m_effectsChanged = 1;
    return 1;
}

// ---- whole-lane operations --------------------------------------------------------------------

void CSpecLane::ShiftBy(double delta)
{
    for (auto* node = m_effects.GetList().GetHead(); node; node = node->next) node->Data()->value->ShiftTime(delta);
    for (auto* node = m_items.GetList().GetHead(); node; node = node->next) {
        CSpecTrack* item = node->Data()->value;
        // Each start is clamped by itself, so a shift below zero can close gaps: by -5, items at 3
        // and 10 land at 0 and 5.
        const double start = std::clamp(item->GetStart() + delta, 0.0, kMaxTime);
        if (std::fabs(start - item->GetStart()) > kTolerance) item->SetStart(start);
    }
    for (CSpecEnvelope* envelope : {m_panEnvelope, m_volumeEnvelope, m_videoEnvelope}) envelope->ShiftBy(delta);
    m_rangeStart = std::clamp(m_rangeStart + delta, 0.0, kMaxTime);
    MarkChanged();
}

// Keeps what lies between start and end at its place in time, without moving it to zero.
void CSpecLane::CropToRange(bool updateMediaBounds, double start, double end)
{
    CSpecEnvelope* const envelopes[] = {m_panEnvelope, m_volumeEnvelope, m_videoEnvelope};
    for (CSpecEnvelope* envelope : envelopes) envelope->CropTo(start, end);
    for (auto* node = m_effects.GetList().GetHead(); node;) {
        auto* next = node->next;
        CSpecEffect* effect = node->Data()->value;
        effect->ClipTimeRange(start, end);
        // Effects have their own, smaller minimum, compared without the tolerance.
        if (effect->GetEnd() - effect->GetStart() < kMinEffectLength) DropEffect(node->Data());
        node = next;
    }
    for (auto* node = m_items.GetList().GetHead(); node;) {
        auto* next = node->next;
        CSpecTrack* item = node->Data()->value;
        const double itemStart = item->GetStart();
        // Trim takes offsets from the item's own start. Cropping to 10 to 20, an item from 5 to 25
        // passes 5 and 15 and then starts at 10; an item at 25 passes 0 and 0, an empty stretch
        // for the length check below.
        item->Trim(updateMediaBounds, std::max(0.0, start - itemStart), std::max(0.0, end - itemStart));
        const double moved = std::clamp(std::max(start, itemStart), 0.0, kMaxTime);
        if (std::fabs(moved - item->GetStart()) > kTolerance) item->SetStart(moved);
        if (TooShort(item->GetLength(), kMinItemLength)) DropItem(node->Data());
        node = next;
    }
    m_rangeStart = start;
    for (CSpecEnvelope* envelope : envelopes) envelope->SetRange(start, end - start, true);
    MarkChanged();
}

void CSpecLane::RefreshItems()
{
    CSigBatch signatures;  // one reading per file for the whole lane
    for (auto* node = m_items.GetList().GetHead(); node; node = node->next) {
        CSpecTrack* item = node->Data()->value;
        item->AttachMedia();
        item->RefreshMediaFacts();
    }
}

// Each item fades over the latest earlier item that is still running at its start and
// ends within it; items that ended before it drop out of the running list on the way.
void CSpecLane::LinkCrossfades(int32_t fadeDefault)
{
    // Sorts by start if needed; the scan below depends on earlier items coming first.
    UpdateEndTime();
    const int32_t count = m_items.GetCount();
    CGrowArray<CSpecTrack*> running;
    for (int32_t i = 0; i < count; ++i) {
        CSpecTrack* item = m_items.GetAt(i)->value;
        const double start = item->GetStart(), end = EndOf(item);
        CSpecTrack* previous = nullptr;
        // Runs from the newest entry back, so the first match is the latest one, and removing
        // entry j moves none still to be visited. With items at 0 to 10 and 8 to 15, the second
        // gets the first; an item at 9 to 12 inside one from 0 to 20 gets none.
        for (int32_t j = running.GetCount() - 1; j >= 0; --j) {
            CSpecTrack* candidate = running[j];
            if (EndOf(candidate) <= start + kTolerance) {
                running.RemoveAt(j);
                continue;
            }
            if (candidate->GetStart() <= start + kTolerance && EndOf(candidate) <= end + kTolerance) {
                previous = candidate;
                break;
            }
        }
        // Called with null too, when the item has no predecessor now. GetItemsInRange reads this
        // link.
        item->GetFxPtr()->LinkPrevious(previous, fadeDefault);
        running.Add(item);
    }
}

// Replaces this lane's settings, envelopes, items and effects. A lane copied onto itself has to
// stop here, because the old items are removed before the source's are read. Cancelling ends the
// walk after the current item or effect and keeps what was copied so far, so the caller must ask
// the progress object whether the lane is complete.
void CSpecLane::CopyFrom(CSpecLane* other, MergeProgress* progress, bool keepIds)
{
    if (!other || other == this) return;
    CopyAttributes(other);
    m_laneType = other->m_laneType;
    m_height = other->m_height;
    m_volume = other->m_volume;
    m_volumeBound = other->m_volumeBound;
    m_pan = other->m_pan;
    m_mute = other->m_mute;
    m_panEnvelope->CopyFrom(other->m_panEnvelope);
    m_volumeEnvelope->CopyFrom(other->m_volumeEnvelope);
    m_videoEnvelope->CopyFrom(other->m_videoEnvelope);
    m_solo = other->m_solo;
    m_outsideSelection = other->m_outsideSelection;
    m_soloSilenced = other->m_soloSilenced;
    m_beatSync = other->m_beatSync;
    m_collage = other->m_collage;
    m_alwaysOnTop = other->m_alwaysOnTop;
    RemoveAllItems();
    RemoveAllEffects();

    bool cancelled = false;
    for (auto* node = other->m_items.GetList().GetHead(); node && !cancelled; node = node->next) {
        const CSpecTrack* source = node->Data()->value;
        CSpecTrack* item = AddItem(source->GetMediaType(), CStr(), source->GetStart(), 0.0, 0.0, 0.0);
        if (!item) throw std::bad_alloc();
        item->CopyFrom(source);
        if (keepIds) item->CopyUniqueId(source);
        item->SetTempoFactor(m_rate);
        MergeProgress_StepItem(progress);
        cancelled = MergeProgress_IsCancelled(progress);
    }
    for (auto* node = other->m_effects.GetList().GetHead(); node && !cancelled; node = node->next) {
        const CSpecEffect* source = node->Data()->value;
        CSpecEffect* effect = AddEffect();
        if (!effect) throw std::bad_alloc();
        effect->CopyFrom(source);
        if (keepIds) effect->CopyUniqueId(source);
        MergeProgress_StepEffect(progress);
        cancelled = MergeProgress_IsCancelled(progress);
    }
    // The copied envelopes may carry the other lane's range; this gives them one from this lane's
    // start.
    for (CSpecEnvelope* envelope : {m_panEnvelope, m_volumeEnvelope, m_videoEnvelope})
        envelope->SetRange(m_rangeStart, kMaxTime, true);
    MarkChanged();
    // Sent after a cancelled copy as well.
    Notify(kSpecEvtLaneBodyLoaded);
}

}  // namespace velmor
