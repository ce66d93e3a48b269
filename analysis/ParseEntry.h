// CParseEntry: the parse state of one media file, or of one text of a mix: its key, the
// media file held open, and its jobs (audio, video, image, text). Every item of the same
// media shares one entry; the parse registry finds it by the media's signature or the
// text's key and keeps an entry nobody holds a short while, so that a reloaded mix finds
// its jobs again. The module "Reader" owns the registry and the parsing manager.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "analysis/MediaSig.h"
#include "foundation/CritSection.h"
#include "foundation/RefObject.h"
#include "foundation/Str.h"

namespace velmor {

class CAudioParseJob;
class CFileStream;
class CImageParseJob;
class CParseJob;
class CTextParseJob;
class CVideoBuffer;
class CVideoParseJob;
struct CTextDescription;

class CParseEntry : public CRefObject {
public:
    // The entry of the media file at path, or of the text description when one is given
    // (path empty), with a reference for the caller; made with its jobs when the
    // registry has none. With start, jobs not queued yet go to the parsing manager.
    // Null when the media has no signature; unreadable then tells a file that could not
    // be read (see MediaSig_ForBinding) from an empty one. A media file that could not be
    // opened gets its jobs at a later call.
    static CParseEntry* GetOrCreate(const CStr& path, bool start, const CTextDescription* text,
                                    bool* unreadable = nullptr);

    const MediaSig& GetKey() const { return m_key; }

    // Hands the jobs that can run to the parsing manager; always true.
    bool StartJobs();
    bool IsStarted() const { return m_started.load(std::memory_order_relaxed) != 0; }
    bool HasOpenFailed() const { return m_openFailed.load(std::memory_order_relaxed) != 0; }

    // The job with a reference added; null when absent.
    CAudioParseJob* GetAudioJob() const;
    CVideoParseJob* GetVideoJob() const;
    CImageParseJob* GetImageJob() const;
    CTextParseJob* GetTextJob() const;

    // Kinds: 0 audio, 1 video, 2 still (the image job, else the video job), 3 text.
    bool HasJob(int32_t kind) const;
    bool IsJobComplete(int32_t kind) const;
    // Whether that kind's job goes to the parsing manager, the entry being started. The
    // audio, video and image jobs do; the text slot holds a placeholder that no worker
    // runs.
    bool IsJobQueued(int32_t kind) const;
    // Every queued job is complete (also without one).
    bool IsComplete() const;
    // Some queued job failed.
    bool HasFailedJob() const;
    // Percent; 0 without a job of the kind.
    float GetJobProgress(int32_t kind) const;
    // The status text of that kind's job; empty without one.
    CStr GetStatusText(int32_t kind) const;

    // The picture of the entry's media at a time (time2: the item's media length), with
    // a reference: the text job's composed page, the video job's frame for the time
    // mapped through the audio job, else the image job's picture; null until such a job
    // is complete.
    CVideoBuffer* GetFrame(double time, double time2) const;
    // A time of the media's video mapped through the audio job's seek index when the
    // entry has both; unchanged otherwise.
    double MapVideoTime(double time) const;

protected:
    // The last release parks the entry in the registry instead of deleting it.
    int OnFinalRelease() override;

private:
    friend struct ParseRegistry;

    CParseEntry(const MediaSig& key, const CStr& path, bool start, const CTextDescription* text);
    ~CParseEntry() override;

    // Opens the media file and creates the jobs its record asks for: audio for an audio
    // stream, video for a moving picture or an animated still, image for a single still.
    // Queued at once when started.
    bool CreateJobs(const CStr& path);
    CParseJob* JobOfKind(int32_t kind) const;

    MediaSig m_key;
    std::atomic<int32_t> m_started{0};
    std::unique_ptr<CFileStream> m_file;  // the media file, held open while the entry lives
    std::atomic<int32_t> m_openFailed{0};
    CAudioParseJob* m_audio = nullptr;
    CVideoParseJob* m_video = nullptr;
    CImageParseJob* m_image = nullptr;
    CTextParseJob* m_text = nullptr;

    // Under the registry lock.
    bool m_registered = true;
    // Releases on their way to the registry's lock: such an entry is never deleted there.
    std::atomic<int32_t> m_parking{0};
};

// ---- module "Reader": the parse registry and the parsing manager --------------------------

// Keeps the cache folders, makes the parsing manager and registers the registry's
// housekeeping once a second; false when the task cannot be registered.
bool Reader_Init(const CStr& mediaCacheFolder, const CStr& textCacheFolder);
// Unregisters the housekeeping, deletes the parked entries, lets go of the parsing
// manager (its workers stop) and of every entry left; entries still held are deleted by
// their last holder. An open parse status dialog is closed first, through the hook it
// sets while it is open.
void Reader_Kill();
// The hook Reader_Kill calls first; null clears it.
void Reader_SetCloseHook(void (*hook)());

// The housekeeping: expired entries go, then the manager's retries and disk check.
void ParseRegistry_Tick(double now);
// Deletes the parked entries whose time is up: 1 s after their release, 5 s when all
// their jobs were complete; with force, every parked entry.
void ParseRegistry_PurgeExpired(bool force, double now);
void ParseRegistry_PurgeAll();
// Deletes the parked entry of the media at path, before its cache files are deleted.
void ParseRegistry_ForgetMedia(const CStr& path);
// Entries in the registry, and those of them parked.
size_t ParseRegistry_GetCount();
size_t ParseRegistry_GetParkedCount();

// The folders given to Reader_Init; empty before it and after Reader_Kill.
CStr ParseRegistry_GetMediaCacheFolder();
CStr ParseRegistry_GetTextCacheFolder();

// The registry's lock; the parsing manager's global reference is handed out under it.
CCritSection& ParseRegistry_GetLock();

// The key of a text's entry: its text identifier and value, and a CRC-64 of its
// presentation (frame size, area, mode).
MediaSig TextParseKey(const CTextDescription& text);

}  // namespace velmor
