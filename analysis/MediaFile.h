// CMediaFile: the record shared by every user of one media file, found by the file's
// signature: the facts of its streams and the values that analysis and the user attach
// to the media (tempo, stored duration, orientation, preview quality), kept across runs
// in the per-media store with a thumbnail. Reference counted, with a lock of its own;
// its change count tells holders that facts or values changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/MediaSig.h"
#include "foundation/CritSection.h"
#include "foundation/RefObject.h"
#include "foundation/Str.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "media/VideoFormat.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

class CBinArchive;
class CMediaReader;
class CMediaSource;
class CVideoBuffer;
class PlatEvent;

// The values kept per media, each with its unset value. Stored as a 40-byte block in the
// per-media store and in mix documents.
struct MediaValues {
    int32_t bpmMode = -1;          // the tempo choice of the media properties
    float detectedBpm = -1.0f;
    float userBpm = -1.0f;
    double storedDuration = -1.0;  // measured by parsing, or set for a picture
    int32_t orientation = -1;      // quarter turns
    int32_t quality = -1;          // decoding quality of previews, 0..100
};
inline constexpr size_t kMediaValuesBytes = 40;
// The block as files store it; a block read back has values that cannot be used (not
// finite, an orientation outside 0..3, a negative duration or quality) made unset and
// a quality above 100 made 100.
void MediaValues_ToBytes(const MediaValues& values, uint8_t* out);
MediaValues MediaValues_FromBytes(const uint8_t* in);

// Where the search for a video's thumbnail frame looks: from start, one frame at each
// step, until a frame passes end.
struct ThumbnailPlan {
    double start = 0.0;
    double step = 0.0;
    double end = 0.0;
};

class CMediaFile : public CRefObject {
public:
    // The shared record of the file at path, with a reference for the caller; null when
    // the file has no signature (missing, unreadable or empty). A new record takes its
    // facts from the store, else from the file.
    static CMediaFile* Lookup(const CStr& path);
    // The same for a signature read already; path is the file a new record reads when the
    // store has no record of it.
    static CMediaFile* Lookup(const MediaSig& sig, const CStr& path);
    // Drops the record of the file at path from the map without storing its changes.
    static void Forget(const CStr& path);

    // Every value unset; then the store's record, else the facts of the file at path.
    CMediaFile(const MediaSig& sig, const CStr& path);
    ~CMediaFile() override;

    // ---- facts -------------------------------------------------------------------------
    // Reads the facts of the file at path by its type: audio and video through the media
    // reader, stills through the still-image source. An unknown type changes nothing and
    // gives false; any other type marks the record changed and to be stored, whether
    // the file could be read or not.
    bool FillFromMedia(const CStr& path);
    // Takes the stream descriptions and tags of an opened media file; the detected tempo
    // is the tags' tempo, or an alternative of theirs when it lies outside 30..300.
    void FillFromReader(const CMediaSource& reader);
    // Takes a still picture's description and tags; it lasts the default picture length.
    void FillFromImage(const CVideoFormat& video, const CMediaTags& tags);

    // ---- the store ---------------------------------------------------------------------
    // Record type 0 of the store into this record; false (record unchanged) when there is
    // none or it is damaged.
    bool LoadRecord();
    // This record as record type 0; false when the store did not take it.
    bool SaveRecord();
    // Facts and values from a stored record's bytes; false (record unchanged) when they
    // are damaged.
    bool LoadRecordBytes(const uint8_t* data, size_t size);
    // The record's facts and values in one chunk, stored or loaded whole. Loading throws
    // the archive's errors and leaves the record unchanged.
    void SerializeRecord(CBinArchive& archive);
    // The values a mix document carries. Storing writes them; loading takes only the
    // values unset here. False when the archive failed.
    bool SerializeSettings(CBinArchive& archive);

    // ---- facts, each read under the record's lock --------------------------------------
    bool HasAudio();
    bool IsAudioOnly();
    bool IsVideoWithoutAudio();
    bool IsVideoWithAudio();
    bool IsImage();   // a picture that is a still
    bool IsVideo();   // a picture that is not a still
    // The longer of the audio and video durations.
    double GetDuration();
    // The stored duration when above 0, else GetDuration.
    double GetEffectiveDuration();
    // 0..3; 0 when unset.
    int32_t GetOrientation();
    // Frames of a still file; 0 for other media.
    int32_t GetFrameCount();
    // The picture's stored size; (0, 0) without a picture.
    CPointV GetFrameSize();
    // The size the picture is shown at (stretched to its aspect, even sides); with
    // oriented, turned by a quarter turn for orientations 1 and 3. (0, 0) without one.
    CPointV GetDisplaySize(bool oriented);
    // Display width / height with orientation; 0 without a picture.
    float GetDisplayAspect();
    // The user's tempo when set, else the detected one (120 when unknown).
    double GetBpm();
    double GetDetectedBpm();
    bool HasDetectedBpm();
    bool HasUserBpm();
    // 3 when unset.
    int32_t GetBpmMode();
    // 0 (fastest) .. 100 (best); 100 when unset.
    int32_t GetPreviewVolume();
    CAudioFormat GetAudioFormat();
    CVideoFormat GetVideoFormat();
    CMediaTags GetTags();
    MediaValues GetValues();
    const MediaSig& GetSignature() const { return m_sig; }
    uint64_t GetFileSize() const { return m_sig.size; }
    uint64_t GetFileTime() const { return m_sig.time; }
    // Rises with every change of the facts or values.
    int32_t GetChangeCount();
    bool IsDetached();
    bool IsDirty();
    bool AreFactsKnown();

    // ---- texts of the media properties and the browser; empty until the facts are known
    CStr GetSizeText();       // kilobytes with thousands separators
    CStr GetFrameSizeText();  // "w x h"
    CStr GetDateText();       // last write, local time
    CStr GetDurationText();   // "mm:ss:mmm" of the effective duration
    CStr GetBpmText();        // the detected tempo, empty when unset

    // ---- values; each counts a change only when the value differs ----------------------
    void SetOrientation(int32_t orientation);
    void SetPreviewVolume(int32_t quality);
    void SetBpmMode(int32_t mode);
    void SetUserBpm(float bpm);                             // differs by 0.001 or more
    void SetDetectedBpm(float bpm, double duration);        // tempo by 0.001, duration by 0.0001 s
    void SetStoredDuration(double seconds);                 // differs by 0.0001 s or more
    // One more change, under the lock.
    void MarkChanged();
    // One more change, setting the flags asked for.
    void Touch(bool factsKnown, bool dirty);

    // ---- thumbnail ---------------------------------------------------------------------
    // An RGB32 picture of the media within 300 × 300, turned by its orientation, with a
    // reference for the caller: the stored one, else one made from the file at path and
    // stored. Null for audio, for a file that gives no picture and when cancel is set
    // during the search (cancel may be null).
    CVideoBuffer* GetThumbnail(const CStr& path, const PlatEvent* cancel);
    // Where the frame search of a video of that duration looks.
    static ThumbnailPlan GetThumbnailPlan(double duration);
    // The first frame read at or after a sample time whose mean brightness lies in
    // 20..70 percent, else the sampled frame nearest that range; the first frame read
    // when searchable is false. Null when cancelled or when no frame is read.
    static CVideoBuffer* SelectThumbnailFrame(CMediaReader& reader, double duration, bool searchable,
                                              const PlatEvent* cancel);

    CCritSection& GetLock() { return m_lock; }

private:
    friend void MediaInfoCache_Flush(bool keepChanges);

    bool HasPicture() const { return m_video.IsValid(); }
    double DurationLocked() const;
    CPointV DisplaySizeLocked(bool oriented) const;
    // The facts of an opened file, without marking them.
    void CopyFacts(const CMediaSource& reader);
    // Facts came in: known, to be stored, one more change.
    void FactsChanged();
    // A value changed: to be stored, one more change; known too unless said otherwise.
    void ValueChanged(bool factsKnown = true);
    void BuildPropertyTexts();
    void Detach(bool keepChanges);
    // A new thumbnail made from the file; null when the file gives none.
    CVideoBuffer* MakeThumbnail(const CStr& path, const PlatEvent* cancel);

    MediaSig m_sig;
    CCritSection m_lock;
    int32_t m_dirty = 0;
    MediaValues m_values;
    CAudioFormat m_audio;
    CVideoFormat m_video;
    CMediaTags m_tags;
    int32_t m_factsKnown = 0;
    CStr m_sizeText;
    CStr m_frameSizeText;
    CStr m_dateText;
    CStr m_durationText;
    CStr m_bpmText;
    int32_t m_changeCount = 0;
    int32_t m_detached = 0;
    // One thumbnail is made at a time; the record's lock stays free meanwhile, so that
    // the audio path never waits for a decode.
    CCritSection m_thumbLock;
};

// Module "Media Info Cache". Init connects the records to the media readers that ask a
// file's display size and orientation; kill disconnects them and lets go of every
// record, keeping their changes.
bool MediaInfoCache_Init();
void MediaInfoCache_Kill();
// Every record leaves the map (the map's references released); with keepChanges the
// changed ones are stored when their last holder lets go, else their changes are lost.
void MediaInfoCache_Flush(bool keepChanges);
// MediaInfoCache_Flush without keeping changes: used when the cache is cleared.
void MediaInfoCache_Discard();
size_t MediaInfoCache_GetCount();

// The global stamp: moves (downwards) at every change of any record, so that views
// polling it notice that some media information changed.
void MediaInfoCache_BumpStamp();
int32_t MediaInfoCache_GetStamp();
void MediaInfoCache_ResetStamp();

}  // namespace velmor
