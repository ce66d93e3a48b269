#include "analysis/MediaFile.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "media/MediaSource.h"

namespace velmor {
namespace {

// "Media Info Cache": every record by signature, holding one reference each.
struct MediaMap {
    CCritSection lock;
    std::unordered_map<MediaSig, CMediaFile*, MediaSigHash> records;
};

MediaMap& Map()
{
    static MediaMap map;
    return map;
}

constexpr float kTempoUnset = -1.0f;

}  // namespace

CMediaFile* CMediaFile::Lookup(const CStr& path)
{
    // Read before the map's lock is taken, so that lookups of other files do not wait.
    return Lookup(MediaSig_ForBinding(path));
}

CMediaFile* CMediaFile::Lookup(const MediaSig& sig)
{
    if (!sig.IsValid()) return nullptr;
    MediaMap& map = Map();
    CCritLock lock(map.lock);
    auto found = map.records.find(sig);
    if (found == map.records.end()) found = map.records.emplace(sig, new CMediaFile(sig)).first;
    found->second->AddRef();
    return found->second;
}

void MediaInfoCache_Kill()
{
    MediaMap& map = Map();
    CCritLock lock(map.lock);
    for (auto& entry : map.records) entry.second->Release();
    map.records.clear();
}

CMediaFile::CMediaFile(const MediaSig& sig) : m_sig(sig) {}

CMediaFile::~CMediaFile() = default;

void CMediaFile::FillFromReader(const CMediaSource& reader)
{
    CCritLock lock(m_lock);
    m_audio.Copy(reader.GetAudioFormat());
    m_video.Copy(reader.GetVideoFormat());
    m_tags.Assign(reader.GetTags());
    m_values.detectedBpm = m_tags.GetBpm(true);
    Changed();
}

// ---- facts ---------------------------------------------------------------------------

bool CMediaFile::HasAudio()
{
    CCritLock lock(m_lock);
    return m_audio.IsValid();
}

bool CMediaFile::IsAudioOnly()
{
    CCritLock lock(m_lock);
    return m_audio.IsValid() && !HasPicture();
}

bool CMediaFile::IsVideoWithoutAudio()
{
    CCritLock lock(m_lock);
    return !m_audio.IsValid() && HasPicture() && !m_video.IsStill();
}

bool CMediaFile::IsVideoWithAudio()
{
    CCritLock lock(m_lock);
    return m_audio.IsValid() && HasPicture();
}

bool CMediaFile::IsImage()
{
    CCritLock lock(m_lock);
    return HasPicture() && m_video.IsStill();
}

bool CMediaFile::IsVideo()
{
    CCritLock lock(m_lock);
    return HasPicture() && !m_video.IsStill();
}

double CMediaFile::DurationLocked() const { return std::max(m_audio.GetDuration(), m_video.GetDuration()); }

double CMediaFile::GetDuration()
{
    CCritLock lock(m_lock);
    return DurationLocked();
}

double CMediaFile::GetEffectiveDuration()
{
    CCritLock lock(m_lock);
    return m_values.storedDuration > 0.0 ? m_values.storedDuration : DurationLocked();
}

int32_t CMediaFile::GetOrientation()
{
    CCritLock lock(m_lock);
    return m_values.orientation < 0 ? 0 : m_values.orientation;
}

int32_t CMediaFile::GetFrameCount()
{
    CCritLock lock(m_lock);
    return HasPicture() && m_video.IsStill() ? m_video.GetPictureCount() : 0;
}

double CMediaFile::GetDetectedBpm()
{
    CCritLock lock(m_lock);
    return m_values.detectedBpm == kTempoUnset ? 120.0 : m_values.detectedBpm;
}

double CMediaFile::GetBpm()
{
    CCritLock lock(m_lock);
    if (m_values.userBpm != kTempoUnset) return m_values.userBpm;
    return m_values.detectedBpm == kTempoUnset ? 120.0 : m_values.detectedBpm;
}

int32_t CMediaFile::GetBpmMode()
{
    CCritLock lock(m_lock);
    return m_values.bpmMode == -1 ? 3 : m_values.bpmMode;
}

int32_t CMediaFile::GetChangeCount()
{
    CCritLock lock(m_lock);
    return m_changeCount;
}

// ---- values ----------------------------------------------------------------------------

void CMediaFile::SetOrientation(int32_t orientation)
{
    CCritLock lock(m_lock);
    if (orientation == m_values.orientation) return;
    m_values.orientation = orientation;
    Changed();
}

void CMediaFile::SetBpmMode(int32_t mode)
{
    CCritLock lock(m_lock);
    if (mode == m_values.bpmMode) return;
    m_values.bpmMode = mode;
    Changed();
}

void CMediaFile::SetUserBpm(float bpm)
{
    CCritLock lock(m_lock);
    if (std::fabs(bpm - m_values.userBpm) < 0.001f) return;
    m_values.userBpm = bpm;
    Changed();
}

void CMediaFile::SetDetectedBpm(float bpm, double duration)
{
    CCritLock lock(m_lock);
    if (std::fabs(duration - m_values.storedDuration) < 1e-4 && std::fabs(bpm - m_values.detectedBpm) < 0.001f) return;
    m_values.detectedBpm = bpm;
    m_values.storedDuration = duration;
    Changed();
}

void CMediaFile::SetStoredDuration(double seconds)
{
    CCritLock lock(m_lock);
    if (std::fabs(seconds - m_values.storedDuration) < 1e-4) return;
    m_values.storedDuration = seconds;
    Changed();
}

void CMediaFile::MarkChanged()
{
    CCritLock lock(m_lock);
    Changed();
}

}  // namespace velmor
