/*
 * Keeps what a directory view knows about one file or folder: path, lower-case sort keys, media
 * file, thumbnail and a running tempo analysis. SetMediaFile attaches the media, BeginWork tells
 * whether a thumbnail is still needed, SetThumbnail delivers it, and IsStale drops what no longer
 * fits. State that changes is guarded by the item's lock, while slow calls and some releases are
 * kept outside it. The media file and thumbnail getters return an added reference, which the
 * caller must release.
 */
#include "browser/DirViewItem.h"

#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "media/VideoBuffer.h"

namespace velmor {

namespace {

// One word holds three fields: the kind in bits 0 to 2, the unavailable mark in bit 3 and a 16-bit
// generation in bits 5 to 20.
constexpr uint32_t kKindMask = 0x7;
constexpr uint32_t kUnavailable = 1u << 3;
constexpr int kGenerationShift = 5;
constexpr uint32_t kGenerationMask = 0xFFFFu << kGenerationShift;

// Short loops get a tempo for the list; longer files are analysed when used.
constexpr double kAnalysisMaxSeconds = 60.0;

// Looks at the part before the last dot: "12.wav" is numeric, "1.2.wav" is not because of the
// inner dot, and ".wav" is not because nothing is left.
bool IsNumericTitle(const CStr& name)
{
    const int dot = name.ReverseFind(u'.');
    const int length = dot >= 0 ? dot : name.GetLength();
    if (length <= 0) return false;
    for (int i = 0; i < length; ++i) {
        const char16_t c = name.GetAt(i);
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

}  // namespace

// The numeric test reads m_nameKey, so that member must be declared before m_numericTitle: members
// are initialised in order of declaration.
CDirViewItem::CDirViewItem(int32_t kind, const CFilePathPtr& path, const CStr& typeText)
    : m_path(path),
      m_folder(path.IsFolder()),
      m_file(path.IsFile()),
      m_nameKey(path.GetFileName()),
      m_titleKey(path.GetFileTitle()),
      m_numericTitle(IsNumericTitle(m_nameKey)),
      m_typeText(typeText)
{
    m_flags = uint32_t(kind) & kKindMask;
    m_nameKey.MakeLower();
    m_titleKey.MakeLower();
}

CDirViewItem::~CDirViewItem()
{
    RefPtr_Release(m_media);
    RefPtr_Release(m_thumbnail);
    RefPtr_Release(m_analysis);
}

CFilePathPtr CDirViewItem::GetPath()
{
    CCritLock lock(m_lock);
    return m_path;
}

CStr CDirViewItem::GetTypeText()
{
    CCritLock lock(m_lock);
    return m_typeText;
}

// Kinds from -4 to 3 survive being stored: -1 is kept as 7 and comes back as -1.
int32_t CDirViewItem::GetKind()
{
    CCritLock lock(m_lock);
    // Sign-extend the 3-bit field.
    return int32_t(m_flags << 29) >> 29;
}

bool CDirViewItem::IsThumbnailUnavailable()
{
    CCritLock lock(m_lock);
    return (m_flags & kUnavailable) != 0;
}

int32_t CDirViewItem::GetGeneration()
{
    CCritLock lock(m_lock);
    return int32_t((m_flags & kGenerationMask) >> kGenerationShift);
}

CMediaFile* CDirViewItem::GetMediaFile()
{
    CCritLock lock(m_lock);
    if (m_media) m_media->AddRef();
    return m_media;
}

CVideoBuffer* CDirViewItem::GetThumbnail()
{
    CCritLock lock(m_lock);
    if (m_thumbnail) m_thumbnail->AddRef();
    return m_thumbnail;
}

bool CDirViewItem::HasAnalysisEntry()
{
    CCritLock lock(m_lock);
    return m_analysis != nullptr;
}

void* CDirViewItem::GetRow()
{
    CCritLock lock(m_lock);
    return m_row;
}

void CDirViewItem::SetRow(void* row)
{
    CCritLock lock(m_lock);
    m_row = row;
}

int64_t CDirViewItem::GetTimeValue()
{
    CCritLock lock(m_lock);
    return m_timeValue;
}

void CDirViewItem::SetTimeValue(int64_t value)
{
    CCritLock lock(m_lock);
    m_timeValue = value;
}

int CDirViewItem::SetMediaFile(CMediaFile* media)
{
    if (IsFolder()) return 0;
    CFilePathPtr path;
    {
        CCritLock lock(m_lock);
        // Setting the same media again changes nothing and keeps a running analysis.
        if (media == m_media) return 1;
        RefPtr_Release(m_media);
        RefPtr_Release(m_analysis);
        m_media = media;
        if (media) {
            media->AddRef();
            // Remembers the change count at this moment; IsStale compares it later to notice that
            // the media has changed.
            m_mediaStamp = media->GetChangeCount();
        }
        path = m_path;
    }
    if (!media || !media->HasAudio() || media->HasDetectedBpm()) return 1;
    // Only audio without a known tempo and shorter than 60 seconds goes on; a file of exactly 60
    // seconds does not.
    if (!media->IsAudioOnly() || media->GetDuration() >= kAnalysisMaxSeconds) return 1;
    // The entry reads the file's signature: done outside the item's lock, so that the
    // view's painting never waits for the disk. A finished analysis needs no holder.
    CParseEntry* entry = CParseEntry::GetOrCreate(path.GetText(), true, nullptr);
    if (entry && (entry->IsComplete() || entry->HasFailedJob())) RefPtr_Release(entry);
    if (!entry) return 1;
    CCritLock lock(m_lock);
    // The media may have been replaced while the lock was open, so the entry is kept only if it
    // still belongs to the current one. If not, it is released below, after the lock.
    if (m_media == media && !m_analysis) {
        m_analysis = entry;
        entry = nullptr;
    }
    lock.Leave();
    RefPtr_Release(entry);
    return 1;
}

bool CDirViewItem::IsStale(int32_t generation)
{
    CParseEntry* finished = nullptr;
    bool stale = false;
    {
        CCritLock lock(m_lock);
        // A thumbnail from another generation is dropped, but that alone does not make the result
        // true; only changed or detached media does.
        if (uint32_t(generation) != (m_flags & kGenerationMask) >> kGenerationShift) RefPtr_Release(m_thumbnail);
        if (m_analysis && (m_analysis->IsComplete() || m_analysis->HasFailedJob())) {
            finished = m_analysis;
            m_analysis = nullptr;
        }
        if (!m_media) {
            stale = false;
        } else if (m_media->IsDetached()) {
            // Detached media is given up entirely, so SetMediaFile has to be called again. A mere
            // change, below, keeps the media and clears the thumbnail and its unavailable mark.
            ResetLocked();
            stale = true;
        } else if (const int32_t stamp = m_media->GetChangeCount(); stamp != m_mediaStamp) {
            m_mediaStamp = stamp;
            RefPtr_Release(m_thumbnail);
            m_flags &= ~kUnavailable;
            stale = true;
        }
    }
    // An entry's last release may take the parse registry's lock: not under ours.
    RefPtr_Release(finished);
    return stale;
}

bool CDirViewItem::BeginWork(int32_t generation, bool& thumbnailDone)
{
    CCritLock lock(m_lock);
    SetGenerationLocked(generation);
    // Done also covers a thumbnail known to be unavailable, so a failed one is not tried again
    // until the mark is cleared.
    thumbnailDone = m_thumbnail || (m_flags & kUnavailable);
    return m_media != nullptr;
}

void CDirViewItem::SetThumbnail(int32_t generation, CVideoBuffer* picture, bool unavailable)
{
    CVideoBuffer* old = nullptr;
    {
        CCritLock lock(m_lock);
        // The new reference is taken before the old one is released, so passing the current
        // picture again is fine.
        if (picture) picture->AddRef();
        old = m_thumbnail;
        m_thumbnail = picture;
        SetGenerationLocked(generation);
        if (unavailable) m_flags |= kUnavailable;
        else m_flags &= ~kUnavailable;
    }
    RefPtr_Release(old);
}

void CDirViewItem::Reset()
{
    CCritLock lock(m_lock);
    ResetLocked();
}

void CDirViewItem::SetGenerationLocked(int32_t generation)
{
    // Replaces the generation bits alone; 3 is stored as 3 << 5 = 96.
    m_flags = (m_flags & ~kGenerationMask) | ((uint32_t(generation) << kGenerationShift) & kGenerationMask);
}

void CDirViewItem::ResetLocked()
{
    // The caller must hold the lock. Path, kind and generation stay as they are.
    RefPtr_Release(m_media);
    RefPtr_Release(m_thumbnail);
    RefPtr_Release(m_analysis);
    m_flags &= ~kUnavailable;
    m_mediaStamp = -1;
}

}  // namespace velmor
