// CSpecLane: one track of a mix, a row of the timeline. It owns its media items and lane
// effects, three envelopes (pan, volume, video level) and the settings of its header,
// keeps the items in start order with a time index for the engine's lookups, and offers
// the edits of items and lane effects.
#pragma once

#include <cstdint>

#include "foundation/GrowArray.h"
#include "foundation/IndexedList.h"
#include "foundation/Str.h"
#include "mixdoc/SpecObject.h"

namespace velmor {

class CArchiveChunk;
class CMediaPacker;
class CSpecEffect;
class CSpecEnvelope;
class CSpecLaneIndex;
class CSpecTrack;
struct MergeProgress;

// Lane types; 1 and 2 are picture lanes. The type is also the lock mode of edits.
enum : int32_t {
    kSpecLaneAudio = 0,
    kSpecLaneVideo = 1,
    kSpecLanePicture2 = 2,
};

// Media types of items.
enum : int32_t {
    kSpecMediaNone = -1,  // an empty item that a loader fills
    kSpecMediaAudio = 0,
    kSpecMediaVideo = 1,
    kSpecMediaStill = 2,
    kSpecMediaText = 3,
};

// SelectItemsBeyond and HasItemsBeyond: the span before the time (4), after it (no 4),
// or everything (4 and 8).
inline constexpr int32_t kSpecBeyondBefore = 4;
inline constexpr int32_t kSpecBeyondAfter = 8;

inline constexpr int32_t kSpecLaneDefaultHeight = 65;
inline constexpr int32_t kSpecLaneMinHeight = 22;

class CSpecLane : public CSpecObject, public CSpecListener {
public:
    using ItemList = CIndexedList<CSpecTrack*>;
    using ItemNode = ItemList::Record;
    using EffectList = CIndexedList<CSpecEffect*>;
    using EffectNode = EffectList::Record;

    // Kind 5 with its three envelopes and no items. inMix: the lane belongs to a mix
    // document rather than a single-clip document. Throws std::bad_alloc when the
    // envelopes or the index cannot be made.
    CSpecLane(CSpecObject* parent, int32_t laneType, int32_t inMix);
    ~CSpecLane() override;

    // Back to a new lane of the same type: no items, no effects, default settings.
    void Reset();

    // ---- header settings; setters do nothing for an unchanged value ----
    int32_t GetInMix() const { return m_inMix; }
    int32_t GetLaneType() const { return m_laneType; }
    bool IsPictureLane() const { return m_laneType == kSpecLaneVideo || m_laneType == kSpecLanePicture2; }
    float GetVolume() const { return m_volume; }
    float GetVolumeBound() const { return m_volumeBound; }
    float GetPan() const { return m_pan; }
    int32_t GetMute() const { return m_mute; }
    int32_t GetSolo() const { return m_solo; }
    int32_t GetOutsideSelection() const { return m_outsideSelection; }
    int32_t GetSoloSilenced() const { return m_soloSilenced; }
    int32_t GetStretchMode() const { return m_beatSync; }
    int32_t GetCollage() const { return m_collage; }
    int32_t GetAlwaysOnTop() const { return m_alwaysOnTop; }
    float GetRate() const { return m_rate; }
    double GetRangeStart() const { return m_rangeStart; }
    int32_t GetLaneNumber() const { return m_laneNumber; }
    int32_t GetHeight() const { return m_height; }
    // Mute, silenced by solo and outside selection all clear.
    bool IsPlaying() const { return !m_mute && !m_soloSilenced && !m_outsideSelection; }

    void SetSolo(int32_t solo);                    // 32
    void SetOutsideSelection(int32_t outside);     // 33
    void SetSoloSilenced(int32_t silenced);        // 33
    // Re-aligns every item to the lane's beat grid and gives it the lane's time mapping.
    void SetStretchMode(int32_t beatSync);         // 34
    void SetCollage(int32_t collage);              // 35
    void SetAlwaysOnTop(int32_t onTop);            // 36
    void SetVolume(float volume);                  // 37; 0..bound, changes of 0.01 or less ignored
    // Lowers the volume with it when needed, in the same step.
    void SetVolumeBound(float bound);              // 38
    void SetMute(int32_t mute);                    // 39
    void SetPan(float pan);                        // 40; -100..100
    // At least 1; the root numbers its lanes, which is no edit.
    void SetLaneNumber(int32_t number);            // 42, no change counted
    void SetHeight(int32_t height);                // no event, no change counted
    // 0.1..10, passed to every item as its tempo factor; no event.
    void SetRate(float rate);
    // The start of the mix range the root gave the lane; the envelopes are the root's.
    void SetRangeStart(double start) { m_rangeStart = start; }

    CSpecEnvelope* GetPanEnvelope() const { return m_panEnvelope; }
    CSpecEnvelope* GetVolumeEnvelope() const { return m_volumeEnvelope; }
    CSpecEnvelope* GetVideoEnvelope() const { return m_videoEnvelope; }

    // The media of the last item removed from the lane, or of the first item added.
    const CStr& GetRememberedPath() const { return m_rememberedPath; }
    int32_t GetRememberedType() const { return m_rememberedType; }
    double GetRememberedIn() const { return m_rememberedIn; }
    double GetRememberedOut() const { return m_rememberedOut; }

    // ---- items and effects in list (insertion) order ----
    ItemList& GetItems() { return m_items; }
    EffectList& GetEffects() { return m_effects; }
    int32_t GetItemCount() const { return m_items.GetCount(); }
    int32_t GetEffectCount() const { return m_effects.GetCount(); }
    bool IsEmpty() const { return m_items.IsEmpty() && m_effects.IsEmpty(); }
    void SetItemsChanged() { m_itemsChanged = 1; }
    void SetEffectsChanged() { m_effectsChanged = 1; }
    int32_t GetItemsChanged() const { return m_itemsChanged; }
    int32_t GetEffectsChanged() const { return m_effectsChanged; }

    // ---- start order, ends and lookups. The order, the cached ends and the time index
    // are rebuilt inside these after a change, so readers on the engine's threads hold
    // the document lock of the lane's type. ----
    void UpdateEndTime();
    void UpdateEffectsEndTime();
    // The items end, or the range start without items.
    double GetEndTime();
    double GetEffectsEndTime();
    double GetContentEnd();
    // The first start, or 28800 when there is nothing.
    double GetStartTime();
    double GetEffectsStartTime();
    double GetContentStart();
    // Null outside 0..count - 1.
    CSpecTrack* GetItemAt(int32_t position);
    CSpecEffect* GetEffectAt(int32_t position);
    // -1 for an item of another lane.
    int32_t GetItemPosition(const CSpecTrack* item);
    const CSpecLaneIndex& GetTimeIndex();
    // The item on top at the time, or null.
    CSpecTrack* FindItemAt(double time);
    // The item at the time, else the nearer of the neighbouring ones (ties to the next).
    CSpecTrack* FindNearestItem(double time);
    // The item at the time, or one starting there, else the next one; the first audible
    // item of a play range.
    CSpecTrack* FindItemFrom(double time);
    // The items visible in the range, in time order, with the items they crossfade over
    // while those overlap the range. The array's storage is kept.
    void GetItemsInRange(CGrowArray<CSpecTrack*>& out, double start, double end);
    // The lane effects that overlap the range, highest priority first, then latest start.
    void GetEffectsInRange(CGrowArray<CSpecEffect*>& out, double start, double end);

    // ---- item edits ----
    // A new item as the last node: with a media type and a path it gets the lane's rate
    // factor, the start and the lane's time mapping. Sends 53. Null when the item cannot
    // be made (its media refused it, or memory ran out).
    CSpecTrack* AddItem(int32_t mediaType, const CStr& path, double start, double mediaIn, double mediaOut,
                        double firstSegmentTime);
    // The item as AddItem makes it, linked before a node (at the head for null), with
    // nothing set after the construction and no event.
    CSpecTrack* InsertItemBefore(ItemNode* before, int32_t mediaType, const CStr& path, double mediaIn,
                                 double mediaOut, double firstSegmentTime);
    // A copy of an item of another lane at its start; null when its media does not fit
    // the lane (an audio lane takes audio, a picture lane video, stills and text).
    CSpecTrack* CopyItem(const CSpecTrack* item, bool keepId);
    // A new 0.05 s item of the same media as item at start, with its rate, direction,
    // volume, pan and audio flag; null when item has no media path.
    CSpecTrack* CopyItemAt(CSpecTrack* item, double firstSegmentTime, double start);
    // With clearEnvelopes, the enabled lane envelopes lose their points over the gap
    // the item leaves. Sends 52. 1; 0 for an item of another lane.
    int RemoveItem(CSpecTrack* item, bool clearEnvelopes);
    void RemoveAllItems();
    void RemoveUnselected();
    // Splits the item at a timeline time inside it; a part shorter than 0.05 s goes.
    // 0 when the time lies outside the item.
    int SplitItemAt(double time, CSpecTrack* item);
    // Selects what overlaps the span of the flags, slot effects included (locked
    // objects stay unselected).
    void SelectItemsBeyond(int32_t flags, double time);
    bool HasItemsBeyond(int32_t flags, double time);

    // ---- lane effects ----
    // Null when memory runs out.
    CSpecEffect* AddEffect();
    // The same, before a node (at the head for null).
    CSpecEffect* InsertEffectBefore(EffectNode* before);
    // Sends 68. 1; 0 for an effect of another lane.
    int RemoveEffect(CSpecEffect* effect);
    void RemoveAllEffects();
    // Appends copies of the other lane's effects (moved to start no earlier than the
    // range start) and items, with the envelopes over each item when asked. 0 for a
    // lane of another type.
    int CopyEffectsFrom(MergeProgress* progress, CSpecLane* other, bool envelopesToo, bool keepIds);

    // ---- whole-lane operations ----
    void ShiftBy(double delta);
    // Keeps what lies in [start, end]; items shorter than 0.05 s and effects shorter
    // than 0.01 s after the crop go.
    void CropToRange(bool updateMediaBounds, double start, double end);
    // The engine's tick: binds unbound items and takes over what parsing learnt.
    void RefreshItems();
    // Tells each item which earlier item it fades over; after UpdateEndTime.
    void LinkCrossfades(int32_t fadeDefault);
    // Settings, envelopes, items and effects of another lane; stops early on a cancel.
    void CopyFrom(CSpecLane* other, MergeProgress* progress, bool keepIds);

    // ---- document object ----
    // SerializeBody without packer or progress.
    void Serialize(CBinArchive& archive) override;
    // The base chunk, then the lane's chunk: settings, envelopes, items (with the media
    // packer of a mix archive) and lane effects. Counts beyond the bytes present throw
    // CExcptFile 7; a cancel in the progress dialog throws CExcptFile 10.
    void SerializeBody(CBinArchive& archive, CMediaPacker* packer, MergeProgress* progress);
    // Takes the other lane's settings and reconciles items and effects by unique id,
    // keeping unchanged objects. other may be a copy in a document image.
    int Assign(const CSpecObject* other, const CSpecAddrMap* map) override;
    void OnEvent(const CSpecEvent* event) override;
    void OnSpecEvent(const CSpecEvent* event) override { OnEvent(event); }

private:
    // The time mapping of the lane's items: 1 beat-locked with beat sync, else 2
    // tempo-scaled in a mix, 0 plain in a single-clip document.
    int32_t GetItemTimeMapMode() const;
    // Audio items on an audio lane; video, stills and text on a picture lane.
    bool Takes(int32_t mediaType) const;
    // The item factory; null when the item refuses its media or memory runs out.
    CSpecTrack* MakeItem(int32_t mediaType, const CStr& path, double mediaIn, double mediaOut,
                         double firstSegmentTime);
    // A new effect before a node (at the tail for null), the change counted.
    CSpecEffect* NewEffect(EffectList::Node* before);
    ItemNode* FindNode(const CSpecTrack* item);
    EffectNode* FindNode(const CSpecEffect* effect);
    // Links a made item or effect before a node of the list (at the tail for null); false
    // with the object released when no node can be had.
    bool LinkItem(CSpecTrack* item, ItemList::Node* before);
    bool LinkEffect(CSpecEffect* effect, EffectList::Node* before);
    // Takes the node out of the list, sends the removal code and releases the object
    // after cutting it loose, so that a reference held elsewhere never walks up here.
    void DropItem(ItemNode* node);
    void DropEffect(EffectNode* node);
    void ClearEnvelopesUnder(const CSpecTrack* item);
    void RememberMedia(const CSpecTrack* item);
    void ForgetMedia();
    // The lane's part when an item announces itself.
    void ItemJoined(CSpecTrack* item);
    void ReconcileItems(const CSpecLane* other, const CSpecAddrMap* map);
    void ReconcileEffects(const CSpecLane* other, const CSpecAddrMap* map);
    void LoadBody(CBinArchive& archive, CArchiveChunk& chunk, CMediaPacker* packer, MergeProgress* progress);

    static int CompareItems(CSpecTrack* const* a, CSpecTrack* const* b, void* lane);
    static int CompareEffects(CSpecEffect* const* a, CSpecEffect* const* b, void* lane);

    int32_t m_inMix;
    float m_volume = 100.0f;
    float m_volumeBound = 200.0f;
    float m_pan = 0.0f;
    int32_t m_mute = 0;
    int32_t m_solo = 0;
    int32_t m_outsideSelection = 0;
    int32_t m_soloSilenced = 0;
    int32_t m_beatSync = 0;
    int32_t m_collage = 1;
    int32_t m_alwaysOnTop = 0;
    float m_rate = 1.0f;
    int32_t m_laneType;
    double m_rangeStart = 0.0;
    CSpecEnvelope* m_panEnvelope = nullptr;
    CSpecEnvelope* m_volumeEnvelope = nullptr;
    CSpecEnvelope* m_videoEnvelope = nullptr;
    ItemList m_items;
    EffectList m_effects;
    int32_t m_itemsChanged = 0;
    int32_t m_effectsChanged = 0;
    double m_itemsEnd = 0.0;
    double m_effectsEnd = 0.0;
    CSpecLaneIndex* m_index = nullptr;  // owned, on the heap
    CStr m_rememberedPath;
    int32_t m_rememberedType = kSpecMediaNone;
    double m_rememberedIn = 0.0;
    double m_rememberedOut = 0.0;
    int32_t m_laneNumber = -1;
    int32_t m_height = kSpecLaneDefaultHeight;
};

// The lane factory: the new lane in its parent's pool (the heap without one), with one
// reference; null when memory runs out.
CSpecLane* SpecLane_New(CSpecObject* parent, int32_t laneType, int32_t inMix);

}  // namespace velmor
