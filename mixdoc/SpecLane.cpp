/*
 * Builds, resets, saves, loads and restores one lane, and applies the settings of its header.
 * Children change the lane through events: OnEvent marks the item order or the effect order stale,
 * and the cached ends and time index are rebuilt at a later lookup. Saving and loading share one
 * field order, with LoadBody choosing the layout by the chunk's version. Restoring goes through
 * Assign, which copies plain settings directly and then reconciles items and effects by unique id,
 * so that unchanged objects survive. The constructor must make the envelopes and the index before
 * Reset runs, because Reset clears the index.
 */
#include "mixdoc/SpecLane.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "mixdoc/MergeProgress.h"
#include "mixdoc/SpecArchiveBounds.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecImageRead.h"
#include "mixdoc/SpecLaneIndex.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"

namespace velmor {
namespace {

// Slack for comparing an envelope's start and length with the full range during a load.
constexpr double kTolerance = 1e-4;

// Versions of the lane chunk's layouts.
constexpr uint32_t kVersionOldest = 0x0200006C;         // 2.0.108: no collage to row height
// This bound and the next are the last versions that still have the layout, so they are tested
// with <=. The envelope range below is tested with ==, since it concerns a single version.
constexpr uint32_t kVersionTrailingItem = 0x040000CD;   // up to 4.0.205: a spare item record at the end
constexpr uint32_t kVersionSpareWords = 0x040000F4;     // up to 4.0.244: spare words among the settings
constexpr uint32_t kVersionEnvelopeRange = 0x0400013D;  // 4.0.317 wrote mix lane envelopes with a wrong range

// Every item and effect record holds at least its base chunk and its own chunk, each
// with a magic and a version.
constexpr int64_t kMinRecordBytes = 16;

// Turns the factory's null into an exception, so the constructor has one failure path and its
// three envelope pointers are never null in a finished lane.
CSpecEnvelope* MakeEnvelope(CSpecObject* lane, int32_t laneType, float value, int32_t panFlag)
{
    CSpecEnvelope* envelope = SpecEnvelope_New(lane, laneType, value, panFlag);
    if (!envelope) throw std::bad_alloc();
    return envelope;
}

// Releases an owned child after cutting it loose, so that a reference held elsewhere
// never walks up to its old parent.
template <class T>
void DropChild(T*& child)
{
    // Null is normal here: a constructor that fails at the second envelope comes through with the
    // later ones still unset.
    if (!child) return;
    child->SetParent(nullptr);
    RefPtr_Release(child);
}

}  // namespace

CSpecLane* SpecLane_New(CSpecObject* parent, int32_t laneType, int32_t inMix)
{
    return SpecObject_New<CSpecLane>(parent, laneType, inMix);
}

// The order matters: envelopes and index first, then Reset, which uses the index, and the attach
// event last, because OnEvent answers it by subscribing the lane to its children's events. Reset
// therefore runs before the lane listens to anything.
CSpecLane::CSpecLane(CSpecObject* parent, int32_t laneType, int32_t inMix)
    : CSpecObject(parent, kSpecKindLane),
      m_inMix(inMix),
      m_laneType(laneType),
      m_items(GetPool()),
      m_effects(GetPool()),
      m_rememberedPath(GetPool())
{
    // The destructor does not run for a constructor that throws: what is made here goes
    // here, also when the attach runs out of pool memory.
    try {
        m_panEnvelope = MakeEnvelope(this, laneType, 50.0f, 1);
        m_volumeEnvelope = MakeEnvelope(this, laneType, 100.0f, 0);
        m_videoEnvelope = MakeEnvelope(this, laneType, 100.0f, 0);
        m_index = new CSpecLaneIndex;
        Reset();
        SendAttachEvent();
    } catch (...) {
        DropChild(m_panEnvelope);
        DropChild(m_volumeEnvelope);
        DropChild(m_videoEnvelope);
        delete m_index;
        m_index = nullptr;
        throw;
    }
}

CSpecLane::~CSpecLane()
{
    // The lane no longer answers its own events while it goes.
    Unsubscribe(this);
    // Must come before the index is deleted, since Reset clears it. The envelopes go last, after
    // the items and effects.
    Reset();
    delete m_index;
    DropChild(m_panEnvelope);
    DropChild(m_volumeEnvelope);
    DropChild(m_videoEnvelope);
}

// Lane type, mix flag and the envelope objects stay as they are. The children go first, and the
// caches and settings are put back after them.
void CSpecLane::Reset()
{
    m_rangeStart = 0.0;
    RemoveAllItems();
    RemoveAllEffects();
    m_itemsEnd = m_effectsEnd = 0.0;
    // The index may still name the items just removed.
    m_index->Clear();
    m_volume = 100.0f;
    m_volumeBound = 200.0f;
    m_pan = 0.0f;
    // Nothing is stale at this point: the lists are empty, both ends are 0 and the index is clear.
    m_itemsChanged = m_effectsChanged = 0;
    m_mute = m_solo = m_outsideSelection = m_soloSilenced = 0;
    // A new audio lane starts beat-locked, so its items get time mapping 1. A picture lane starts
    // with 0 and its items get 2 in a mix, else 0.
    m_beatSync = m_laneType == kSpecLaneAudio ? 1 : 0;
    m_rate = 1.0f;
    m_alwaysOnTop = 0;
    m_height = kSpecLaneDefaultHeight;
    // Lies below the least number SetLaneNumber stores, which is 1, so the first numbering after a
    // reset always counts as a change and is notified.
    m_laneNumber = -1;
    m_collage = 1;
    // Has to follow the removal of the items, because the removal event of the last one makes the
    // lane remember its media.
    ForgetMedia();
    MarkChanged();
}

// ---- header settings -------------------------------------------------------------------

void CSpecLane::SetSolo(int32_t solo)
{
    SetField(m_solo, solo, kSpecEvtLaneSolo);
}

void CSpecLane::SetOutsideSelection(int32_t outside)
{
    SetField(m_outsideSelection, outside, kSpecEvtLaneOutsideSel);
}

void CSpecLane::SetSoloSilenced(int32_t silenced)
{
    SetField(m_soloSilenced, silenced, kSpecEvtLaneOutsideSel);
}

int32_t CSpecLane::GetItemTimeMapMode() const
{
    // Beat sync wins over the mix flag: a beat-synced lane gives 1 in a mix document and in a
    // single-clip document alike.
    if (m_beatSync) return 1;
    return m_inMix ? 2 : 0;
}

void CSpecLane::SetStretchMode(int32_t beatSync)
{
    if (beatSync == m_beatSync) return;
    // Stored before the mode is computed and before the items snap, since GetItemTimeMapMode reads
    // this field and the items are handed the lane itself.
    m_beatSync = beatSync;
    const int32_t mode = GetItemTimeMapMode();
    for (auto* node = m_items.GetList().GetHead(); node; node = node->next) {
        CSpecTrack* item = node->Data()->value;
        item->SnapToLaneGrid(this, item->GetStart());
        item->SetTimeMapMode(mode);
    }
    NotifyChange(kSpecEvtLaneBeatSync);
}

void CSpecLane::SetCollage(int32_t collage)
{
    SetField(m_collage, collage, kSpecEvtLaneCollage);
}

void CSpecLane::SetAlwaysOnTop(int32_t onTop)
{
    SetField(m_alwaysOnTop, onTop, kSpecEvtLaneOnTop);
}

void CSpecLane::SetVolume(float volume)
{
    // Clamped before the comparison: with a bound of 200, asking for 250 while the volume is
    // already 200 changes nothing and sends nothing.
    SetFieldNear(m_volume, std::clamp(volume, 0.0f, m_volumeBound), 0.01f, kSpecEvtLaneVolume);
}

void CSpecLane::SetVolumeBound(float bound)
{
    SetLevelBound(m_volumeBound, m_volume, bound, 0.01f, kSpecEvtLaneVolumeBound);
}

void CSpecLane::SetMute(int32_t mute)
{
    SetField(m_mute, mute, kSpecEvtLaneMute);
}

void CSpecLane::SetPan(float pan)
{
    SetFieldNear(m_pan, std::clamp(pan, -100.0f, 100.0f), 0.01f, kSpecEvtLanePan);
}

void CSpecLane::SetLaneNumber(int32_t number)
{
    number = std::max(number, 1);
    if (number == m_laneNumber) return;
    m_laneNumber = number;
    // Notify rather than NotifyChange, because numbering the lanes is no edit and must not raise
    // the change count.
    Notify(kSpecEvtLaneNumber);
}

void CSpecLane::SetHeight(int32_t height) { m_height = std::max(height, 1); }

void CSpecLane::SetRate(float rate)
{
    // The limit is applied first, so a request for 20 on a lane already at 10 ends at the next
    // line without touching the items.
    rate = std::clamp(rate, 0.1f, 10.0f);
    if (std::fabs(rate - m_rate) <= 1e-5f) return;
    m_rate = rate;
    for (auto* node = m_items.GetList().GetHead(); node; node = node->next) node->Data()->value->SetTempoFactor(rate);
    MarkChanged();
}

// ---- remembered media and events ------------------------------------------------------------

void CSpecLane::RememberMedia(const CSpecTrack* item)
{
    m_rememberedPath = item->GetPath();
    m_rememberedType = item->GetMediaType();
    m_rememberedIn = item->GetMediaIn();
    m_rememberedOut = item->GetMediaOut();
}

void CSpecLane::ForgetMedia()
{
    m_rememberedPath.Empty();
    m_rememberedType = kSpecMediaNone;
    m_rememberedIn = m_rememberedOut = 0.0;
}

// Only an empty path is filled, so items that join later do not replace the media remembered from
// the first one or from the last removal.
void CSpecLane::ItemJoined(CSpecTrack* item)
{
    if (m_rememberedPath.IsEmpty()) RememberMedia(item);
    item->SetStart(item->GetStart());
    m_itemsChanged = 1;
}

void CSpecLane::OnEvent(const CSpecEvent* event)
{
    CSpecObject* source = event->source;
    // Null unless the source is an item whose parent is this lane. The cases that use the item
    // test it. The moved and effect range cases only set a stale flag and do so whatever the
    // source.
    CSpecTrack* item = (source && source->IsItem() && source->GetParent() == this) ? static_cast<CSpecTrack*>(source)
                                                                                   : nullptr;
    switch (event->code) {
    case kSpecEvtAttach:
        for (int32_t code : {kSpecEvtItemAdded, kSpecEvtItemRemoved, kSpecEvtItemMoved, kSpecEvtEffectRange,
                             kSpecEvtItemReversed})
            Subscribe(code, this);
        break;
    case kSpecEvtItemRemoved:
        // The node has left the list by the time the removal is announced, so an empty list means
        // this was the last item. The item itself is still alive and its media can be read.
        if (item && m_items.IsEmpty()) RememberMedia(item);
        break;
    case kSpecEvtItemAdded:
        if (item) ItemJoined(item);
        break;
    case kSpecEvtItemMoved:
        m_itemsChanged = 1;
        break;
    case kSpecEvtItemReversed:
        if (item) item->SnapToLaneGrid(this, item->GetStart());
        break;
    case kSpecEvtEffectRange:
        m_effectsChanged = 1;
        break;
    default:
        break;
    }
}

// ---- serialisation ---------------------------------------------------------------------------

void CSpecLane::Serialize(CBinArchive& archive) { SerializeBody(archive, nullptr, nullptr); }

// Handles both directions. The base object's data comes first, outside the lane's own chunk, and
// the chunk is ended on either path. Any field added to the writing below needs its counterpart at
// the same place in LoadBody.
void CSpecLane::SerializeBody(CBinArchive& archive, CMediaPacker* packer, MergeProgress* progress)
{
    CSpecObject::Serialize(archive);
    CArchiveChunk chunk(archive);
    if (!archive.IsStoring()) {
        LoadBody(archive, chunk, packer, progress);
        chunk.End();
        return;
    }
    archive.WriteInt(m_laneType);
    archive.WriteDouble(m_rangeStart);
    archive.WriteInt(m_solo);
    archive.WriteInt(m_beatSync);
    // Holds a place in the layout: LoadBody reads a word here and discards it.
    archive.WriteInt(0);
    archive.WriteFloat(m_rate);
    archive.WriteInt(m_outsideSelection);
    archive.WriteFloat(m_volume);
    archive.WriteFloat(m_volumeBound);
    archive.WriteFloat(m_pan);
    archive.WriteInt(m_mute);
    archive.WriteInt(m_collage);
    archive.WriteInt(m_alwaysOnTop);
    archive.WriteInt(m_soloSilenced);
    archive.WriteInt(m_laneNumber);
    archive.WriteInt(m_height);
    m_panEnvelope->Serialize(archive);
    m_volumeEnvelope->Serialize(archive);
    m_videoEnvelope->Serialize(archive);
    // The count goes in front of the records because the loader has no other sign of where the
    // items stop. Items are written in list order, not in start order.
    archive.WriteInt(m_items.GetCount());
    for (auto* node = m_items.GetList().GetHead(); node; node = node->next) {
        node->Data()->value->SerializeBody(archive, packer, progress);
        MergeProgress_StepItem(progress);
        MergeProgress_CheckCancel(progress);
    }
    archive.WriteInt(m_effects.GetCount());
    for (auto* node = m_effects.GetList().GetHead(); node; node = node->next) {
        node->Data()->value->Serialize(archive);
        MergeProgress_StepEffect(progress);
        MergeProgress_CheckCancel(progress);
    }
    chunk.End();
}

// Reads what SerializeBody writes, plus the differences of older layouts. Fields are set directly,
// without the setters, so no limit is applied and no event is sent per setting. An exception from
// a record or a cancel leaves the lane with the children read so far.
void CSpecLane::LoadBody(CBinArchive& archive, CArchiveChunk& chunk, CMediaPacker* packer, MergeProgress* progress)
{
    const uint32_t version = chunk.GetVersion();
    const bool spareWords = version <= kVersionSpareWords;
    m_laneType = archive.ReadInt();
    m_rangeStart = archive.ReadDouble();
    if (spareWords) archive.ReadInt();
    m_solo = archive.ReadInt();
    m_beatSync = archive.ReadInt();
    archive.ReadInt();
    m_rate = archive.ReadFloat();
    m_outsideSelection = archive.ReadInt();
    m_volume = archive.ReadFloat();
    m_volumeBound = archive.ReadFloat();
    m_pan = archive.ReadFloat();
    m_mute = archive.ReadInt();
    // The oldest layout ends its settings with the mute flag. Collage then becomes 0, not the 1 of
    // a new lane, while the silenced flag, lane number and height keep the values the lane already
    // had.
    if (version > kVersionOldest) {
        if (spareWords) archive.ReadInt();
        m_collage = archive.ReadInt();
        m_alwaysOnTop = archive.ReadInt();
        m_soloSilenced = archive.ReadInt();
        if (spareWords) archive.ReadInt();
        m_laneNumber = archive.ReadInt();
        m_height = archive.ReadInt();
    } else {
        m_collage = 0;
        m_alwaysOnTop = 0;
    }
    CSpecEnvelope* envelopes[] = {m_panEnvelope, m_volumeEnvelope, m_videoEnvelope};
    for (CSpecEnvelope* envelope : envelopes) envelope->Serialize(archive);
    // Only mix lanes of this one version are corrected, and an envelope already within the
    // tolerance of the full range is left alone.
    if (version == kVersionEnvelopeRange && m_inMix) {
        for (CSpecEnvelope* envelope : envelopes)
            if (std::fabs(envelope->GetStart()) > kTolerance || std::fabs(envelope->GetLength() - kSpecMaxTime) > kTolerance)
                envelope->SetRange(0.0, kSpecMaxTime, true);
    }

    // A load replaces the children, so the old ones go before the counts are read. Listeners are
    // told once with the lists empty and again when the new children are in place.
    RemoveAllItems();
    RemoveAllEffects();
    Notify(kSpecEvtLaneBodyLoaded);

    const int32_t itemCount = archive.ReadInt();
    // Stops a damaged count before any item is made: 1000 items, for example, need at least 16000
    // bytes ahead.
    SpecArchive_CheckAhead(archive, chunk, itemCount, kMinRecordBytes);
    for (int32_t i = 0; i < itemCount; ++i) {
        // A blank item is linked first and filled afterwards, so if its load throws, the lane
        // already owns it and releases it with the others.
        CSpecTrack* item = AddItem(kSpecMediaNone, CStr(), 0.0, 0.0, 0.0, 0.0);
        if (!item) throw std::bad_alloc();
        item->SerializeBody(archive, packer, progress);
        // A bound item announces itself at the end of its load; in a tree being loaded
        // nobody hears it, so the lane does its part here.
        if (GetLockRecord()->IsLoading() && item->IsBound()) ItemJoined(item);
        MergeProgress_StepItem(progress);
        MergeProgress_CheckCancel(progress);
    }
    const int32_t effectCount = archive.ReadInt();
    SpecArchive_CheckAhead(archive, chunk, effectCount, kMinRecordBytes);
    for (int32_t i = 0; i < effectCount; ++i) {
        CSpecEffect* effect = AddEffect();
        if (!effect) throw std::bad_alloc();
        effect->Serialize(archive);
        MergeProgress_StepEffect(progress);
        MergeProgress_CheckCancel(progress);
    }
    if (version <= kVersionTrailingItem) {
        // A record the old versions wrote behind the effects: read past, never used.
        CSpecTrack* spare = SpecTrack_New(nullptr, CStr(), kSpecMediaNone, 0.0, 0.0, 0.0);
        if (!spare) throw std::bad_alloc();
        // No list owns this item, so a failing read has to release it here before the exception
        // goes on.
        try {
            spare->SerializeBody(archive, packer, progress);
        } catch (...) {
            spare->Release();
            throw;
        }
        spare->Release();
    }
    // The starts and ranges came straight from the archive, so the order, the ends and the index
    // are rebuilt at the next lookup.
    m_itemsChanged = m_effectsChanged = 1;
    Notify(kSpecEvtLaneBodyLoaded);
}

// ---- restoring from a document image -------------------------------------------------------------

int CSpecLane::Assign(const CSpecObject* other, const CSpecAddrMap* map)
{
    // Returns 0 for null, for another kind or for a copy too small, in each case before anything
    // in this lane has changed. Assigning a lane to itself counts as done.
    if (!other || other->GetKind() != kSpecKindLane) return 0;
    if (other == this) return 1;
    // A copy in an image must hold a whole lane.
    if (map && SpecImage_Room(other) < int64_t(sizeof(CSpecLane))) return 0;
    CSpecObject::Assign(other, map);
    const auto* copy = static_cast<const CSpecLane*>(other);
    // Direct copies instead of setters: volume and bound arrive as a matching pair, and the single
    // assigned event at the end stands for all the settings.
    m_volume = copy->m_volume;
    m_volumeBound = copy->m_volumeBound;
    m_pan = copy->m_pan;
    m_mute = copy->m_mute;
    m_solo = copy->m_solo;
    m_outsideSelection = copy->m_outsideSelection;
    m_soloSilenced = copy->m_soloSilenced;
    m_beatSync = copy->m_beatSync;
    m_collage = copy->m_collage;
    m_alwaysOnTop = copy->m_alwaysOnTop;
    m_rate = copy->m_rate;
    m_laneType = copy->m_laneType;
    m_rangeStart = copy->m_rangeStart;
    // The order and the index are this lane's own caches: a stale one stays stale.
    m_itemsChanged |= copy->m_itemsChanged;
    m_effectsChanged |= copy->m_effectsChanged;
    m_laneNumber = copy->m_laneNumber;
    SpecImage_TakeString(m_rememberedPath, copy->m_rememberedPath, map);
    m_rememberedType = copy->m_rememberedType;
    m_rememberedIn = copy->m_rememberedIn;
    m_rememberedOut = copy->m_rememberedOut;

    CSpecEnvelope* const mine[] = {m_panEnvelope, m_volumeEnvelope, m_videoEnvelope};
    // With a map these pointers still name the blocks of the live document, so each must be
    // translated before use. Where no fitting copy is found, this lane's envelope keeps its state.
    const CSpecEnvelope* const theirs[] = {copy->m_panEnvelope, copy->m_volumeEnvelope, copy->m_videoEnvelope};
    for (int i = 0; i < 3; ++i) {
        const CSpecEnvelope* envelope = SpecImage_Object(theirs[i], kSpecKindEnvelope, map);
        if (envelope && envelope != mine[i]) mine[i]->Assign(envelope, map);
    }
    ReconcileItems(copy, map);
    ReconcileEffects(copy, map);
    Notify(kSpecEvtLaneAssigned);
    return 1;
}

// Items are matched by unique id so that unchanged objects keep their identity: each of
// the other's items, in order, is found at or after a cursor and moved there, or made
// there; whatever is left behind the cursor at the end has no counterpart.
void CSpecLane::ReconcileItems(const CSpecLane* other, const CSpecAddrMap* map)
{
    // Everything before the cursor is settled and in the other's order. With A B C here and C A D
    // there: C is moved before A, A is met at the cursor, D is made before B, and B is dropped at
    // the end, leaving C A D.
    ItemList::List& list = m_items.GetList();
    ItemList::Node* cursor = list.GetHead();
    CSpecImageList<ItemNode> theirs(const_cast<CSpecLane*>(other)->m_items.GetList(), map);
    while (const ItemNode* record = theirs.Next()) {
        const CSpecTrack* copy = SpecImage_Object<CSpecTrack>(record->value, kSpecKindItem, map);
        // A record without a usable copy is passed over, so an item here with its id finds no
        // match and is dropped below.
        if (!copy) continue;
        // The search never looks before the cursor, so a second record with the same id cannot
        // claim an item already matched and gets a new one.
        ItemList::Node* found = cursor;
        while (found && found->Data()->value->GetUniqueId() != copy->GetUniqueId()) found = found->next;
        CSpecTrack* item;
        if (found) {
            // The cursor must step off its own node, or the clean-up loop would drop the item just
            // matched. A node found further on is moved in front and the cursor stays.
            if (found == cursor) cursor = cursor->next;
            else list.MoveBefore(found, cursor);
            item = found->Data()->value;
            // Equal change counts mean equal content, so the object is kept without an Assign. Its
            // place in the list is already right.
            if (item->GetChangeCount() == copy->GetChangeCount()) continue;
        } else {
            item = MakeItem(kSpecMediaNone, CStr(), 0.0, 0.0, 0.0);
            // A null cursor links at the tail. LinkItem releases the item itself when it fails, so
            // throwing here leaks nothing.
            if (!item || !LinkItem(item, cursor)) throw std::bad_alloc();
        }
        item->Assign(copy, map);
        // Set after the Assign so that the copy's count is what remains. The next restore can then
        // find the item by its id and skip it if nothing has changed.
        item->CopyChangeCount(copy);
        item->CopyUniqueId(copy);
        m_itemsChanged = 1;
    }
    while (cursor) {
        // Read before the drop, which takes the node out of the list.
        ItemList::Node* next = cursor->next;
        DropItem(cursor->Data());
        cursor = next;
    }
}

// Works as ReconcileItems does. With effects 5 and 7 here and 7 and 9 there: 7 is moved before 5
// and, if its change count is equal, left as it is; 9 is made before 5 and filled; 5 stays at the
// cursor and is dropped.
void CSpecLane::ReconcileEffects(const CSpecLane* other, const CSpecAddrMap* map)
{
    EffectList::List& list = m_effects.GetList();
    EffectList::Node* cursor = list.GetHead();
    CSpecImageList<EffectNode> theirs(const_cast<CSpecLane*>(other)->m_effects.GetList(), map);
    while (const EffectNode* record = theirs.Next()) {
        const CSpecEffect* copy = SpecImage_Object<CSpecEffect>(record->value, kSpecKindEffect, map);
        if (!copy) continue;
        EffectList::Node* found = cursor;
        while (found && found->Data()->value->GetUniqueId() != copy->GetUniqueId()) found = found->next;
        CSpecEffect* effect;
        if (found) {
            if (found == cursor) cursor = cursor->next;
            else list.MoveBefore(found, cursor);
            effect = found->Data()->value;
            if (effect->GetChangeCount() == copy->GetChangeCount()) continue;
        } else {
            effect = SpecEffect_New(this);
            if (!effect || !LinkEffect(effect, cursor)) throw std::bad_alloc();
        }
        effect->Assign(copy, map);
        effect->CopyChangeCount(copy);
        effect->CopyUniqueId(copy);
        // Reached only for an effect that was made or reassigned; an unchanged one leaves the flag
        // as it was.
        m_effectsChanged = 1;
    }
    while (cursor) {
        EffectList::Node* next = cursor->next;
        DropEffect(cursor->Data());
        cursor = next;
    }
}

}  // namespace velmor
