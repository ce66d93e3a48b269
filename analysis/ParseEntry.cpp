#include "analysis/ParseEntry.h"

#include <unordered_map>

#include "analysis/AudioParseJob.h"
#include "analysis/MediaFile.h"
#include "analysis/TextParseJob.h"
#include "foundation/Crc.h"
#include "foundation/CritSection.h"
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

}  // namespace

// The registry holds one reference on every entry it lists. Only GetOrCreate hands out
// new references, under the registry lock, so an entry whose count is 1 cannot be
// revived while the purge, under the same lock, lets it go.
struct ParseRegistry {
    CCritSection lock;
    std::unordered_map<MediaSig, CParseEntry*, MediaSigHash> entries;

    static ParseRegistry& Get()
    {
        static ParseRegistry registry;
        return registry;
    }

    void PurgeLocked(bool force, double now)
    {
        for (auto it = entries.begin(); it != entries.end();) {
            CParseEntry* entry = it->second;
            bool drop = false;
            if (entry->GetRefCount() > 1) {
                entry->m_parkedAt = -1.0;
            } else if (force || (entry->m_text && entry->m_text->GetDescription().doNotKeep)) {
                drop = true;
            } else if (entry->m_parkedAt < 0.0) {
                entry->m_parkedAt = now;
            } else {
                drop = now >= entry->m_parkedAt + (entry->IsComplete() ? kKeepCompleteSeconds : kKeepSeconds);
            }
            if (drop) {
                it = entries.erase(it);
                entry->Release();
            } else {
                ++it;
            }
        }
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

CParseEntry* CParseEntry::GetOrCreate(const CStr& path, const CTextDescription* text, bool* unreadable)
{
    // The file is read before the registry's lock is taken: items of a loading mix bind
    // one after the other, and the parse workers take the same lock.
    bool failed = false;
    const MediaSig key = text ? TextParseKey(*text) : MediaSig_ForBinding(path, &failed);
    if (unreadable) *unreadable = failed;

    ParseRegistry& registry = ParseRegistry::Get();
    CCritLock lock(registry.lock);
    registry.PurgeLocked(false, SysTimer_GetSeconds());
    if (!key.IsValid()) return nullptr;
    auto found = registry.entries.find(key);
    if (found != registry.entries.end() && !(text && text->doNotKeep)) {
        found->second->AddRef();
        return found->second;
    }

    auto* entry = new CParseEntry(key);
    if (text) entry->m_text = new CTextParseJob(*text);
    else entry->CreateJobs(path);
    if (found != registry.entries.end()) {
        // A preview never takes over a kept text's entry; the old one lives on with its holders.
        found->second->Release();
        found->second = entry;
    } else {
        registry.entries.emplace(key, entry);
    }
    entry->AddRef();
    return entry;
}

CParseEntry::CParseEntry(const MediaSig& key) : m_key(key) {}

CParseEntry::~CParseEntry()
{
    RefPtr_Release(m_audio);
    RefPtr_Release(m_video);
    RefPtr_Release(m_image);
    RefPtr_Release(m_text);
}

void CParseEntry::CreateJobs(const CStr& path)
{
    CMediaFile* media = CMediaFile::Lookup(m_key, path);
    if (!media) return;
    if (media->HasAudio()) m_audio = new CAudioParseJob(path);
    if (media->IsVideo()) {
        m_video = new CParseJob(path, kParseVideo);
    } else if (media->IsImage()) {
        // An animated picture plays through the video job.
        if (media->GetFrameCount() < 2) m_image = new CParseJob(path, kParseImage);
        else m_video = new CParseJob(path, kParseVideo);
    }
    media->Release();
}

CAudioParseJob* CParseEntry::GetAudioJob() const { return Added(m_audio); }
CParseJob* CParseEntry::GetVideoJob() const { return Added(m_video); }
CParseJob* CParseEntry::GetImageJob() const { return Added(m_image); }
CTextParseJob* CParseEntry::GetTextJob() const { return Added(m_text); }

CParseJob* CParseEntry::JobOfKind(int32_t kind) const
{
    switch (kind) {
    case kParseAudio: return m_audio;
    case kParseVideo: return m_video;
    case kParseImage: return m_image ? m_image : m_video;
    case kParseText: return m_text;
    default: return nullptr;
    }
}

bool CParseEntry::IsJobComplete(int32_t kind) const
{
    const CParseJob* job = JobOfKind(kind);
    return job && job->IsComplete();
}

bool CParseEntry::IsComplete() const
{
    for (const CParseJob* job : {static_cast<CParseJob*>(m_audio), m_video, m_image, static_cast<CParseJob*>(m_text)})
        if (job && !job->IsComplete()) return false;
    return true;
}

CStr CParseEntry::GetStatusText(int32_t kind) const
{
    CParseJob* job = JobOfKind(kind);
    return job ? job->GetStatusText() : CStr();
}

}  // namespace velmor
