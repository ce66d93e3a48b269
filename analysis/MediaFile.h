// CMediaFile: the record shared by every user of one media file, found by the file's
// signature: the facts of its streams and the values that analysis and the user attach
// to the media (tempo, stored duration, orientation). Reference counted, with a lock of
// its own; its change count tells holders that facts or values changed.
#pragma once

#include <cstdint>

#include "analysis/MediaSig.h"
#include "foundation/CritSection.h"
#include "foundation/RefObject.h"
#include "foundation/Str.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "media/VideoFormat.h"

namespace velmor {

class CMediaSource;

// The values kept per media, each with its unset value.
struct MediaValues {
    int32_t bpmMode = -1;          // the tempo choice of the media properties
    float detectedBpm = -1.0f;
    float userBpm = -1.0f;
    double storedDuration = -1.0;  // measured by parsing, or set for a picture
    int32_t orientation = -1;      // quarter turns
};

class CMediaFile : public CRefObject {
public:
    // The shared record of the file at path, with a reference for the caller; null when
    // the file has no signature (missing, unreadable or empty). The signature is read as
    // MediaSig_ForBinding reads it.
    static CMediaFile* Lookup(const CStr& path);
    // The shared record of that signature, made when there is none; null for no signature.
    static CMediaFile* Lookup(const MediaSig& sig);

    explicit CMediaFile(const MediaSig& sig);
    ~CMediaFile() override;

    // Takes the stream descriptions and tags of an opened media file; the detected tempo
    // is the tags' tempo, or their first alternative when it lies outside 30..300.
    void FillFromReader(const CMediaSource& reader);

    // ---- facts, each read under the record's lock ----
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
    // The user's tempo when set, else the detected one (120 when unknown).
    double GetBpm();
    double GetDetectedBpm();
    // 3 when unset.
    int32_t GetBpmMode();
    const MediaSig& GetSignature() const { return m_sig; }
    uint64_t GetFileSize() const { return m_sig.size; }
    uint64_t GetFileTime() const { return m_sig.time; }
    // Rises with every change of the facts or values.
    int32_t GetChangeCount();

    // ---- values; each counts a change only when the value differs ----
    void SetOrientation(int32_t orientation);
    void SetBpmMode(int32_t mode);
    void SetUserBpm(float bpm);                             // differs by 0.001 or more
    void SetDetectedBpm(float bpm, double duration);        // tempo by 0.001, duration by 0.0001 s
    void SetStoredDuration(double seconds);                 // differs by 0.0001 s or more
    // One more change, under the lock.
    void MarkChanged();

    CCritSection& GetLock() { return m_lock; }

private:
    void Changed() { ++m_changeCount; }
    bool HasPicture() const { return m_video.IsValid(); }
    double DurationLocked() const;

    MediaSig m_sig;
    CCritSection m_lock;
    MediaValues m_values;
    CAudioFormat m_audio;
    CVideoFormat m_video;
    CMediaTags m_tags;
    int32_t m_changeCount = 0;
};

// Module kill "Media Info Cache": drops the map's reference to every record.
void MediaInfoCache_Kill();

}  // namespace velmor
