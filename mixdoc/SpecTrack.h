// CSpecTrack: one item of a lane: a span of the timeline that plays a part of a media
// file (audio, video or a still picture) or shows a text. It holds where it sits, which
// part of the media it plays and how media time maps to timeline time (its segments),
// its levels and picture placement, its pitch envelope, fades and effect slots, the text
// content of a text item, and its bindings to the media's analysis.
#pragma once

#include <cstdint>

#include "foundation/GrowArray.h"
#include "foundation/Str.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecObject.h"

namespace velmor {

class CArchiveChunk;
class CBeatGrid;
class CMediaFile;
class CMediaPacker;
class CParseEntry;
class CSpecEnvelope;
class CSpecText;
class CSpecTrackFx;
struct MergeProgress;

// Time mapping modes.
enum : int32_t {
    kSpecMapPlain = 0,       // every segment at rate 1 (single-clip documents)
    kSpecMapBeatLocked = 1,  // one media beat in half a second of timeline
    kSpecMapTempo = 2,       // segment rate over the lane's tempo factor
};

// The shortest media range an item may play: one sample at 44100 Hz. A shorter one is
// damage in a loaded item.
inline constexpr double kSpecMinMediaRange = 1.0 / 44100.0;

// One piece of the time mapping, in its stored form (40 bytes).
struct CSpecSegment {
    double localStart;  // seconds from the item start, forward order
    double length;      // timeline seconds
    double mediaIn;
    double mediaOut;
    float rate;         // media seconds per timeline second before the mode's adjustment
    int32_t unused;
};
static_assert(sizeof(CSpecSegment) == 40);

// Where and how the picture of a picture item is shown.
struct SpecPicturePlacement {
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float zoom = 1.0f;
    float zoomCentreX = 0.5f;
    float zoomCentreY = 0.5f;
    int32_t mirror = 0;       // left to right
    int32_t upsideDown = 0;
    float angle = 0.0f;       // degrees
};

class CSpecTrack : public CSpecObject, public CSpecListener {
public:
    // Kind 2. A media item made with a negative media out takes it from the media's
    // duration (and again once parsing is complete); a text item gets the path "Text".
    // Binds the media and makes one segment from firstSegmentTime to media out. Throws
    // std::bad_alloc when its envelope or slots cannot be made.
    CSpecTrack(CSpecObject* parent, const CStr& path, int32_t mediaType, double mediaIn, double mediaOut,
               double firstSegmentTime);
    ~CSpecTrack() override;

    // Unbound, no text, every field at its default.
    void Reset();

    // ---- media binding ----
    // Binds the media: the text content of a text item, else the parse entry, the beat
    // grid of an audio item and the media record. 1 when bound (at once when it is);
    // 0 for an empty path or media without an entry.
    int AttachMedia();
    void DetachMedia();
    // Ready once the parse job of the media type is complete: the media range is taken
    // and clamped; sends 64.
    void CheckMediaReady();
    // The engine's tick: readiness, new orientation, a still's new duration, a new tempo.
    void RefreshMediaFacts();
    // The text content's entry for a text item.
    CParseEntry* GetParseEntry() const;
    // Bound to its media (or, for a text, to its text), as a load that announces the
    // item leaves it.
    bool IsBound() const { return IsText() ? m_text && !m_path.IsEmpty() : m_entry != nullptr; }
    // With a reference added.
    CMediaFile* GetMediaFile() const;
    CSpecTrackFx* GetFx() const;
    CSpecTrackFx* GetFxPtr() const { return m_fx; }
    CSpecText* GetText() const { return m_text; }
    CSpecEnvelope* GetPitchEnvelope() const { return m_pitch; }
    CBeatGrid* GetBeatGrid() const { return m_grid; }
    CStr GetParseStatusText() const;

    // ---- fields ----
    const CStr& GetPath() const { return m_path; }
    // After the last "/" and before it.
    CStr GetFileName() const;
    CStr GetFolder() const;
    // Points a media item at a file that moved; detach its media first, attach after.
    void SetPath(const CStr& path) { m_path = path; }
    int32_t GetMediaType() const { return m_mediaType; }
    bool IsAudio() const { return m_mediaType == kSpecMediaAudio; }
    bool IsVideo() const { return m_mediaType == kSpecMediaVideo; }
    bool IsStill() const { return m_mediaType == kSpecMediaStill; }
    bool IsText() const { return m_mediaType == kSpecMediaText; }
    bool IsPicture() const { return IsVideo() || IsStill() || IsText(); }
    bool IsBeatLocked() const { return m_mode == kSpecMapBeatLocked; }
    double GetMediaIn() const { return m_mediaIn; }
    double GetMediaOut() const { return m_mediaOut; }
    double GetMinLength() const { return m_minLength; }
    float GetRate() const { return m_rate; }
    int32_t GetTimeMapMode() const { return m_mode; }
    int32_t GetSpare() const { return m_spare; }
    bool IsReversed() const { return m_reversed != 0; }
    int32_t GetAudioFlag() const { return m_audioFlag; }
    double GetStart() const { return m_start; }
    double GetLength() const { return m_length; }
    double GetEnd() const { return m_start + m_length; }
    float GetTempoFactor() const { return m_tempoFactor; }
    float GetRangeLow() const { return m_volume; }
    float GetRangeHigh() const { return m_volumeBound; }
    float GetPan() const { return m_pan; }
    bool IsMuted() const { return m_muted != 0; }
    int32_t GetCollageMember() const { return m_collage; }
    int32_t GetOnTop() const { return m_onTop; }
    int32_t IsLoaded() const { return m_loaded; }
    const SpecPicturePlacement& GetPictureProperties() const { return m_picture; }
    int32_t StartsOnBeat() const { return m_startsOnBeat; }
    int32_t EndsOnBeat() const { return m_endsOnBeat; }
    int32_t IsBeatAligned() const { return m_beatAligned; }
    bool IsMediaReady() const { return m_mediaReady != 0; }
    int32_t IsLengthFromMedia() const { return m_lengthFromMedia; }
    float GetBpmSeen() const { return m_bpmSeen; }
    int32_t GetOrientation() const { return m_orientation; }
    int32_t IsMultiFrame() const { return m_multiFrame; }
    double GetPictureDurationSeen() const { return m_pictureDuration; }

    // ---- setters: nothing for an unchanged value, else the change counted and the
    // code sent ----
    void SetStart(double start);                 // 56; 0..28800, the pitch envelope follows
    void SetReversed(bool reversed);             // 54
    void SetAudioFlag(int32_t flag);             // 55
    void SetRangeHigh(float bound);              // 57; the volume is lowered to it
    void SetRangeLow(float volume);              // 57; 0..bound
    void SetMuted(bool muted);                   // 58
    void SetPan(float pan);                      // 59; -100..100
    void SetPictureProperties(const SpecPicturePlacement& placement);  // 61
    void ResetPictureProperties();
    void SetCollageMember(int32_t member);       // 62
    void SetOnTop(int32_t onTop);                // 63

    // ---- time mapping ----
    const CSpecSegment* GetSegments() const { return m_segments.GetData(); }
    // 0 without segments, 1 for a reversed item, else the count.
    int32_t GetSegmentCount() const;
    int32_t GetSegmentTableSize() const { return m_segments.GetCount(); }
    // The media time at a timeline time; 0 outside the item.
    double GetMediaTime(double time);
    // The 1-based segment holding a local time, 0 for none.
    int32_t FindSegment(double localTime) const;
    int32_t FindSegmentAt(double time) const;
    double SegmentToMediaTime(int32_t n, double offset) const;
    double GetSegmentStart(int32_t n) const;
    void GetSegmentRange(int32_t n, double& start, double& length) const;
    double GetMediaTimeInSegment(int32_t n, double time) const;
    // Whether the media jumps back after segment n; the next such segment after n.
    bool IsLoopPoint(int32_t n) const;
    int32_t NextLoopPoint(int32_t n) const;
    // The timeline time at which the item's start (0) or end (1) edge meets its media
    // in or out point.
    double GetMediaRange(int32_t endFlag) const;
    // The timeline time of a media time; -1 outside the item's media.
    double GetTimelineTime(double mediaTime) const;
    // The grid's tempo, 120 without a grid.
    float GetBpm() const;
    double GetEffectiveBpm() const { return m_rate * GetBpm(); }

    void AddSegment(double mediaOut, float rate, double mediaIn);
    void RecomputeStarts();
    // Resizes the item to length from its end (atEnd: the start stays) or its start (the
    // end stays), growing and shrinking its segments; beat-locked items snap to the grid.
    void RebuildSegments(bool snap, bool atEnd, double mediaTime, double length);
    // Keeps the part between two local times. 0 when either lies in no segment.
    int Trim(bool updateMediaBounds, double from, double to);
    void SetTimeMapMode(int32_t mode);
    void SetRate(float rate, bool force);        // 60
    void SetTempoFactor(float factor);
    // The table anew for the media's analysed tempo.
    void RemapToBpm();
    // Which ends lie on beats; ends close before a beat move onto it.
    void UpdateBeatOffsets();
    // Starts the item at the lane grid point nearest to start that keeps its first beat
    // on the grid; plainly at start when the lane has no beat sync.
    void SnapToLaneGrid(CSpecLane* lane, double start);

    // ---- copies ----
    // Everything of another item but its identity, bound anew; sends 53.
    void CopyFrom(const CSpecTrack* other);

    // ---- document object ----
    // SerializeBody without packer or progress.
    void Serialize(CBinArchive& archive) override;
    // The base chunk, then the item's chunk; with a packer the media file of a media item
    // travels in place of its path. Loads every older layout; a segment count beyond the
    // bytes present throws CExcptFile 7. The progress (or null) is the caller's: a cancel
    // in its dialog while the packer copied the media throws CExcptFile 10.
    void SerializeBody(CBinArchive& archive, CMediaPacker* packer, MergeProgress* progress);
    // Takes another item, which may be a copy in a document image; sends 51.
    int Assign(const CSpecObject* other, const CSpecAddrMap* map) override;
    void OnSpecEvent(const CSpecEvent* event) override { OnEvent(event); }

private:
    // The effective rate of a segment rate in the item's mode.
    double EffectiveRate(float rate) const;
    double SegmentLength(const CSpecSegment& segment) const;
    const CSpecSegment* SegmentAt(int32_t n) const;
    // Reports a lookup outside the item once until a lookup lands inside again.
    void ReportOutOfRange();
    void ReplaceSegments(const CSpecSegment* segments, int32_t count);
    // Puts pieces grown at the front (nearest first) before the table in one move.
    void PrependSegments(const CGrowArray<CSpecSegment>& front);
    // Snaps a time to the nearer point of the grid of the document's zoom.
    double SnapToGrid(double time) const;
    void GrowPlain(bool atBack, double missing);
    void GrowBeatLockedBack(double missing);
    void GrowBeatLockedFront(double missing);
    void Shrink(bool atBack, double excess);
    // The beats before and after a media time: before <= time < after, or with
    // strictlyBefore before < time <= after.
    void BeatsAround(double time, bool strictlyBefore, double& before, double& after) const;
    void LoadBody(CBinArchive& archive, const CArchiveChunk& chunk, CMediaPacker* packer, MergeProgress* progress);
    // No segments, length 0.
    void ClearSegments();

    CStr m_path;
    double m_mediaIn = 0.0;
    double m_mediaOut = 0.0;
    int32_t m_mediaType;
    CMediaFile* m_mediaFile = nullptr;  // counted
    int32_t m_factsStamp = 0;
    double m_minLength = 0.05;
    float m_rate = 1.0f;
    int32_t m_mode = kSpecMapPlain;
    int32_t m_spare = 0;
    int32_t m_reversed = 0;
    int32_t m_audioFlag = 1;
    double m_start = 0.0;
    float m_tempoFactor = 1.0f;
    float m_volume = 100.0f;
    float m_volumeBound = 200.0f;
    float m_pan = 0.0f;
    int32_t m_muted = 0;
    int32_t m_collage = 1;
    int32_t m_onTop = 1;
    double m_length = 0.0;
    int32_t m_loaded = 0;
    CGrowArray<CSpecSegment> m_segments;
    CSpecEnvelope* m_pitch = nullptr;   // owned
    CSpecTrackFx* m_fx = nullptr;       // owned
    SpecPicturePlacement m_picture;
    CSpecText* m_text = nullptr;        // owned; text items
    CParseEntry* m_entry = nullptr;     // counted; media items
    CBeatGrid* m_grid = nullptr;        // the audio job's, alive while the entry is held
    int32_t m_startsOnBeat = 0;
    int32_t m_endsOnBeat = 0;
    int32_t m_beatAligned = 0;
    int32_t m_mediaReady = 0;
    int32_t m_lengthFromMedia = 0;
    float m_bpmSeen = -1.0f;
    int32_t m_orientation = -1;
    int32_t m_multiFrame = 0;
    double m_pictureDuration = 0.0;
    int32_t m_outOfRange = 0;           // a lookup outside the item was reported
    int32_t m_sigFailLogged = 0;        // its unreadable file was logged; cleared by a binding
};

// The item factory: the new item in its parent's pool (the heap without one), with one
// reference; null when memory runs out.
CSpecTrack* SpecTrack_New(CSpecObject* parent, const CStr& path, int32_t mediaType, double mediaIn, double mediaOut,
                          double firstSegmentTime);

}  // namespace velmor
