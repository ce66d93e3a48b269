/*
 * Keeps one shared, reference-counted record per media file, in a map keyed by file signature. A
 * lookup finds the record or makes one, which loads itself from the per-media store or else reads
 * the file. Setters mark a record dirty and move both its change count and the global stamp; the
 * destructor writes a dirty record back when the last reference goes. Locks are taken in the order
 * map, then record, and for thumbnails thumbnail lock, then record. Thumbnails are stored unturned
 * and get the current orientation on each request.
 */
#include "analysis/MediaFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "analysis/FileSigDb.h"
#include "analysis/MediaThumb.h"
#include "analysis/SapStore.h"
#include "analysis/options/DefaultImageLength.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/TimeValues.h"
#include "media/FileTypes.h"
#include "media/ImageSource.h"
#include "media/MediaDisplayLookup.h"
#include "media/MediaReader.h"
#include "media/MediaSource.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"
#include "platform/thread/PlatEvent.h"
#include "shell/picture/PicSize.h"

namespace velmor {
namespace {

// "Media Info Cache": every record by signature, holding one reference each.
struct MediaMap {
    // Guards the table and the references it holds. A record's lock may be taken while this one is
    // held, so code holding a record's lock must not call Lookup, Forget or Flush.
    CCritSection lock;
    std::unordered_map<MediaSig, CMediaFile*, MediaSigHash> records;
};

MediaMap& Map()
{
    static MediaMap map;
    return map;
}

// Setters bump it while holding a record's lock, and the map's holder takes records'
// locks: an atomic keeps the two locks apart.
std::atomic<int32_t> g_stamp{0};

// The same value as the defaults in MediaValues, so the exact comparisons with it below hold for a
// fresh record and for one read back.
constexpr float kTempoUnset = -1.0f;
constexpr double kDefaultTempo = 120.0;
constexpr int32_t kDefaultBpmMode = 3;
constexpr int32_t kBestQuality = 100;
// Seconds from 1601 to 1970.
constexpr int64_t kEpochDelta = 11644473600;

// Lets a unique_ptr own one reference to a frame, so early returns and exceptions give it back.
struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
using FrameRef = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// The facts of a still picture from the still-image source; false when it cannot be read.
bool ReadStillFacts(const CStr& path, CVideoFormat& video, CMediaTags& tags)
{
    bool ok = false;
    CImageSource source(path, ok);
    if (!ok) return false;
    video.Copy(source.GetVideoFormat());
    tags.Assign(source.GetTags());
    return true;
}

// Frame 0 of a still picture decoded at size, through the same source.
CVideoBuffer* DecodeStill(const CStr& path, const CPointV& size)
{
    bool ok = false;
    CImageSource source(path, ok);
    return ok ? source.GetFrame(0, size) : nullptr;
}

// A duration read from a stored record: what cannot be one becomes 0.
double UsableDuration(double seconds) { return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0; }

// Gives the size unturned and the orientation beside it, so that the turn is not applied twice.
// The reference from Lookup is given back before returning.
bool DisplayLookup(const CStr& path, CPointV& displaySize, int32_t& orientation)
{
    CMediaFile* media = CMediaFile::Lookup(path);
    if (!media) return false;
    displaySize = media->GetDisplaySize(false);
    orientation = media->GetOrientation();
    media->Release();
    return true;
}

// Copies through memcpy because the byte block need not be aligned for T. Callers name T
// explicitly, since its size decides how many bytes are written at the offset.
template <typename T>
void Put(uint8_t* out, size_t at, T value)
{
    std::memcpy(out + at, &value, sizeof value);
}

template <typename T>
T Get(const uint8_t* in, size_t at)
{
    T value;
    std::memcpy(&value, in + at, sizeof value);
    return value;
}

}  // namespace

// ---- the persisted block ----------------------------------------------------------------

void MediaValues_ToBytes(const MediaValues& values, uint8_t* out)
{
    Put<int32_t>(out, 0, values.bpmMode);
    Put<float>(out, 4, values.detectedBpm);
    Put<float>(out, 8, values.userBpm);
    // The bytes at 12, 28 and 36 carry no value and are skipped on reading, but are written so
    // that no uninitialised memory reaches a file. The last field ends at 36 + 4 = 40, the block
    // size.
    Put<int32_t>(out, 12, 0);
    Put<double>(out, 16, values.storedDuration);
    Put<int32_t>(out, 24, values.orientation);
    Put<float>(out, 28, -1.0f);
    Put<int32_t>(out, 32, values.quality);
    Put<int32_t>(out, 36, 0);
}

// Reads the offsets written by MediaValues_ToBytes; the two must change together. The tempo mode
// is taken as it stands, while the other values are checked: orientation 4 becomes -1, quality 250
// becomes 100.
MediaValues MediaValues_FromBytes(const uint8_t* in)
{
    MediaValues values;
    values.bpmMode = Get<int32_t>(in, 0);
    values.detectedBpm = Get<float>(in, 4);
    values.userBpm = Get<float>(in, 8);
    values.storedDuration = Get<double>(in, 16);
    values.orientation = Get<int32_t>(in, 24);
    values.quality = Get<int32_t>(in, 32);
    // The block comes from a file: values the program cannot use become unset.
    if (!std::isfinite(values.detectedBpm)) values.detectedBpm = kTempoUnset;
    if (!std::isfinite(values.userBpm)) values.userBpm = kTempoUnset;
    if (!std::isfinite(values.storedDuration) || values.storedDuration < 0.0) values.storedDuration = -1.0;
    if (values.orientation < -1 || values.orientation > 3) values.orientation = -1;
    if (values.quality < 0) values.quality = -1;
    if (values.quality > kBestQuality) values.quality = kBestQuality;
    return values;
}

// ---- lookup and the map -----------------------------------------------------------------

CMediaFile* CMediaFile::Lookup(const CStr& path)
{
    // Read before the map's lock is taken, so that lookups of other files do not wait.
    return Lookup(FileSig_Get(path), path);
}

// Finds or creates the record under the map's lock. Creation may read the file, so other lookups
// wait for it, but two callers can never end up with two records for one signature.
CMediaFile* CMediaFile::Lookup(const MediaSig& sig, const CStr& path)
{
    if (!sig.IsValid()) return nullptr;
    MediaMap& map = Map();
    CCritLock lock(map.lock);
    auto found = map.records.find(sig);
    if (found == map.records.end()) {
        // Made under the lock, so that a file is read once however many ask at once.
        auto* media = new CMediaFile(sig, path);
        // The new record starts with one reference, which becomes the map's. If the map cannot
        // grow, that reference is given back here so the record is not leaked.
        try {
            found = map.records.emplace(sig, media).first;
        } catch (...) {
            media->Release();
            throw;
        }
    }
    // The caller's own reference is added while the map is still locked; otherwise Forget or Flush
    // could release the last one between the search and this line.
    found->second->AddRef();
    return found->second;
}

void CMediaFile::Forget(const CStr& path)
{
    const MediaSig sig = FileSig_Get(path);
    MediaMap& map = Map();
    CCritLock lock(map.lock);
    auto found = map.records.find(sig);
    if (found == map.records.end()) return;
    CMediaFile* media = found->second;
    map.records.erase(found);
    // Must come before Release: that may run the destructor, which stores a record still marked
    // dirty. Other holders keep a usable record, but the next lookup makes a new one.
    media->Detach(false);
    media->Release();
    MediaInfoCache_BumpStamp();
}

bool MediaInfoCache_Init()
{
    MediaDisplay_SetLookup(&DisplayLookup);
    return true;
}

void MediaInfoCache_Kill()
{
    // Disconnected first, so that a reader asking for a display size cannot put new records into
    // the map after it has been emptied.
    MediaDisplay_SetLookup(nullptr);
    MediaInfoCache_Flush(true);
}

void MediaInfoCache_Flush(bool keepChanges)
{
    MediaMap& map = Map();
    CCritLock lock(map.lock);
    for (auto& entry : map.records) {
        // Detaching settles whether changes survive before the reference goes. A record with no
        // other holder is destroyed and stored right here, so the store must still be running if
        // changes are to be kept.
        entry.second->Detach(keepChanges);
        entry.second->Release();
    }
    // The pointers may already be dangling at this point; clearing only drops them and does not
    // touch the records.
    map.records.clear();
    MediaInfoCache_BumpStamp();
}

void MediaInfoCache_Discard() { MediaInfoCache_Flush(false); }

size_t MediaInfoCache_GetCount()
{
    MediaMap& map = Map();
    CCritLock lock(map.lock);
    return map.records.size();
}

// Relaxed order is enough because the number guards no other data; pollers only compare it with
// the value they saw last.
void MediaInfoCache_BumpStamp() { g_stamp.fetch_sub(1, std::memory_order_relaxed); }
int32_t MediaInfoCache_GetStamp() { return g_stamp.load(std::memory_order_relaxed); }
void MediaInfoCache_ResetStamp() { g_stamp.store(0, std::memory_order_relaxed); }

// ---- the record ----------------------------------------------------------------------------

CMediaFile::CMediaFile(const MediaSig& sig, const CStr& path) : m_sig(sig)
{
    // With a usable stored record the media file is not opened at all, and the new record stays
    // clean.
    if (!LoadRecord()) FillFromMedia(path);
}

CMediaFile::~CMediaFile()
{
    if (m_dirty) SaveRecord();
}

// Clears only the changes made so far. A holder that sets a value afterwards marks the record
// dirty again, and it is then stored on the last release.
void CMediaFile::Detach(bool keepChanges)
{
    CCritLock lock(m_lock);
    m_detached = 1;
    if (!keepChanges) m_dirty = 0;
}

// The caller holds m_lock, as the flags and the count are plain integers.
void CMediaFile::FactsChanged()
{
    m_factsKnown = 1;
    m_dirty = 1;
    ++m_changeCount;
    MediaInfoCache_BumpStamp();
}

// The caller holds m_lock. With factsKnown false the flag keeps its state, so the property texts
// of a record without facts stay empty.
void CMediaFile::ValueChanged(bool factsKnown)
{
    ++m_changeCount;
    m_dirty = 1;
    if (factsKnown) m_factsKnown = 1;
    MediaInfoCache_BumpStamp();
}

bool CMediaFile::FillFromMedia(const CStr& path)
{
    CMediaFileType type;
    if (type.FromPath(path) < 0) return false;
    bool filled = false;
    try {
        if (type.HasAudioOrVideo()) {
            bool opened = false;
            CMediaReader reader(path, opened);
            if (opened && reader.GetSource()) {
                // Taken only once the file is open, so users of the record do not wait for the
                // disk.
                CCritLock lock(m_lock);
                CopyFacts(*reader.GetSource());
                filled = true;
            }
        } else if (type.IsImage()) {
            CVideoFormat video;
            CMediaTags tags;
            if (ReadStillFacts(path, video, tags)) {
                CCritLock lock(m_lock);
                m_video.Copy(video);
                m_tags.Assign(tags);
                // A still has no length of its own, so it gets the default one; storedDuration,
                // when above 0, still overrides it in GetEffectiveDuration.
                m_video.SetDuration(double(DefaultImageLength_Get()));
                filled = true;
            }
        }
    } catch (const CException&) {
        filled = false;
    } catch (const std::bad_alloc&) {
        filled = false;
    }
    // Read or not, the record is what is known of the file now, and is kept.
    CCritLock lock(m_lock);
    // Marking a failed read as known and dirty gets it stored too, so the next run loads this
    // record instead of trying the file again.
    FactsChanged();
    return filled;
}

void CMediaFile::CopyFacts(const CMediaSource& reader)
{
    m_audio.Copy(reader.GetAudioFormat());
    m_video.Copy(reader.GetVideoFormat());
    m_tags.Assign(reader.GetTags());
    // Replaces a tempo found earlier by analysis; the user's own tempo is a separate value and
    // stays.
    m_values.detectedBpm = m_tags.GetBpm(true);
}

void CMediaFile::FillFromReader(const CMediaSource& reader)
{
    CCritLock lock(m_lock);
    CopyFacts(reader);
    FactsChanged();
}

void CMediaFile::FillFromImage(const CVideoFormat& video, const CMediaTags& tags)
{
    CCritLock lock(m_lock);
    m_video.Copy(video);
    m_tags.Assign(tags);
    m_video.SetDuration(double(DefaultImageLength_Get()));
    FactsChanged();
}

// ---- the store ---------------------------------------------------------------------------

bool CMediaFile::LoadRecord()
{
    CXBuffer* buffer = Sap_ReadRecord(kSapMediaInfo, m_sig);
    if (!buffer) return false;
    const bool loaded = LoadRecordBytes(buffer->GetValidData(), size_t(buffer->GetLength()));
    buffer->Release();
    return loaded;
}

bool CMediaFile::LoadRecordBytes(const uint8_t* data, size_t size)
{
    if (!data || size == 0) return false;
    // Archive errors and failed allocations become false, which makes the constructor fall back to
    // reading the media file.
    try {
        CBinArchive archive;
        archive.OpenMemoryRead(data, size);
        SerializeRecord(archive);
        return true;
    } catch (const CException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CMediaFile::SaveRecord()
{
    // Without a running store the record stays dirty, so a later save can still write it.
    if (!Sap_IsRunning()) return false;
    try {
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        SerializeRecord(archive);
        const int64_t length = archive.GetLength();
        // The store takes a 32-bit length, so a longer archive is refused rather than cut by the
        // cast.
        if (length <= 0 || length > std::numeric_limits<int32_t>::max()) return false;
        if (!Sap_WriteRecord(kSapMediaInfo, m_sig, archive.GetBuffer(), int32_t(length))) return false;
    } catch (const CException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    CCritLock lock(m_lock);
    // Cleared only after the store has accepted the record; each failure above returns with the
    // flag still set.
    m_dirty = 0;
    return true;
}

// Both directions use the same order: audio, video, tags, then the 40-byte value block. A change
// to one side needs the same change to the other.
void CMediaFile::SerializeRecord(CBinArchive& archive)
{
    CCritLock lock(m_lock);
    CArchiveChunk chunk(archive);
    uint8_t block[kMediaValuesBytes];
    if (archive.IsStoring()) {
        m_audio.Serialize(archive);
        m_video.Serialize(archive);
        m_tags.Serialize(archive);
        MediaValues_ToBytes(m_values, block);
        archive.WriteBytes(block, sizeof block);
        chunk.End();
        return;
    }
    // Read whole before anything is taken: a damaged record leaves this one as it was.
    CAudioFormat audio;
    CVideoFormat video;
    CMediaTags tags;
    audio.Serialize(archive);
    video.Serialize(archive);
    tags.Serialize(archive);
    archive.ReadBytes(block, sizeof block);
    chunk.End();
    // A NaN in the audio duration would otherwise win the std::max in DurationLocked, since
    // comparisons with NaN are false.
    audio.SetDuration(UsableDuration(audio.GetDuration()));
    video.SetDuration(UsableDuration(video.GetDuration()));
    m_audio.Copy(audio);
    m_video.Copy(video);
    m_tags.Assign(tags);
    m_values = MediaValues_FromBytes(block);
    // Neither dirty nor the change count is touched: the values came from storage and need not be
    // written back.
    m_factsKnown = 1;
}

bool CMediaFile::SerializeSettings(CBinArchive& archive)
{
    try {
        CArchiveChunk chunk(archive);
        uint8_t block[kMediaValuesBytes];
        if (archive.IsStoring()) {
            // GetValues copies under the lock, so the archive is written without holding it.
            MediaValues_ToBytes(GetValues(), block);
            archive.WriteBytes(block, sizeof block);
            chunk.End();
            return true;
        }
        archive.ReadBytes(block, sizeof block);
        chunk.End();
        const MediaValues stored = MediaValues_FromBytes(block);
        // What the user set on this media since wins over what the mix remembers.
        CCritLock lock(m_lock);
        // The setters lock m_lock again, so the lock has to be re-entrant. They also ignore equal
        // values: a mix that holds -1 here changes nothing. Detected tempo and preview quality are
        // not taken from the mix.
        if (m_values.bpmMode == -1) SetBpmMode(stored.bpmMode);
        if (std::fabs(m_values.userBpm - kTempoUnset) < 0.001f) SetUserBpm(stored.userBpm);
        if (m_values.orientation == -1) SetOrientation(stored.orientation);
        // Only a still takes its length from the mix; a length already set on the record stays.
        if (HasPicture() && m_video.IsStill() && !(m_values.storedDuration > 0.0))
            SetStoredDuration(stored.storedDuration);
        return true;
    } catch (const CException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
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
    // A still does not count as video here, although IsVideoWithAudio makes no such distinction.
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

// The caller holds m_lock. A missing stream matters only through its duration: audio 12.5 s and
// video 12.0 s give 12.5.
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
    // Only negative values are mapped to 0; the range above is checked when a block is read, not
    // here.
    return m_values.orientation < 0 ? 0 : m_values.orientation;
}

int32_t CMediaFile::GetFrameCount()
{
    CCritLock lock(m_lock);
    return HasPicture() && m_video.IsStill() ? m_video.GetPictureCount() : 0;
}

CPointV CMediaFile::GetFrameSize()
{
    CCritLock lock(m_lock);
    return HasPicture() ? m_video.GetSize() : CPointV(0, 0);
}

// The caller holds m_lock. Quarter turns 1 and 3 swap the sides, so 640 x 480 becomes 480 x 640; 0
// and 2 leave them alone.
CPointV CMediaFile::DisplaySizeLocked(bool oriented) const
{
    if (!HasPicture()) return CPointV(0, 0);
    CPointV size = m_video.GetDisplaySize();
    if (oriented && (m_values.orientation == 1 || m_values.orientation == 3)) std::swap(size.x, size.y);
    return size;
}

CPointV CMediaFile::GetDisplaySize(bool oriented)
{
    CCritLock lock(m_lock);
    return DisplaySizeLocked(oriented);
}

float CMediaFile::GetDisplayAspect()
{
    CCritLock lock(m_lock);
    const CPointV size = DisplaySizeLocked(true);
    // A 1920 x 1080 picture with orientation 1 gives 1080 / 1920 = 0.5625. The test also covers
    // the (0, 0) size of media without a picture.
    return size.y > 0 ? float(size.x) / float(size.y) : 0.0f;
}

double CMediaFile::GetDetectedBpm()
{
    CCritLock lock(m_lock);
    return m_values.detectedBpm == kTempoUnset ? kDefaultTempo : m_values.detectedBpm;
}

double CMediaFile::GetBpm()
{
    CCritLock lock(m_lock);
    // The order is the user's tempo, then the detected one, then 120.
    if (m_values.userBpm != kTempoUnset) return m_values.userBpm;
    return m_values.detectedBpm == kTempoUnset ? kDefaultTempo : m_values.detectedBpm;
}

bool CMediaFile::HasDetectedBpm()
{
    CCritLock lock(m_lock);
    return m_values.detectedBpm != kTempoUnset;
}

bool CMediaFile::HasUserBpm()
{
    CCritLock lock(m_lock);
    return m_values.userBpm != kTempoUnset;
}

int32_t CMediaFile::GetBpmMode()
{
    CCritLock lock(m_lock);
    return m_values.bpmMode == -1 ? kDefaultBpmMode : m_values.bpmMode;
}

int32_t CMediaFile::GetPreviewVolume()
{
    CCritLock lock(m_lock);
    return m_values.quality < 0 ? kBestQuality : m_values.quality;
}

CAudioFormat CMediaFile::GetAudioFormat()
{
    CCritLock lock(m_lock);
    return m_audio;
}

CVideoFormat CMediaFile::GetVideoFormat()
{
    CCritLock lock(m_lock);
    return m_video;
}

CMediaTags CMediaFile::GetTags()
{
    CCritLock lock(m_lock);
    return m_tags;
}

MediaValues CMediaFile::GetValues()
{
    CCritLock lock(m_lock);
    return m_values;
}

int32_t CMediaFile::GetChangeCount()
{
    CCritLock lock(m_lock);
    return m_changeCount;
}

bool CMediaFile::IsDetached()
{
    CCritLock lock(m_lock);
    return m_detached != 0;
}

bool CMediaFile::IsDirty()
{
    CCritLock lock(m_lock);
    return m_dirty != 0;
}

bool CMediaFile::AreFactsKnown()
{
    CCritLock lock(m_lock);
    return m_factsKnown != 0;
}

// ---- property texts ----------------------------------------------------------------------

void CMediaFile::BuildPropertyTexts()
{
    // The caller holds m_lock. All five texts are rebuilt on each request, so no setter has to
    // invalidate them; before the facts are known they stay empty.
    if (!m_factsKnown) return;
    // A kilobyte is 1000 bytes here, rounded down: 1,234,567 bytes give 1234. A file of 500 bytes
    // shows 1 rather than 0, and only an empty size shows 0.
    int64_t kilobytes = int64_t(m_sig.size / 1000);
    if (kilobytes == 0 && m_sig.size > 0) kilobytes = 1;
    m_sizeText.Format(u"%lld", static_cast<long long>(kilobytes));
    m_sizeText.InsertThousandsSeparators();
    const CPointV frame = HasPicture() ? m_video.GetSize() : CPointV(0, 0);
    m_frameSizeText.Format(u"%d x %d", frame.x, frame.y);
    // The file time counts units of 100 ns from 1601, so dividing by 10,000,000 gives seconds. A
    // time of 116444736000000000 gives 11644473600, and taking off kEpochDelta leaves 0, the start
    // of 1970.
    m_dateText = FormatTime64(int64_t(m_sig.time / 10000000) - kEpochDelta, u"%c");
    m_durationText = Time_FormatMinSecMs(m_values.storedDuration > 0.0 ? m_values.storedDuration : DurationLocked());
    if (m_values.detectedBpm == kTempoUnset) m_bpmText.Empty();
    else m_bpmText.Format(u"%0.3f", double(m_values.detectedBpm));
}

CStr CMediaFile::GetSizeText()
{
    CCritLock lock(m_lock);
    BuildPropertyTexts();
    return m_sizeText;
}

CStr CMediaFile::GetFrameSizeText()
{
    CCritLock lock(m_lock);
    BuildPropertyTexts();
    return m_frameSizeText;
}

CStr CMediaFile::GetDateText()
{
    CCritLock lock(m_lock);
    BuildPropertyTexts();
    return m_dateText;
}

CStr CMediaFile::GetDurationText()
{
    CCritLock lock(m_lock);
    BuildPropertyTexts();
    return m_durationText;
}

CStr CMediaFile::GetBpmText()
{
    CCritLock lock(m_lock);
    BuildPropertyTexts();
    return m_bpmText;
}

// ---- values ----------------------------------------------------------------------------

void CMediaFile::SetOrientation(int32_t orientation)
{
    CCritLock lock(m_lock);
    if (orientation == m_values.orientation) return;
    m_values.orientation = orientation;
    // An orientation says nothing about the streams, so it does not mark the facts as known.
    ValueChanged(false);
}

void CMediaFile::SetPreviewVolume(int32_t quality)
{
    CCritLock lock(m_lock);
    if (quality == m_values.quality) return;
    m_values.quality = quality;
    ValueChanged();
}

void CMediaFile::SetBpmMode(int32_t mode)
{
    CCritLock lock(m_lock);
    if (mode == m_values.bpmMode) return;
    m_values.bpmMode = mode;
    ValueChanged();
}

void CMediaFile::SetUserBpm(float bpm)
{
    CCritLock lock(m_lock);
    // The tolerance keeps rounding noise from counting as a change: 120.0 to 120.0005 is ignored,
    // 120.0 to 120.01 is stored.
    if (std::fabs(bpm - m_values.userBpm) < 0.001f) return;
    m_values.userBpm = bpm;
    ValueChanged();
}

void CMediaFile::SetDetectedBpm(float bpm, double duration)
{
    CCritLock lock(m_lock);
    // Skipped only when both values are close to the old ones; a difference in either one stores
    // both.
    if (std::fabs(duration - m_values.storedDuration) < 1e-4 && std::fabs(bpm - m_values.detectedBpm) < 0.001f) return;
    m_values.detectedBpm = bpm;
    m_values.storedDuration = duration;
    ValueChanged();
}

void CMediaFile::SetStoredDuration(double seconds)
{
    CCritLock lock(m_lock);
    if (std::fabs(seconds - m_values.storedDuration) < 1e-4) return;
    m_values.storedDuration = seconds;
    ValueChanged();
}

// Tells holders and pollers to look again without marking the record dirty, so this call alone
// causes no write to the store.
void CMediaFile::MarkChanged()
{
    CCritLock lock(m_lock);
    ++m_changeCount;
    MediaInfoCache_BumpStamp();
}

void CMediaFile::Touch(bool factsKnown, bool dirty)
{
    CCritLock lock(m_lock);
    if (factsKnown) m_factsKnown = 1;
    if (dirty) m_dirty = 1;
    ++m_changeCount;
    MediaInfoCache_BumpStamp();
}

// ---- thumbnail ---------------------------------------------------------------------------

ThumbnailPlan CMediaFile::GetThumbnailPlan(double duration)
{
    ThumbnailPlan plan;
    // A NaN, infinite or negative duration counts as 0, which makes start, step and end all 0.
    const double d = std::isfinite(duration) && duration > 0.0 ? duration : 0.0;
    plan.start = 0.1 * d;
    plan.end = std::min(d, plan.start + 5.0);
    // The search covers at most 5 seconds. A 100 s video gives start 10, end 15, step 1; a 3 s one
    // gives start 0.3, end 3 and step 2.7 * 0.2 = 0.54, so short clips are still sampled about
    // five times.
    plan.step = d < plan.start + 5.0 ? (d - plan.start) * 0.2 : 1.0;
    return plan;
}

CVideoBuffer* CMediaFile::SelectThumbnailFrame(CMediaReader& reader, double duration, bool searchable,
                                               const PlatEvent* cancel)
{
    const ThumbnailPlan plan = GetThumbnailPlan(duration);
    // Media that cannot be searched is read from where it stands, and its first frame is returned
    // below without judging it.
    if (searchable) reader.Seek(plan.start);
    double next = plan.start;
    FrameRef best;
    double bestDistance = std::numeric_limits<double>::infinity();
    while (!(cancel && cancel->IsSet())) {
        FrameRef frame(reader.ReadVideoFrame(kBestQuality));
        // The frames have run out: the best one so far is returned, or null when none was judged.
        if (!frame) return best.release();
        if (!searchable) return frame.release();
        const double time = frame->GetStartTime();
        if (time > plan.end) {
            // A clip whose first frame lies past the search still gets that frame.
            return best ? best.release() : frame.release();
        }
        // Frames before the sample time, such as those a seek lands on early, are released and
        // reading goes on.
        if (time < next) continue;
        const double luma = frame->GetMeanLuma();
        if (luma >= 20.0 && luma <= 70.0) return frame.release();
        // The distance to the nearer edge of 20..70: luma 10 gives 10 and luma 95 gives 25, so the
        // darker frame is preferred. On a tie the earlier frame stays.
        const double distance = luma < 20.0 ? 20.0 - luma : luma - 70.0;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = std::move(frame);
        }
        // Moves by one step per judged frame, not to that frame's time. With a step of 0 the
        // search ends at the first frame later than 0.
        next += plan.step;
    }
    // Reached only through cancel; a best frame found so far is released, not returned.
    return nullptr;
}

CVideoBuffer* CMediaFile::MakeThumbnail(const CStr& path, const PlatEvent* cancel)
{
    bool still = false;
    CPointV size;
    {
        // Only the facts needed are copied under the lock; the decoding below runs without it.
        CCritLock lock(m_lock);
        if (!HasPicture()) return nullptr;
        still = m_video.IsStill();
        // The size is taken unturned because GetThumbnail applies the orientation afterwards.
        size = still ? m_video.GetSize() : DisplaySizeLocked(false);
    }
    if (size.x < 1 || size.y < 1) return nullptr;
    // The smaller ratio fits both sides in the box. With a box of 300, 1920 x 1080 gives 0.15625
    // and so 300 x 168.75 before conversion to whole pixels; 100 x 50 is enlarged to 300 x 150.
    const double scale = std::min(double(kThumbBox) / size.x, double(kThumbBox) / size.y);
    PicSize fitted;
    PicSize_SetFloat(fitted, float(size.x * scale), float(size.y * scale));
    const CPointV target = PicSize_GetIntSize(fitted);
    if (still) return DecodeStill(path, target);

    bool opened = false;
    CMediaReader reader(path, opened);
    if (!opened || !reader.OpenVideo(target, 0, kPixelRgb24)) return nullptr;
    CAudioFormat audio;
    CVideoFormat video;
    reader.GetAudioFormat(audio);
    reader.GetVideoFormat(video);
    // The stream description says whether the media can be searched at all.
    const bool searchable = (audio.IsValid() ? audio.GetExtraValue() : video.GetExtraValue()) != 0;
    CVideoBuffer* frame = SelectThumbnailFrame(reader, video.GetDuration(), searchable, cancel);
    if (frame && !frame->IsTopDown()) frame->InvertRowOrder();
    return frame;
}

CVideoBuffer* CMediaFile::GetThumbnail(const CStr& path, const PlatEvent* cancel)
{
    // Held for the whole call, so a second caller waits and then finds the stored picture instead
    // of decoding again. It is taken before m_lock, and that order must be kept.
    CCritLock thumbLock(m_thumbLock);
    int32_t orientation = 0;
    {
        CCritLock lock(m_lock);
        if (m_audio.IsValid() && !HasPicture()) return nullptr;
        orientation = m_values.orientation < 0 ? 0 : m_values.orientation;
    }
    try {
        FrameRef picture;
        if (CXBuffer* stored = Sap_ReadRecord(kSapThumbnail, m_sig)) {
            // A damaged record counts as none: the picture is made again.
            picture.reset(MediaThumb_Decode(stored->GetValidData(), size_t(stored->GetLength())));
            stored->Release();
        }
        if (!picture) {
            picture.reset(MakeThumbnail(path, cancel));
            // Nothing is stored for a failed or cancelled attempt, so the next call tries again.
            if (!picture) return nullptr;
            if (CXBuffer* record = MediaThumb_Encode(*picture)) {
                // The picture is stored before it is turned, so a change of orientation needs no
                // new thumbnail.
                Sap_WriteBuffer(record, m_sig, kSapThumbnail);
                record->Release();
            }
        }
        FrameRef oriented(picture->GetOrientedRGB32(orientation));
        // GetRGB32 runs before reset releases the old frame, so the source is still alive during
        // the conversion.
        if (oriented && !oriented->IsRGB32()) oriented.reset(oriented->GetRGB32());
        return oriented.release();
    } catch (const CException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace velmor
