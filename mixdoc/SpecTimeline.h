// CSpecTimeline: the root of a mix document. It owns the lanes in display order, the
// document's file store, the time frame (mix range, loop region, selection), the zoom
// shared by every view and the mix-wide settings; it answers what lanes and items ask
// up the tree and offers the whole-document operations, saving, loading and merging.
#pragma once

#include <cstdint>

#include "foundation/GrowArray.h"
#include "foundation/SharedValue.h"
#include "foundation/Str.h"
#include "mixdoc/SpecObject.h"

namespace velmor {

class CArchiveChunk;
class CMediaPacker;
class CSpecFileStore;
class CSpecEffect;
class CSpecLane;
class CSpecTrack;
class CStrArray;
class CUniqueId;
class ClipOffer;
struct ClipParts;
struct MergeProgress;
struct SpecFileList;
struct SpecPlacement;
struct SpecPlacementChain;

// Document types.
enum : int32_t {
    kSpecDocMix = 1,
    kSpecDocClip = 2,  // the single-clip document of the clip-editing window
};

// TimeToPixel rounds up with this, else truncates.
inline constexpr int32_t kSpecPixelRoundUp = 8;

// What a merge does to the merged objects on the way in.
struct SpecMergeOptions {
    int32_t clearEffectSwitch = 0;  // the switch of every merged lane effect is cleared
    int32_t unlockEffects = 0;      // merged lane effects and their envelopes are unlocked
    int32_t crossfadeItems = 0;     // merged items get their crossfade and settled flags
};

class CSpecTimeline : public CSpecObject, public CSpecListener {
public:
    // A root without parent, on the heap; null when memory runs out.
    static CSpecTimeline* New(int32_t docType);
    // With a parent the root takes its pool (how a document window builds its root).
    CSpecTimeline(CSpecObject* parent, int32_t docType);
    ~CSpecTimeline() override;

    // No lanes, an empty file store and every setting at its default; the document type
    // stays. Sends 2.
    void Reset();

    int32_t GetDocType() const { return m_docType; }
    bool IsMix() const { return m_docType == kSpecDocMix; }

    // ---- lanes, in display order ----
    // A new lane at the end, numbered, spanning the mix range at the root's rate; with a
    // source lane of its type, a copy of it (envelopes reset unless copyEnvelopes). A
    // new audio lane of a mix gets beat sync unless linked. Sends 30. Null when the lane
    // cannot be made.
    CSpecLane* AddLane(int32_t laneType, CSpecLane* source, bool copyEnvelopes, bool linked, MergeProgress* progress);
    CSpecLane* AddLane(int32_t laneType);
    // Sends 29 on the lane, then releases it.
    void RemoveLaneAt(int32_t index);
    void RemoveLane(CSpecLane* lane);
    void RemoveAllLanes();
    // Waits until no engine thread is inside a block or frame, then moves the lane.
    void MoveLane(int32_t from, int32_t to);
    int32_t GetLaneIndex(const CSpecLane* lane) const;
    // Null past the end.
    CSpecLane* GetLaneAt(int32_t index) const
    {
        return (index >= 0 && index < m_lanes.GetCount()) ? m_lanes[index] : nullptr;
    }
    int32_t GetLaneCount() const { return m_lanes.GetCount(); }
    // The first lane at or after start with the id, or -1.
    int32_t FindLaneById(int32_t start, int32_t uniqueId) const;
    // Side 0: the first audio lane; 1: the first picture lane.
    CSpecLane* FindFirstLane(int32_t side) const;
    // Orders the lanes by their numbers, then numbers them 1, 2, 3 ...
    void RenumberLanes();
    // Silences every lane without solo while some lane has solo on.
    void UpdateSolo();
    void ClearOutsideSelection();

    // ---- time frame; times in 0..28800 seconds ----
    double GetMixStart() const { return m_mixStart; }
    double GetMixEnd() const { return m_mixEnd; }
    double GetLoopStart() const { return m_loopStart; }
    double GetLoopEnd() const { return m_loopEnd; }
    double GetSelectionStart() const { return m_selStart; }
    double GetSelectionEnd() const { return m_selEnd; }
    // Keeps the mix range in 0..28800 and at least 0.05 s long, and both other ranges
    // inside it; a range of a hair up to 0.05 s is widened to 0.05 s.
    void NormaliseMixRange();
    // Each sends 8 unless both ends stay within 0.0001 s.
    void SetSelectionRange(double start, double end);
    void SetLoopRegion(double start, double end);
    // The lanes' range starts and envelope spans follow.
    void SetMixRangeRaw(double start, double end);
    // Narrows the mix to [start, end] and crops every lane to it; lanes left empty or
    // outside the selection go.
    void CropToRange(double start, double end, bool updateMediaBounds);
    // Moves the mix and every lane; clears loop region and selection.
    void ShiftMixRange(double offset);
    // Clears everything between the two times on every lane inside the selection,
    // leaving the gap.
    void RemoveRangeFromLanes(double from, double to);
    // The selection when at least 0.05 s long, else the loop region when it is, else
    // the mix range (with content: the extent of the lanes' content).
    double GetPlayStart(bool content);
    double GetPlayEnd(bool content);
    bool HasValidRange() const { return HasValidSelection() || HasValidLoop(); }
    bool HasValidSelection() const;
    bool HasValidLoop() const;
    // From the earliest to the latest item or lane effect of all lanes; 0..0 for none.
    void ComputeContentExtent(double& start, double& end) const;
    double GetContentStart();
    double GetContentEnd();
    // Columns from the mix start at the zoom scale.
    int32_t TimeToPixel(int32_t rounding, double time) const;
    double PixelToTime(int32_t column) const;
    int32_t DurationToPixels(double duration) const;
    double PixelsToDuration(int32_t pixels) const;

    // ---- zoom and snapping; zoom changes send 4 and are no edit ----
    float GetZoomScale() const { return m_zoomScale; }
    void ZoomIn();
    void ZoomOut();
    void SetZoomScale(double scale);
    // 30 for the finest scale of the zoom table, 1 for the coarsest.
    int32_t GetZoomLevel() const;
    static double GetMinScale();
    static double GetMaxScale();
    // The snapping grid for the zoom scale, in seconds.
    double GetGridStep() const;
    // A mix snaps to the grid; a single-clip document to the grid between the beats of
    // its audio clip.
    double SnapTime(double time) const;

    // ---- settings; setters do nothing for an unchanged value, else count a change and
    // send the code named ----
    int32_t GetClipLoadFlag() const { return m_clipLoad; }
    int32_t GetEnvelopesFollowItems() const { return m_envFollowItems; }
    int32_t GetItemFadeDefault() const { return m_itemFadeDefault; }
    int32_t GetSwitch22() const { return m_switch22; }
    int32_t GetTargetFrameSize() const { return m_frameSize; }
    int32_t GetClipReversed() const { return m_clipReversed; }
    float GetRateFactor() const { return m_rateFactor; }
    float GetOutputLevel() const { return m_outputLevel; }
    float GetOutputLevelBound() const { return m_outputLevelBound; }
    float GetSecondLevel() const { return m_secondLevel; }
    float GetSecondLevelBound() const { return m_secondLevelBound; }
    float GetMasterPan() const { return m_masterPan; }
    int32_t GetAudioMuted() const { return m_audioMuted; }
    int32_t GetPictureMuted() const { return m_pictureMuted; }
    int32_t GetSnapToGridFlag() const { return m_snapToGrid; }

    void SetClipLoadFlag(int32_t flag);           // 6
    void SetClipReversed(int32_t flag);           // 7
    void SetOutputLevel(float level);             // 9; 0..bound
    void SetOutputLevelBound(float bound);        // 10; >= 0, the level follows down
    void SetSecondLevel(float level);             // 11
    void SetSecondLevelBound(float bound);        // 12
    void SetAudioMuted(int32_t flag);             // 13
    void SetPictureMuted(int32_t flag);           // 14
    void SetMasterPan(float pan);                 // 15; -100..100
    void SetSnapToGrid(int32_t flag);             // 19
    void SetEnvelopesFollowItems(int32_t flag);   // 20
    void SetItemFadeDefault(int32_t flag);        // 21
    void SetSwitch22(int32_t flag);               // 22
    void SetTargetFrameSize(int32_t id);          // 23
    // 0.1..10, given to every lane and its items. Sends 5.
    void SetTempoScale(float rate);

    // ---- selection and editing over all lanes ----
    // Selects that lane alone (unless it is locked).
    void SelectOnly(CSpecLane* lane);
    // Deselects every item, slot effect and lane effect but the object (null: all).
    void DeselectAllExcept(const CSpecObject* object);
    // flags: 1 the lane and those above, 2 the lane and those below (no lane: all);
    // 4 before the time, 8 after it.
    void SelectItemsBeyond(CSpecLane* lane, int32_t flags, double time);
    bool CanSelectItemsBeyond(CSpecLane* lane, int32_t flags, double time);
    // Selected items, slot effects and lane effects.
    int32_t CountSelected();
    // Something selected spans the time with 0.05 s margins (any time when negative).
    bool HasSelectionAt(bool withLaneEffects, double time);
    void GroupSelected(int32_t groupId);
    void SetSelectedLocked(bool locked);
    // Removes what is selected or in the group.
    void DeleteSelectedItems(int32_t groupId);
    void SplitSelectedAt(double time);

    // ---- queries ----
    // No lane holds items or lane effects.
    bool IsEmpty() const;
    bool HasPictureItems() const;
    bool HasAudioItems() const;
    bool HasMediaItems() const { return HasAudioItems() || HasPictureItems(); }
    // Some lane's first item is a still picture.
    bool HasStillLeadItem() const;
    bool HasVideoLane() const { return FindFirstLane(1) != nullptr; }
    bool HasAudioLane() const { return FindFirstLane(0) != nullptr; }
    bool IsPictureOnly() const { return HasVideoLane() && !HasAudioLane(); }
    bool IsAudioOnly() const { return HasAudioLane() && !HasVideoLane(); }
    bool HasAudioAndPictureLanes() const { return HasAudioLane() && HasVideoLane(); }
    bool UsesMediaFile(const CStr& path) const;
    // Appends the media path of every item that is not text.
    void CollectMediaPaths(CStrArray& paths) const;
    CSpecLane* FindSelectedLane() const;
    bool HasSoloLane() const;
    // The unmuted items of the playing picture lanes that overlap the play range; the
    // list (optional) is filled. Whether there is one.
    bool GetPictureItemsInPlayRange(CGrowArray<CSpecTrack*>* items);
    // The earliest item from the play start on the playing audio lanes; beatSync tells
    // whether one of those lanes has beat sync on.
    bool GetFirstAudioItemInPlayRange(int32_t* beatSync, CSpecTrack** item);
    // The clip of a single-clip document.
    void GetClipParts(ClipParts& parts) const;
    // The media path of the clip's item; empty without one.
    CStr GetClipItemPath() const;

    // ---- saving, loading, merging ----
    // SerializeBody without media packer or progress.
    void Serialize(CBinArchive& archive) override;
    // The body of a mix: settings, time frame, file store and lanes, each lane and item
    // given the packer (or null) and the progress (or null). The progress and its dialog
    // are the caller's (see MergeProgress_InitBody); a load sets its counts and bar from
    // the file before the lanes. CExcptFile 3, 4, 6, 7 for an unreadable body, 8 for a
    // short write, 10 when the user cancels.
    void SerializeBody(CBinArchive& archive, CMediaPacker* packer, MergeProgress* progress);
    // Appends the source's lanes so that its content starts at time (plus the beat
    // offset given out). The source, a scratch root, is cropped and shifted on the way.
    // Throws CExcptFile 10 when the user cancels; the lanes added so far are taken out.
    int MergeFrom(CSpecTimeline* source, double* beatOffset, const SpecMergeOptions& options, double time);
    // The shift that puts the source's first beat-synchronised audio on the target's
    // beat grid; 0 unless the target is a mix.
    static double GetMergeBeatOffset(CSpecTimeline* source, CSpecTimeline* target);

    // ---- building from media files ----
    // A new mix of the files, laid out as the list says, after the wait for the files
    // still parsing. 0 when the wait was abandoned (root untouched), the progress was
    // cancelled (root reset) or the list is empty.
    int32_t BuildFromMediaFiles(const SpecFileList& list);
    void PlaceMediaFile(SpecPlacement& placement, const CStr& path, bool singleFile);
    void PlaceItemInChain(SpecPlacement& placement, CSpecTrack* item, SpecPlacementChain& chain);
    // A single-clip document of the media file (a text clip for an empty path or
    // "Text"); 0 when the audio item cannot be made.
    int32_t LoadSingleMedia(const CStr& path, bool noAudio, bool noPicture);
    // Reads a drop or paste; 1 when the document changed.
    int32_t DropFiles(const CUniqueId& receiver, const ClipOffer* data);
    // ---- copies to the clipboard through scratch roots; 0 when nothing was copied ----
    int32_t CopyMixToClipboard(const CUniqueId& source, bool drag);
    int32_t CopySelectionToClipboard(const CUniqueId& source, bool drag);
    int32_t CopyEffectToClipboard(CSpecLane* lane, CSpecEffect* effect, const CUniqueId& source, bool drag);
    int32_t CopyItemToClipboard(CSpecLane* lane, CSpecTrack* item, const CUniqueId& source, bool drag);
    // Every lane keeps only its selected items and lane effects; lanes left with
    // neither go.
    void ReduceToSelection();
    // ---- single-clip conversions ----
    void ConvertClipToMix(CSpecTimeline* target);
    void LoadClipFromItem(CSpecTrack* item);
    void LoadClipFromMix(CSpecTimeline* source);
    void SetDocType(int32_t docType) { m_docType = docType; }

    // ---- document object ----
    // Every setting, the time frame, the file store and copies of the lanes (new ids).
    // Sends 2.
    void CopyFrom(const CSpecTimeline* other);
    // Takes the other root (a copy in a document image under undo), keeping lanes whose
    // id and change counter match.
    int Assign(const CSpecObject* other, const CSpecAddrMap* map) override;
    CSpecFileStore* GetFileStore() const override { return m_fileStore; }
    double GetTimeScale() const override { return m_zoomScale; }
    int32_t GetSnapToGrid() const override { return m_snapToGrid; }
    int32_t GetDocOption2() const override { return m_itemFadeDefault; }
    void OnEvent(const CSpecEvent* event) override;
    void OnSpecEvent(const CSpecEvent* event) override { OnEvent(event); }

private:
    void SetDefaults();
    // Stores a pair of times unless both are within tolerance, and counts the change
    // (no event: callers send theirs). True if stored.
    bool SetRange(CSharedValue<double>& start, CSharedValue<double>& end, double newStart, double newEnd);
    // Everything Assign and CopyFrom take over but the zoom.
    void CopySettings(const CSpecTimeline& other);
    // Range start and envelope spans of the lane follow the mix range.
    void GiveLaneMixRange(CSpecLane* lane, bool keepPositions);
    // A lane that cannot be inserted is released and the failure passed on.
    void InsertLane(int32_t index, CSpecLane* lane);
    void LoadBody(CBinArchive& archive, const CArchiveChunk& chunk, MergeProgress& progress, CMediaPacker* packer);
    // The lanes added from firstNew on are taken out again.
    void DropLanesFrom(int32_t firstNew);

    CSharedValue<int32_t> m_docType;
    CSharedValue<int32_t> m_clipLoad;
    CSharedValue<int32_t> m_envFollowItems;
    CSharedValue<int32_t> m_itemFadeDefault;
    CSharedValue<int32_t> m_switch22;
    CSharedValue<int32_t> m_frameSize;
    CSharedValue<int32_t> m_clipReversed;
    CSharedValue<float> m_rateFactor;
    CSharedValue<float> m_zoomScale;
    CSharedValue<float> m_outputLevel;
    CSharedValue<float> m_outputLevelBound;
    CSharedValue<float> m_secondLevel;
    CSharedValue<float> m_secondLevelBound;
    CSharedValue<float> m_masterPan;
    CSharedValue<int32_t> m_audioMuted;
    CSharedValue<int32_t> m_pictureMuted;
    CSharedValue<int32_t> m_snapToGrid;
    CSharedValue<double> m_mixStart;
    CSharedValue<double> m_mixEnd;
    CSharedValue<double> m_loopStart;
    CSharedValue<double> m_loopEnd;
    CSharedValue<double> m_selStart;
    CSharedValue<double> m_selEnd;
    CGrowArray<CSpecLane*> m_lanes;  // counted; storage from the tree's pool
    double m_contentStart = -1.0;    // -1: stale
    double m_contentEnd = -1.0;
    CSpecFileStore* m_fileStore;     // counted, on the heap
    int32_t m_renumbering = 0;
};

// The zoom table: its scale at an index (clamped to the table), and a scale kept within
// the table's ends (the default for one that is no number).
double SpecZoom_ScaleAt(int32_t index);
double SpecZoom_Clamp(double scale);

}  // namespace velmor
