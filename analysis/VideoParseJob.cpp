/*
 * Builds a cache of small JPEG frames from a moving picture and then serves frames and skim
 * pictures out of it. The constructor tries an existing cache with LoadCache. Otherwise Prepare
 * opens source and writer, Step adds one frame and one index entry per call, and Finish writes the
 * summary and goes through LoadCache again, so a fresh cache passes the same checks as an old one.
 * The skim chain calls Process on the side. m_lock guards the state they share, and methods that
 * hold it call others that take it again, so it has to be re-entrant.
 */
#include "analysis/VideoParseJob.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "analysis/MediaFile.h"
#include "analysis/MediaSig.h"
#include "analysis/SkimDraw.h"
#include "foundation/AsyncFile.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSys.h"
#include "foundation/PathText.h"
#include "foundation/SysTimer.h"
#include "media/ImageSource.h"
#include "media/MediaReader.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/codec/JpegCodec.h"
#include "platform/fs/fileio/OwnedFile.h"

namespace velmor {
namespace {

constexpr int32_t kDecodeQuality = 100;
// A summary holds 32 bytes per frame: hours of video stay far below this. A larger
// file is not one of ours.
constexpr int64_t kMaxSummaryBytes = int64_t(256) << 20;
constexpr double kMinDuration = 0.05;
constexpr int32_t kSkimBox = 200;

// Frames are counted by reference. FrameHold gives its reference back on every early return or
// exception, and release() hands it on to the caller.
struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
using FrameHold = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// The frame in the form the proxy file stores: the proxy size, RGB24, or RGB32 with its
// colour over transparent black when alpha is set. Null when it has no such form.
FrameHold ToStoredForm(CVideoBuffer* frame, const CPointV& size, bool alpha)
{
    FrameHold converted(frame->ConvertTo(alpha ? kPixelRgb32 : kPixelRgb24));
    if (!converted) return nullptr;
    // Resizing comes after the pixel conversion, so the target buffer can take its format from the
    // converted frame. A frame that already has the proxy size skips the copy.
    if (converted->GetWidth() != size.x || converted->GetHeight() != size.y) {
        FrameHold sized(MemMgr_GetVideoBuffer(size, converted->GetPixelFormat()));
        if (!sized->ResizeFromBuffer(*converted)) return nullptr;
        sized->CopyAttributes(*converted);
        converted = std::move(sized);
    }
    if (alpha && !converted->FlattenAlpha()) return nullptr;
    return converted;
}

}  // namespace

// One chain serves all video jobs and is built on the first call. Each job adds itself in its
// constructor and must leave in its destructor.
CThreadDaisyChain& VideoParseJob_GetSkimChain()
{
    static CThreadDaisyChain chain(3);
    return chain;
}

CVideoParseJob::CVideoParseJob(const CStr& path, const CStr& cacheFolder) : CParseJob(path, kParseVideo)
{
    // Without media or folder the job stays off the chain and its paths stay empty, which makes
    // LoadCache and DecodeFrame give up early.
    if (!ResolveMedia(cacheFolder)) return;
    UpdateSkimSize();
    LoadCache();
    // Read after LoadCache, which marks the media changed itself: Process should not take that
    // mark for a new orientation and drop the skims.
    m_changeSeen = m_media->GetChangeCount();
    // Comes last because Process may run on the loader's side from here on and needs the members
    // set above.
    VideoParseJob_GetSkimChain().AddJob(this);
    m_onChain = true;
}

CVideoParseJob::~CVideoParseJob()
{
    // First of all: after this no loader step of the job runs.
    if (m_onChain) VideoParseJob_GetSkimChain().RemoveJob(this);
    // Skims go once the loader has left, as a late loader step could fill the table again. The
    // media reference is given up last.
    ReleaseSkims();
    m_writer.reset();
    CloseProxyReader();
    DeleteSource();
    RefPtr_Release(m_media);
}

bool CVideoParseJob::ResolveMedia(const CStr& cacheFolder)
{
    // The lookup hands over a reference. It is either released here when there is no folder, or
    // kept in m_media until the destructor.
    CMediaFile* media = CMediaFile::Lookup(GetPath());
    if (!media) return false;
    if (cacheFolder.IsEmpty()) {
        media->Release();
        return false;
    }
    m_media = media;
    const CPointV working = PicSize_GetMixerFrameSize();
    CStr base;
    // The working size is part of the name, so caches for different working sizes lie side by
    // side. At 640 by 360 the summary ends in "_640_360.~vskm" and the proxy in "_640_360.~pfd".
    base.Format(u"%s/%s_%d_%d", cacheFolder.GetString(), SigToFileName(media->GetSignature()).GetString(),
                int(working.x), int(working.y));
    m_summaryPath = base + u".~vskm";
    m_proxyPath = base + u".~pfd";
    return true;
}

void CVideoParseJob::CloseProxyReader()
{
    if (m_proxyFd >= 0) Fs_Close(m_proxyFd);
    m_proxyFd = -1;
}

void CVideoParseJob::DeleteSource()
{
    m_reader.reset();
    m_image.reset();
}

void CVideoParseJob::UpdateSkimSize()
{
    CCritLock lock(m_lock);
    if (!m_media) return;
    PicSize display;
    const CPointV shown = m_media->GetDisplaySize(true);
    PicSize_SetFloat(display, float(shown.x), float(shown.y));
    // The smaller ratio makes both sides fit the box. A display size of 1920 by 1080 gives
    // min(0.104, 0.185) = 0.104 and so about 200 by 112. There is no upper limit of 1, so a
    // picture smaller than the box is enlarged.
    const double scale = std::min(double(kSkimBox) / display.width, double(kSkimBox) / display.height);
    PicSize skim;
    PicSize_SetFloat(skim, float(display.width * scale), float(display.height * scale));
    m_skimSize = PicSize_GetIntSize(skim);
}

void CVideoParseJob::ReleaseSkims()
{
    CCritLock lock(m_lock);
    m_skims.ReleaseAll();
}

void CVideoParseJob::AllocSkims()
{
    CCritLock lock(m_lock);
    // One slot per index entry, so a frame index is also its skim's index. It must follow each
    // change of m_index.
    m_skims.Assign(m_index.size());
}

// Everything from an earlier load or parse is dropped first, so a failure leaves an empty index,
// no descriptor and the pending state. The new values go into locals and reach the members only
// once the whole cache has proved usable.
bool CVideoParseJob::LoadCache()
{
    CCritLock lock(m_lock);
    CloseProxyReader();
    m_writer.reset();
    std::vector<uint8_t>().swap(m_frameBytes);
    m_skims.Assign(0);
    m_index.clear();

    bool usable = false;
    VideoSummary summary;
    int fd = -1;
    if (!m_summaryPath.IsEmpty()) {
        const std::vector<uint8_t> bytes = ParseJob_ReadCacheFile(m_summaryPath, kMaxSummaryBytes);
        FsOpenRequest request;
        request.access = kFsAccessRead;
        request.refuseLinks = true;
        // An absent or empty summary skips opening the proxy. The default FsOpened is then
        // expected not to report Ok.
        const FsOpened opened = bytes.empty() ? FsOpened() : Fs_OpenOwned(m_proxyPath.ToUtf8(), request);
        if (opened.status == FsStatus::Ok) {
            fd = opened.fd;
            const int64_t proxyBytes = Fs_GetSize(fd);
            // Frames are used only from the very proxy file the summary describes.
            usable = proxyBytes > 0 && VideoSummary_Parse(bytes.data(), bytes.size(), proxyBytes, summary) &&
                     summary.proxyTime == Fs_GetWriteTime(fd);
        }
    }
    if (usable) {
        try {
            // Sized for the largest frame, so ReadProxyFrame can read any entry without
            // allocating. If memory runs out here, the cache counts as unusable and the job goes
            // on as pending.
            m_frameBytes.resize(size_t(summary.largest));
        } catch (const std::bad_alloc&) {
            usable = false;
        }
    }
    if (!usable) {
        // The descriptor is still a local at this point, so CloseProxyReader would not close it.
        if (fd >= 0) Fs_Close(fd);
        SetState(kJobPending);
        return false;
    }
    m_proxyFd = fd;
    m_proxySize = summary.size;
    m_largest = summary.largest;
    m_alpha = summary.alpha;
    m_index = std::move(summary.index);
    // Read access times tell the cache maintenance what is in use; the mount may not
    // keep them on reads.
    File_MarkUsed(m_summaryPath);
    File_MarkUsed(m_proxyPath);

    double duration = 0.0;
    // The last frame's end is the length, but at least 0.05 s: a single frame that starts and ends
    // at 0 still gets a duration. An empty index gives 0.
    if (!m_index.empty()) duration = std::max(m_index.back().end, kMinDuration);
    if (!m_media->IsImage() && !m_media->HasAudio()) m_media->SetStoredDuration(duration);
    AllocSkims();
    // Complete only now: readers test the state before they take the lock.
    SetState(kJobComplete);
    m_media->MarkChanged();
    return true;
}

void CVideoParseJob::Prepare(const CStr& cacheFolder)
{
    CCritLock lock(m_lock);
    CloseProxyReader();
    m_writer.reset();
    DeleteSource();
    std::vector<uint8_t>().swap(m_frameBytes);
    m_index.clear();
    m_largest = 0;
    m_alpha = 0;
    // LoadCache is passed in so that ResumeOrBegin can take up a finished cache. It runs while
    // m_lock is already held here. Only a true result leads on to opening the writer and the
    // source.
    if (!ResumeOrBegin(cacheFolder, m_summaryPath, [this] { return LoadCache(); })) return;

    // Made anew each time, user-only and never through a link; the cache folder is this
    // user's alone, so nothing widens its access.
    Fs_Remove(m_proxyPath.ToUtf8());
    m_writer = std::make_unique<CAsyncFile>();
    bool ok = m_writer->Open(CFilePathPtr(m_proxyPath), true);
    if (ok) {
        // The size is taken without orientation, because the proxy stores frames unturned.
        // DecodeFrame turns them on the way out, so a changed orientation needs no new proxy.
        const CPointV display = m_media->GetDisplaySize(false);
        PicSize_SetFloat(m_proxySize, float(display.x), float(display.y));
        PicSize_LimitToMixer(m_proxySize);
        const CPointV size = PicSize_GetIntSize(m_proxySize);
        if (m_media->IsImage()) {
            m_image = std::make_unique<CImageSource>(GetPath(), ok);
            ok = ok && m_image->GetFrameCount() > 0;
        } else {
            // Scaled in the decoder's planar form and turned into RGB at the small size: a
            // large frame is never converted whole.
            m_reader = std::make_unique<CMediaReader>(GetPath(), ok);
            ok = ok && m_reader->OpenVideo(size, 1, kPixelYuv420);
        }
    }
    if (!ok) {
        // The writer goes first, so the file is closed before it is removed. With no writer left,
        // a later Step fails as well instead of writing.
        m_writer.reset();
        DeleteSource();
        Fs_Remove(m_proxyPath.ToUtf8());
        Report(kJobFailed, 0.0f);
    }
}

// Each call handles at most one frame, so the caller can pause or stop between frames. It reports
// through UpdateProgress: running after a frame, finalising at the end of the source, failed on
// any error. The lock is held for the whole frame.
void CVideoParseJob::Step(double now, uint32_t paused)
{
    CCritLock lock(m_lock);
    if (GetState() == kJobFailed) return;
    if (IsRemote()) {
        UpdateProgress(now, 0, 0, 0.0f);
        return;
    }
    if (!m_writer || (!m_reader && !m_image)) {  // never prepared, or its preparation failed
        UpdateProgress(now, 0, kJobFailed, 0.0f);
        return;
    }
    const float progress = m_reader ? m_reader->GetProgress() : m_image->GetProgress();
    if (paused) {
        UpdateProgress(now, paused, kJobRunning, progress);
        return;
    }
    const CPointV size = PicSize_GetIntSize(m_proxySize);
    CVideoBuffer* read = m_reader ? m_reader->ReadVideoFrame(kDecodeQuality) : m_image->GetNextFrame(size);
    // A null frame is taken as the end of the source. The proxy file stays open here; closing it
    // and writing the summary is left to Finish.
    if (!read) {
        UpdateProgress(now, 0, kJobFinalising, 100.0f);
        return;
    }
    // Held to the end of the call, since the times are still read from the source frame after its
    // converted copy has been written.
    FrameHold hold(read);
    try {
        // The first frame decides the form: every frame of a file is stored alike.
        if (m_index.empty()) m_alpha = read->IsRGB32() ? 1 : 0;
        FrameHold frame = ToStoredForm(read, size, m_alpha != 0);
        if (!frame) throw CExcptFile(kFileShortRead);
        m_frameBytes.clear();
        if (!VideoCache_EncodeFrame(*frame, m_frameBytes)) throw CExcptFile(kFileShortRead);
        const auto bytes = int64_t(m_frameBytes.size());
        // The index stores a frame's size in 32 bits, so a larger one must fail before the cast
        // below.
        if (bytes > INT32_MAX) throw CExcptFile(kFileShortWrite);
        VideoIndexEntry entry;
        // Taken before the write, so it points at the frame's first byte.
        entry.offset = m_writer->GetPosition();
        entry.size = int32_t(bytes);
        if (!m_writer->Write(m_frameBytes.data(), bytes)) throw CExcptFile(kFileShortWrite);
        // Ends up in the summary and sizes the read buffer in LoadCache. Frames of 40000, 65000
        // and 52000 bytes give 65000.
        m_largest = std::max(m_largest, entry.size);
        // The intervals touch: each frame ends where the next begins, the first at 0.
        entry.start = m_index.empty() ? 0.0 : std::max(read->GetStartTime(), m_index.back().start);
        entry.end = std::max(read->GetEndTime(), entry.start);
        if (!m_index.empty()) m_index.back().end = entry.start;
        m_index.push_back(entry);
        UpdateProgress(now, 0, kJobRunning, progress);
    } catch (const CExcptFile&) {
        UpdateProgress(now, 0, kJobFailed, 0.0f);
    } catch (const CException&) {
        UpdateProgress(now, 0, kJobFailed, 0.0f);
    } catch (const std::bad_alloc&) {
        UpdateProgress(now, 0, kJobFailed, 0.0f);
    }
}

void CVideoParseJob::Finish()
{
    CCritLock lock(m_lock);
    const int32_t state = GetState();
    const bool done = state == kJobFinalising || state == kJobComplete;
    if (IsRemote()) {
        // The owner wrote the cache files; a cache they do not make is tried again.
        if (done && !LoadCache()) SetState(kJobFailed);
        CloseMonitor();
        return;
    }
    // This exit protects a good cache: without a writer, ok below would be false and
    // DeleteCacheFiles would remove both files.
    if (state == kJobComplete && !m_writer) {  // complete from the cache already
        CloseMonitor();
        return;
    }
    bool ok = done && m_writer && !m_index.empty();
    if (m_writer) {
        // The file must be closed before WriteSummary, which records its write time. LoadCache
        // compares that time, so a later write would make the new cache look foreign.
        if (!m_writer->Close()) ok = false;  // the disk filled up at the end
        m_writer.reset();
    }
    // LoadCache replaces the index built while parsing with the one read back from disk, opens the
    // proxy for reading and sets the complete state.
    if (ok) ok = WriteSummary() && LoadCache();
    if (!ok) {
        // No half-made cache survives, and the manager tries the job again.
        DeleteCacheFiles();
        m_index.clear();
        std::vector<uint8_t>().swap(m_frameBytes);
        SetState(kJobFailed);
    }
    DeleteSource();
    Report(GetState(), GetProgress());
    CloseMonitor();
}

bool CVideoParseJob::WriteSummary()
{
    CBinArchive archive;
    try {
        archive.OpenMemoryWrite(0);
        VideoSummary summary;
        summary.proxyTime = File_GetWriteTime(m_proxyPath);
        summary.size = m_proxySize;
        summary.largest = m_largest;
        summary.alpha = m_alpha;
        summary.index = m_index;
        summary.Store(archive);
    } catch (const CExcptFile&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The summary is built in memory first, so an error while storing leaves the file on disk
    // untouched.
    return ParseJob_ReplaceCacheFile(m_summaryPath, "vskm", archive.GetBuffer(), size_t(archive.GetLength()));
}

void CVideoParseJob::DeleteCacheFiles()
{
    // Closed first, so that no descriptor stays behind on a removed file.
    CloseProxyReader();
    if (!m_proxyPath.IsEmpty()) Fs_Remove(m_proxyPath.ToUtf8());
    if (!m_summaryPath.IsEmpty()) Fs_Remove(m_summaryPath.ToUtf8());
}

int32_t CVideoParseJob::FrameIndexAt(double t)
{
    CCritLock lock(m_lock);
    const auto count = int32_t(m_index.size());
    // Also 0 when there are no frames, so callers must check the index against the count, as
    // DecodeFrame does.
    if (count == 0) return 0;
    if (m_media && m_media->IsImage() && m_media->GetFrameCount() >= 2) {
        // Frames of an animated still share its length evenly.
        const double duration = m_media->GetEffectiveDuration();
        // With 10 frames over 2 s, t = 0.5 gives 2.5 and so frame 2. The negated test below also
        // sends a NaN to frame 0, and the upper limit is applied before the cast to int.
        const double at = duration > 0.0 ? t / duration * count : 0.0;
        if (!(at >= 0.0)) return 0;
        if (at >= double(count)) return count - 1;
        return int32_t(at);
    }
    // The last frame that starts at or before t.
    if (!(t >= m_index.front().start)) return 0;
    // Throughout, frame lo starts at or before t, and hi is either count or a frame that starts
    // after t. With starts 0, 0.04, 0.08, 0.12 and t = 0.1, lo goes to 2, hi to 3, and the result
    // is 2. Among equal starts the last frame wins, and a time past the end gives the last frame.
    int32_t lo = 0, hi = count;
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (m_index[size_t(mid)].start <= t) lo = mid;
        else hi = mid;
    }
    return lo;
}

// The caller must hold m_lock: m_frameBytes is shared by all reads, and the descriptor can be
// closed by LoadCache or Prepare.
CVideoBuffer* CVideoParseJob::ReadProxyFrame(const VideoIndexEntry& entry)
{
    // The summary's entries were checked against the file and the largest frame, which
    // the read buffer holds.
    if (m_proxyFd < 0 || size_t(entry.size) > m_frameBytes.size()) return nullptr;
    if (Fs_ReadAt(m_proxyFd, m_frameBytes.data(), size_t(entry.size), entry.offset) != size_t(entry.size))
        return nullptr;
    const CPointV size = PicSize_GetIntSize(m_proxySize);
    FrameHold frame(MemMgr_GetVideoBuffer(size, kPixelRgb32));
    frame->SetTopDown(true);
    // The span ends at this entry's size, because the buffer may hold bytes of a larger frame read
    // before.
    if (!Jpeg_Decompress(std::span<const uint8_t>(m_frameBytes.data(), size_t(entry.size)), frame->GetPlane(0),
                         frame->GetPitch(0), size.x, size.y, 32))
        return nullptr;
    return frame.release();
}

CVideoBuffer* CVideoParseJob::DecodeFrame(int32_t index, bool skim)
{
    CCritLock lock(m_lock);
    if (index < 0 || size_t(index) >= m_index.size() || !m_media) return nullptr;
    const VideoIndexEntry entry = m_index[size_t(index)];
    try {
        FrameHold frame(ReadProxyFrame(entry));
        if (!frame) return nullptr;
        const int32_t orientation = m_media->GetOrientation();
        // Turned before the skim is scaled, because m_skimSize comes from the display size with
        // orientation.
        if (orientation != kOrientNone) {
            FrameHold turned(frame->GetOrientedRGB32(orientation));
            if (!turned) return nullptr;
            frame = std::move(turned);
        }
        // Set after turning, which may have put a new buffer in place of the decoded one.
        frame->SetTimes(entry.start, entry.end);
        if (!skim) return frame.release();
        FrameHold small(MemMgr_GetVideoBuffer(m_skimSize, kPixelRgb32));
        if (!small->ResizeFromBuffer(*frame)) return nullptr;
        small->SetTimes(entry.start, entry.end);
        return small.release();
    } catch (const CException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CVideoBuffer* CVideoParseJob::GetFrame(double t, CPointV* displaySize, PicSize* size)
{
    // Tested before the lock, so a caller does not wait behind a running Step just to learn that
    // there is no frame yet.
    if (!IsComplete()) return nullptr;
    CCritLock lock(m_lock);
    if (!m_media) return nullptr;
    CVideoBuffer* frame = DecodeFrame(FrameIndexAt(t), false);
    if (displaySize) *displaySize = m_media->GetDisplaySize(true);
    if (size) {
        *size = m_proxySize;
        const int32_t orientation = m_media->GetOrientation();
        // Only quarter turns swap the sides: a stored 640 by 360 is reported as 360 by 640. The
        // sizes are filled in even when the frame itself is null.
        if (orientation == kOrientQuarterClockwise || orientation == kOrientQuarterAnticlockwise) {
            std::swap(size->floatWidth, size->floatHeight);
            std::swap(size->width, size->height);
        }
    }
    return frame;
}

CVideoBuffer* CVideoParseJob::GetSkimFrame(int32_t index)
{
    CCritLock lock(m_lock);
    return m_skims.Get(index, SysTimer_GetSeconds());
}

void CVideoParseJob::Process(DaisyJobCtx& ctx)
{
    // Only tried, not waited for: the chain is shared, and waiting for a long Step of this job
    // would hold up the skims of others. The busy flag tells the chain that the step did not run.
    CCritLock lock(m_lock, CCritLock::kTry);
    if (!lock.IsHeld()) {
        ctx.busy = 1;
        return;
    }
    if (!m_media) return;
    const int32_t changes = m_media->GetChangeCount();
    if (changes != m_changeSeen) {
        // A new orientation turns every picture: they are made again when asked for.
        ReleaseSkims();
        // Must precede Tick, so that pictures decoded from now on have the new size.
        UpdateSkimSize();
        m_changeSeen = changes;
    }
    m_skims.Tick(ctx, [this](int32_t index) { return DecodeFrame(index, true); });
}

void CVideoParseJob::DrawSkim(const SkimDrawRequest& request, CRectV& missing, bool measure)
{
    missing = CRectV();
    const int32_t height = request.bottom - request.top;
    if (request.clip.IsEmpty() || height <= 19 || !IsComplete() || !request.dc) return;
    // Held over the whole loop, because the pictures from GetSkimFrame are valid only under it.
    CCritLock lock(m_lock);
    if (!m_media) return;
    const int32_t h = std::max(1, height);
    // Cells follow the display aspect. A height of 60 at 16:9 gives w = 106, a picture of 100 by
    // 48, and at 0.01 s per pixel 1.06 s from one cell to the next.
    const int32_t w = std::max(1, int32_t(m_media->GetDisplayAspect() * float(h)));
    const int32_t pictureHeight = std::max(1, h - 12);
    const int32_t pictureWidth = std::max(1, w - 6);
    if (pictureWidth <= 2 || pictureHeight <= 2) return;
    const double cellTime = w * request.secondsPerPixel;
    // Skips whole cells left of the clip: a clip starting 250 pixels into the segment with w = 106
    // starts at cell 2. A clip that starts before the segment begins at cell 0.
    const int32_t first = std::max(0, (request.clip.left - request.left) / w);
    double t = request.reversed ? request.rightTime - first * cellTime : request.leftTime + first * cellTime;
    const bool labels = !request.noLabels && pictureWidth >= 11 && pictureHeight > 10;

    SkimPainter painter(*request.dc, request.clip, measure);
    int32_t x = request.left + first * w + 6;
    missing = request.clip;
    missing.left = x;
    bool anyMissing = false;
    while (x < request.clip.right) {
        const int32_t index = FrameIndexAt(t);
        CVideoBuffer* skim = GetSkimFrame(index);
        const CRectV cell(x, request.top + 6, x + w - 6, request.top + 6 + pictureHeight);
        if (skim) painter.Stretch(*skim, cell);
        else {
            painter.Black(cell);
            anyMissing = true;
        }
        if (labels) painter.Label(index + 1, cell);
        x += w;
        // The left edge moves on only until the first gap. With cells loaded, loaded, missing,
        // loaded it stays at the third, so the area to repaint runs from there to the clip's right
        // edge.
        if (!anyMissing) missing.left = x;
        t += request.reversed ? -cellTime : cellTime;
    }
    // With nothing missing, the left edge has passed the clip's right edge, and the result is made
    // empty.
    if (missing.left >= missing.right) missing = CRectV();
}

CPointV CVideoParseJob::GetSkimSize()
{
    CCritLock lock(m_lock);
    // Copied under the lock, since Process may change the size from the loader's side.
    return m_skimSize;
}

PicSize CVideoParseJob::GetProxySize()
{
    CCritLock lock(m_lock);
    return m_proxySize;
}

int32_t CVideoParseJob::GetAlphaFlag()
{
    CCritLock lock(m_lock);
    return m_alpha;
}

std::vector<VideoIndexEntry> CVideoParseJob::GetIndex()
{
    CCritLock lock(m_lock);
    // A copy, which the caller can go through without the lock while a later load replaces
    // m_index.
    return m_index;
}

int32_t CVideoParseJob::GetLoadedSkimCount()
{
    CCritLock lock(m_lock);
    return m_skims.GetLoadedCount();
}

}  // namespace velmor
