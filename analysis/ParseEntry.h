// CParseEntry: the parse state of one media file, or of one text of a mix: its key and
// its jobs (audio, video, image, text). Every item of the same media shares one entry;
// the parse registry finds it by the media's signature or the text's key and keeps an
// unused entry a short while, so that a reloaded mix finds its jobs again.
#pragma once

#include <cstdint>

#include "analysis/MediaSig.h"
#include "foundation/CritSection.h"
#include "foundation/RefObject.h"
#include "foundation/Str.h"

namespace velmor {

class CAudioParseJob;
class CParseJob;
class CTextParseJob;
struct CTextDescription;

class CParseEntry : public CRefObject {
public:
    // The entry of the media file at path, or of the text description when one is given
    // (path empty), with a reference for the caller; made with its jobs when the
    // registry has none. Null when the media has no signature; unreadable then tells a
    // file that could not be read (see MediaSig_ForBinding) from an empty one.
    static CParseEntry* GetOrCreate(const CStr& path, const CTextDescription* text, bool* unreadable = nullptr);

    const MediaSig& GetKey() const { return m_key; }

    // The job with a reference added; null when absent.
    CAudioParseJob* GetAudioJob() const;
    CParseJob* GetVideoJob() const;
    CParseJob* GetImageJob() const;
    CTextParseJob* GetTextJob() const;

    // Kinds: 0 audio, 1 video, 2 still (the image job, else the video job), 3 text.
    bool IsJobComplete(int32_t kind) const;
    // Every job there is is complete (also without jobs).
    bool IsComplete() const;
    // The status text of that kind's job; empty without one.
    CStr GetStatusText(int32_t kind) const;

private:
    friend struct ParseRegistry;

    explicit CParseEntry(const MediaSig& key);
    ~CParseEntry() override;

    // The jobs the media record asks for: audio for an audio stream, video for a moving
    // picture or an animated still, image for a single still.
    void CreateJobs(const CStr& path);  // finds the record by the entry's key
    CParseJob* JobOfKind(int32_t kind) const;

    MediaSig m_key;
    CAudioParseJob* m_audio = nullptr;
    CParseJob* m_video = nullptr;
    CParseJob* m_image = nullptr;
    CTextParseJob* m_text = nullptr;
    double m_parkedAt = -1.0;  // when the registry's reference became the only one
};

// Deletes the entries that nobody but the registry has held for 1 s (5 s when all
// their jobs are complete); with force, every such entry at once.
void ParseRegistry_PurgeExpired(bool force, double now);

// The registry's lock; the parsing manager's global reference is handed out under it.
CCritSection& ParseRegistry_GetLock();

// The key of a text's entry: its text identifier and value, and a CRC-64 of its
// presentation (frame size, area, mode).
MediaSig TextParseKey(const CTextDescription& text);

}  // namespace velmor
