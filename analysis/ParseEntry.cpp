#include "analysis/ParseEntry.h"

#include <unordered_map>
#include <vector>

#include "analysis/AudioParseJob.h"
#include "analysis/ImageParseJob.h"
#include "analysis/MediaFile.h"
#include "analysis/ParsingMgr.h"
#include "analysis/TextParseJob.h"
#include "analysis/VideoParseJob.h"
#include "foundation/Crc.h"
#include "foundation/FileStream.h"
#include "foundation/SysTimer.h"

namespace velmor {
namespace {

constexpr double kKeepSeconds = 1.0;
constexpr double kKeepCompleteSeconds = 5.0;

template <class T>
T* Added(T* job)
{
    if (job) job->AddRef();
    return job;
}

void TickTask(double now, void*) { ParseRegistry_Tick(now); }

}  // namespace

// Entries are listed without a reference of the registry's: the last release parks an
// entry (count 0) and only GetOrCreate, under the registry's lock, hands it out again,
// so the purge, under the same lock, never deletes an entry somebody holds.
struct ParseRegistry {
    CCritSection lock;
    std::unordered_map<MediaSig, CParseEntry*, MediaSigHash> entries;
    std::unordered_map<CParseEntry*, double> parked;  // entry -> expiry
    CStr mediaFolder;
    CStr textFolder;

    static ParseRegistry& Get()
    {
        static ParseRegistry registry;
        return registry;
    }

    // Takes the entry out of the map when the slot is its own.
    void Unlist(CParseEntry* entry)
    {
        auto found = entries.find(entry->m_key);
        if (found != entries.end() && found->second == entry) entries.erase(found);
        entry->m_registered = false;
    }

    // An entry nobody holds and nobody is releasing.
    static bool IsIdle(const CParseEntry* entry)
    {
        return entry->GetRefCount() == 0 && entry->m_parking.load(std::memory_order_acquire) == 0;
    }

    // The release hook's part: false when the entry is to be deleted at once.
    bool Park(CParseEntry* entry)
    {
        CCritLock guard(lock);
        entry->m_parking.fetch_sub(1, std::memory_order_acq_rel);
        if (entry->GetRefCount() > 0) return true;  // taken again meanwhile
        if (!entry->m_registered) return false;
        if (entry->m_text && entry->m_text->GetDescription().doNotKeep) {
            Unlist(entry);
            return false;
        }
        parked[entry] = SysTimer_GetSeconds() + (entry->IsComplete() ? kKeepCompleteSeconds : kKeepSeconds);
        return true;
    }

    void Drop(CParseEntry* entry)
    {
        Unlist(entry);
        delete entry;
    }

    // Empties the registry; an entry still held goes with its last release.
    void DetachAllLocked()
    {
        std::vector<CParseEntry*> left;
        for (auto& [key, entry] : entries) left.push_back(entry);
        entries.clear();
        parked.clear();
        for (CParseEntry* entry : left) {
            entry->m_registered = false;
            if (IsIdle(entry)) delete entry;
        }
    }

    void PurgeLocked(bool force, double now)
    {
        std::vector<CParseEntry*> expired;
        for (auto it = parked.begin(); it != parked.end();) {
            if ((force || it->second <= now) && IsIdle(it->first)) {
                expired.push_back(it->first);
                it = parked.erase(it);
            } else {
                ++it;
            }
        }
        // Deleting an entry removes its jobs from the manager, under this lock.
        for (CParseEntry* entry : expired) Drop(entry);
    }
};

MediaSig TextParseKey(const CTextDescription& text)
{
    MediaSig key;
    key.crc1 = uint32_t(text.textId >> 32);
    key.crc2 = uint32_t(text.textId);
    key.crc3 = text.textValue;
    const int32_t size[2] = {text.frameWidth, text.frameHeight};
    uint64_t crc = Crc64_Update(size, sizeof size, ~uint64_t(0));
    crc = Crc64_Update(text.area, sizeof text.area, crc);
    crc = Crc64_Update(&text.mode, sizeof text.mode, crc);
    key.size = crc & ~(uint64_t(1) << 63);
    key.time = 0;
    return key;
}

CCritSection& ParseRegistry_GetLock() { return ParseRegistry::Get().lock; }

void ParseRegistry_PurgeExpired(bool force, double now)
{
    ParseRegistry& registry = ParseRegistry::Get();
    CCritLock lock(registry.lock);
    registry.PurgeLocked(force, now);
}

void ParseRegistry_PurgeAll() { ParseRegistry_PurgeExpired(true, 0.0); }

void ParseRegistry_Tick(double now)
{
    ParseRegistry_PurgeExpired(false, now);
    // The disk check may show a message: no lock of ours is held meanwhile.
    if (CParsingMgr* mgr = CParsingMgr::Get()) {
        mgr->CheckDiskSpace(now);
        mgr->Release();
    }
}

void ParseRegistry_ForgetMedia(const CStr& path)
{
    const MediaSig key = MediaSig_ForBinding(path);
    if (!key.IsValid()) return;
    ParseRegistry& registry = ParseRegistry::Get();
    CCritLock lock(registry.lock);
    auto found = registry.entries.find(key);
    if (found == registry.entries.end()) return;
    CParseEntry* entry = found->second;
    auto parked = registry.parked.find(entry);
    if (parked == registry.parked.end() || !ParseRegistry::IsIdle(entry)) return;
    registry.parked.erase(parked);
    registry.Drop(entry);
}

size_t ParseRegistry_GetCount()
{
    ParseRegistry& registry = ParseRegistry::Get();
    CCritLock lock(registry.lock);
    return registry.entries.size();
}

size_t ParseRegistry_GetParkedCount()
{
    ParseRegistry& registry = ParseRegistry::Get();
    CCritLock lock(registry.lock);
    return registry.parked.size();
}

CStr ParseRegistry_GetMediaCacheFolder()
{
    ParseRegistry& registry = ParseRegistry::Get();
    CCritLock lock(registry.lock);
    return registry.mediaFolder;
}

CStr ParseRegistry_GetTextCacheFolder()
{
    ParseRegistry& registry = ParseRegistry::Get();
    CCritLock lock(registry.lock);
    return registry.textFolder;
}

bool Reader_Init(const CStr& mediaCacheFolder, const CStr& textCacheFolder)
{
    ParseRegistry& registry = ParseRegistry::Get();
    CParsingMgr* previous;
    {
        CCritLock lock(registry.lock);
        registry.mediaFolder = mediaCacheFolder;
        registry.textFolder = textCacheFolder;
        previous = CParsingMgr::Install(new CParsingMgr(mediaCacheFolder));
    }
    if (previous) previous->Release();
    return PeriodicMaint_Register(nullptr, TickTask);
}

namespace {
std::atomic<void (*)()> g_closeHook{nullptr};
}  // namespace

void Reader_SetCloseHook(void (*hook)()) { g_closeHook.store(hook); }

void Reader_Kill()
{
    // The dialog lets go of the manager and its jobs before they are released.
    if (void (*hook)() = g_closeHook.load()) hook();
    // Never while holding the registry's lock, which the task takes.
    PeriodicMaint_Unregister(TickTask);
    ParseRegistry& registry = ParseRegistry::Get();
    CParsingMgr* mgr;
    {
        CCritLock lock(registry.lock);
        registry.PurgeLocked(true, 0.0);
        mgr = CParsingMgr::Install(nullptr);
    }
    // Its workers stop here; they hold no lock of the registry's.
    if (mgr) mgr->Release();
    CCritLock lock(registry.lock);
    registry.DetachAllLocked();
    registry.mediaFolder.Empty();
    registry.textFolder.Empty();
}

CParseEntry* CParseEntry::GetOrCreate(const CStr& path, bool start, const CTextDescription* text, bool* unreadable)
{
    // The file is read before the registry's lock is taken: items of a loading mix bind
    // one after the other, and the parse workers take the same lock.
    bool failed = false;
    const MediaSig key = text ? TextParseKey(*text) : MediaSig_ForBinding(path, &failed);
    if (unreadable) *unreadable = failed;
    if (!key.IsValid()) return nullptr;

    ParseRegistry& registry = ParseRegistry::Get();
    CCritLock lock(registry.lock);
    auto found = registry.entries.find(key);
    if (found != registry.entries.end() && !(text && text->doNotKeep)) {
        CParseEntry* entry = found->second;
        registry.parked.erase(entry);
        entry->AddRef();
        if (!entry->m_text && entry->HasOpenFailed()) {
            entry->m_started = start ? 1 : 0;
            entry->CreateJobs(path);
        }
        if (!entry->IsStarted() && start) entry->StartJobs();
        return entry;
    }

    auto* entry = new CParseEntry(key, path, start, text);
    if (found != registry.entries.end()) {
        // A preview takes the slot; the entry it replaces lives on with its holders.
        CParseEntry* old = found->second;
        old->m_registered = false;
        found->second = entry;
        if (registry.parked.erase(old) && ParseRegistry::IsIdle(old)) delete old;
    } else {
        registry.entries.emplace(key, entry);
    }
    return entry;
}

CParseEntry::CParseEntry(const MediaSig& key, const CStr& path, bool start, const CTextDescription* text)
    : m_key(key)
{
    if (text) {
        m_text = new CTextParseJob(*text);
        if (start) StartJobs();
        return;
    }
    m_started = start ? 1 : 0;
    CreateJobs(path);
}

CParseEntry::~CParseEntry()
{
    if (CParsingMgr* mgr = CParsingMgr::Get()) {
        for (CParseJob* job : {static_cast<CParseJob*>(m_audio), static_cast<CParseJob*>(m_video),
                               static_cast<CParseJob*>(m_image), static_cast<CParseJob*>(m_text)})
            if (job) mgr->RemoveJob(job);
        mgr->Release();
    }
    RefPtr_Release(m_audio);
    RefPtr_Release(m_video);
    RefPtr_Release(m_image);
    RefPtr_Release(m_text);
}

int CParseEntry::OnFinalRelease()
{
    m_parking.fetch_add(1, std::memory_order_acq_rel);
    return ParseRegistry::Get().Park(this) ? 0 : 1;
}

bool CParseEntry::CreateJobs(const CStr& path)
{
    // Read-only, and while the entry lives no writer of this program may open it;
    // another program's edit shows as a changed signature.
    auto file = std::make_unique<CFileStream>();
    const bool opened = file->Open(path, kOpenReadOnly | kOpenDenyWrite, false);
    m_openFailed = opened ? 0 : 1;
    if (!opened) return false;
    m_file = std::move(file);

    CMediaFile* media = CMediaFile::Lookup(m_key, path);
    if (media) {
        if (media->HasAudio()) m_audio = new CAudioParseJob(path, ParseRegistry_GetMediaCacheFolder());
        const CStr folder = ParseRegistry_GetMediaCacheFolder();
        if (media->IsVideo()) {
            m_video = new CVideoParseJob(path, folder);
        } else if (media->IsImage()) {
            // An animated picture plays through the video job.
            if (media->GetFrameCount() < 2) m_image = new CImageParseJob(path);
            else m_video = new CVideoParseJob(path, folder);
        }
        media->Release();
    }
    if (IsStarted()) return StartJobs();
    return media != nullptr;
}

bool CParseEntry::StartJobs()
{
    m_started = 1;
    CParsingMgr* mgr = CParsingMgr::Get();
    if (!mgr) return true;
    if (m_audio) mgr->QueueJob(m_audio);
    if (m_video) mgr->QueueJob(m_video);
    if (m_image) mgr->QueueJob(m_image);
    // A text complete from its cache (or never kept) renders its pages on demand.
    if (m_text && !m_text->IsComplete()) mgr->QueueJob(m_text);
    mgr->Release();
    return true;
}

CAudioParseJob* CParseEntry::GetAudioJob() const { return Added(m_audio); }
CVideoParseJob* CParseEntry::GetVideoJob() const { return Added(m_video); }
CImageParseJob* CParseEntry::GetImageJob() const { return Added(m_image); }
CTextParseJob* CParseEntry::GetTextJob() const { return Added(m_text); }

CParseJob* CParseEntry::JobOfKind(int32_t kind) const
{
    switch (kind) {
    case kParseAudio: return m_audio;
    case kParseVideo: return m_video;
    case kParseImage: return m_image ? static_cast<CParseJob*>(m_image) : m_video;
    case kParseText: return m_text;
    default: return nullptr;
    }
}

bool CParseEntry::HasJob(int32_t kind) const { return JobOfKind(kind) != nullptr; }

bool CParseEntry::IsJobComplete(int32_t kind) const
{
    const CParseJob* job = JobOfKind(kind);
    return job && job->IsComplete();
}

bool CParseEntry::IsJobQueued(int32_t kind) const
{
    if (!IsStarted()) return false;
    switch (kind) {
    case kParseAudio: return m_audio != nullptr;
    case kParseVideo: return m_video != nullptr;
    case kParseImage: return m_image != nullptr || m_video != nullptr;
    default: return false;
    }
}

bool CParseEntry::IsComplete() const
{
    for (const CParseJob* job : {static_cast<const CParseJob*>(m_audio), static_cast<const CParseJob*>(m_video),
                                 static_cast<const CParseJob*>(m_image), static_cast<const CParseJob*>(m_text)})
        if (job && IsStarted() && !job->IsComplete()) return false;
    return true;
}

bool CParseEntry::HasFailedJob() const
{
    for (const CParseJob* job : {static_cast<const CParseJob*>(m_audio), static_cast<const CParseJob*>(m_video),
                                 static_cast<const CParseJob*>(m_image), static_cast<const CParseJob*>(m_text)})
        if (job && IsStarted() && job->IsFailed()) return true;
    return false;
}

float CParseEntry::GetJobProgress(int32_t kind) const
{
    const CParseJob* job = JobOfKind(kind);
    return job ? job->GetProgress() : 0.0f;
}

CStr CParseEntry::GetStatusText(int32_t kind) const
{
    CParseJob* job = JobOfKind(kind);
    return job ? job->GetStatusText() : CStr();
}

CVideoBuffer* CParseEntry::GetFrame(double time, double duration) const
{
    if (m_text) return m_text->GetFrame(nullptr, nullptr, time, duration);
    if (m_video) return m_video->GetFrame(MapVideoTime(time), nullptr, nullptr);
    if (m_image) return m_image->GetFrame(nullptr, nullptr);
    return nullptr;
}

double CParseEntry::MapVideoTime(double time) const
{
    return m_video && m_audio ? m_audio->MapTime(time) : time;
}

}  // namespace velmor
