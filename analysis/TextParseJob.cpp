/*
 * Turns a text item into pages, stored as JPEGs appended to one page file, with a summary that
 * tells where each page lies so that a later job with the same description can skip the rendering.
 * The constructor loads such a pair of files or reports the job pending; Prepare then starts
 * afresh, Step renders one page per call and Finish marks the job complete. Playback and skims
 * both compose a picture from the page at the current position and the one after it. Pages,
 * descriptor, source and skims are guarded by m_lock, which these methods take again while calling
 * each other, so it has to stay reentrant. The destructor writes the summary.
 */
#include "analysis/TextParseJob.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SkimDraw.h"
#include "analysis/TextFrameSource.h"
#include "analysis/VideoCache.h"
#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSys.h"
#include "foundation/FileStream.h"
#include "foundation/PathText.h"
#include "foundation/SysTimer.h"
#include "media/VideoBuffer.h"
#include "platform/codec/JpegCodec.h"
#include "platform/fs/fileio/OwnedFile.h"

namespace velmor {
namespace {

// Higher than the 75 that VideoCache_EncodeFrame takes by default.
constexpr int32_t kPageQuality = 90;
constexpr int32_t kSkimBox = 100;
// Bytes of one entry as TextSummary_Build writes it: offset 8, size 4, then zeros of 4 and 8. A
// change to the entry layout has to change this number too, as the page count is checked with it.
constexpr size_t kPageEntryBytes = 24;
// A summary holds 24 bytes per page; a larger file is not one of ours.
constexpr int64_t kMaxSummaryBytes = int64_t(64) << 20;

// Frames are reference counted, so a holder gives back its one reference instead of deleting the
// frame.
struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
using FrameHold = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// A stored area fraction (0..1) in the key's fixed point; a damaged one is held to that
// range first rather than overflow the conversion.
uint32_t Fraction(float f) { return uint16_t(int32_t((std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f) * 32000.0f)); }

// The share of the duration that has passed: 3 of 12 seconds gives 0.25. Times outside the
// duration are held to its ends, and a duration near zero gives 0 instead of a division by it.
double ProgressOf(double t, double d) { return d > 0.0001 ? std::clamp(t, 0.0, d) / d : 0.0; }

}  // namespace

// Built on the first call and shared by all text jobs. A job joins it at the end of its
// constructor and leaves it at the start of its destructor.
CThreadDaisyChain& TextParseJob_GetSkimChain()
{
    static CThreadDaisyChain chain(3);
    return chain;
}

// TextSummary_Parse reads these fields back one by one without any tags, so order and widths must
// stay the same in both functions.
std::vector<uint8_t> TextSummary_Build(const TextSummary& summary)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    archive.WriteUInt(summary.version);
    archive.WriteString(summary.dataPath);
    archive.WriteUInt64(summary.dataTime);
    archive.WriteInt(summary.extent.x);
    archive.WriteInt(summary.extent.y);
    archive.WriteInt(int32_t(summary.pages.size()));
    for (const TextPageEntry& entry : summary.pages) {
        archive.WriteInt64(entry.offset);
        archive.WriteInt(entry.size);
        archive.WriteInt(0);
        archive.WriteUInt64(0);  // the loaded skim and its use live in memory only
    }
    archive.CrcTrailer();
    const uint8_t* bytes = archive.GetBuffer();
    return std::vector<uint8_t>(bytes, bytes + archive.GetLength());
}

// On false the summary may already be partly filled, so callers use it only after true. Running
// out of memory counts as a damaged summary, since the text can still be rendered.
bool TextSummary_Parse(const uint8_t* data, size_t size, int64_t dataBytes, int64_t pageBytes, TextSummary& summary)
{
    CBinArchive archive;
    archive.OpenMemoryRead(data, size);
    try {
        archive.CrcTrailer();
        summary.version = archive.ReadUInt();
        archive.ReadString(summary.dataPath);
        summary.dataTime = archive.ReadUInt64();
        summary.extent.x = archive.ReadInt();
        summary.extent.y = archive.ReadInt();
        const int32_t count = archive.ReadInt();
        CFileStream* stream = archive.GetStream();
        // The last 4 bytes are the CRC trailer and hold no entries. With 100 bytes after the
        // count, 96 are left and a count above 4 is refused before the table is sized from it.
        const int64_t left = stream->GetLength() - 4 - stream->GetPosition();
        if (count < 0 || int64_t(count) > left / int64_t(kPageEntryBytes) || summary.extent.x < 0 || summary.extent.y < 0)
            return false;
        summary.pages.assign(size_t(count), TextPageEntry());
        for (TextPageEntry& entry : summary.pages) {
            entry.offset = archive.ReadInt64();
            entry.size = archive.ReadInt();
            // The two zero fields are read only to reach the next entry.
            archive.ReadInt();
            archive.ReadUInt64();
            // A page that cannot lie in the file, or is larger than any page, is rendered again.
            if (entry.size <= 0 || entry.size > pageBytes || entry.offset < 0 || entry.offset > dataBytes - entry.size)
                entry = TextPageEntry();
        }
        return true;
    } catch (const CExcptFile&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A textId of 0x0000000500000010 with a textValue of 10 gives "5_10_a".
CStr CTextParseJob::ContentIdText(const CTextDescription& d)
{
    CStr text;
    text.Format(u"%x_%x_%x", unsigned(d.textId >> 32), unsigned(uint32_t(d.textId)), unsigned(d.textValue));
    return text;
}

CTextParseJob::CTextParseJob(const CTextDescription& description)
    : CParseJob(CStr(), kParseText), m_description(description)
{
    const CTextDescription& d = m_description;
    m_folder = ParseRegistry_GetTextCacheFolder();
    CStr name;
    // A preview is named after its object and so shares files with no equal text. Other texts are
    // named after content, frame size, area and mode: items that agree in all of these find the
    // same files, and a change to one of them leads to a different name.
    if (d.doNotKeep) {
        name = d.objectId.ToString();
    } else {
        // The area goes in as fixed point, so that 0.5 becomes 16000 and reads "3e80". Changing
        // the order or the scale here orphans the files already cached.
        name.Format(u"%s_%x_%x_%x_%x_%x_%x_%x", ContentIdText(d).GetString(), unsigned(d.frameWidth),
                    unsigned(d.frameHeight), Fraction(d.area[2]), Fraction(d.area[0]), Fraction(d.area[3]),
                    Fraction(d.area[1]), unsigned(d.mode));
    }
    // The page size below is limited by the mixer, so its frame size is part of the name as well;
    // pages made for one mixer size are not picked up under another.
    const CPointV working = PicSize_GetMixerFrameSize();
    // Without a cache folder both paths stay empty. LoadCache and Reset then return false, and
    // SaveCache does nothing.
    if (!m_folder.IsEmpty()) {
        CStr base;
        base.Format(u"%s/%s_%d_%d", m_folder.GetString(), name.GetString(), int(working.x), int(working.y));
        m_dataPath = base + u".~pft";
        m_summaryPath = base + u".~tskm";
    }
    // At least 1 in each direction, so that an empty frame size cannot lead to a page without
    // pixels or a division by zero.
    PicSize_SetFloat(m_preSize, float(std::max(d.frameWidth, 1)), float(std::max(d.frameHeight, 1)));
    PicSize_LimitToMixer(m_preSize);

    // A preview is complete as soon as its page file exists, although no page is rendered yet:
    // GetPage renders each page when it is first asked for.
    if (d.doNotKeep) {
        if (Reset()) Report(kJobComplete, 100.0f);
        else Report(kJobFailed, 0.0f);
    } else if (!LoadCache()) {
        Report(kJobPending, 0.0f);
    }
    // Joined last, when paths, page size and state are set, because the chain may call Process
    // from here on.
    TextParseJob_GetSkimChain().AddJob(this);
    m_onChain = true;
}

CTextParseJob::~CTextParseJob()
{
    // Off the chain before anything is torn down, and before the lock is taken.
    if (m_onChain) TextParseJob_GetSkimChain().RemoveJob(this);
    CCritLock lock(m_lock);
    m_skims.Assign(0);
    DropPair();
    // A preview's files go with the job. The descriptor is closed first, then both files are
    // removed and no summary is written.
    if (m_description.doNotKeep) {
        CloseData();
        if (!m_dataPath.IsEmpty()) Fs_Remove(m_dataPath.ToUtf8());
        if (!m_summaryPath.IsEmpty()) Fs_Remove(m_summaryPath.ToUtf8());
    } else {
        SaveCache();
    }
    m_source.reset();
    CloseData();
}

void CTextParseJob::Report(int32_t state, float progress) { UpdateProgress(SysTimer_GetSeconds(), 0, state, progress); }

// The descriptor is set to -1, so closing twice does no harm and the other methods can tell that
// no page file is open.
void CTextParseJob::CloseData()
{
    if (m_dataFd >= 0) Fs_Close(m_dataFd);
    m_dataFd = -1;
}

bool CTextParseJob::LoadCache()
{
    CCritLock lock(m_lock);
    CloseData();
    if (m_summaryPath.IsEmpty()) return false;
    const std::vector<uint8_t> bytes = ParseJob_ReadCacheFile(m_summaryPath, kMaxSummaryBytes);
    if (bytes.empty()) return false;
    // Write access is needed too: entries that come back "not stored" are rendered later and
    // appended through this same descriptor.
    FsOpenRequest request;
    request.access = kFsAccessRead | kFsAccessWrite;
    request.refuseLinks = true;
    const FsOpened opened = Fs_OpenOwned(m_dataPath.ToUtf8(), request);
    if (opened.status != FsStatus::Ok) return false;
    // The bytes of an uncompressed 32-bit page serve as the upper limit for a stored one; at 640 ×
    // 360 that is 921600.
    const CPointV pre = PicSize_GetIntSize(m_preSize);
    TextSummary summary;
    // Only the page file this description names is ever opened; the summary's own path
    // must agree with it, so a summary cannot choose which file gets written.
    const bool usable = TextSummary_Parse(bytes.data(), bytes.size(), Fs_GetSize(opened.fd), int64_t(pre.x) * pre.y * 4, summary) &&
                        summary.version == GetAppVersion() && summary.dataPath == m_dataPath &&
                        summary.dataTime == Fs_GetWriteTime(opened.fd);
    // The version has to be equal, not just recent, and the write time must be the one SaveCache
    // noted, so a page file changed since then is not used.
    if (!usable) {
        // The descriptor is not yet in m_dataFd, so CloseData would not close it.
        Fs_Close(opened.fd);
        return false;
    }
    m_dataFd = opened.fd;
    m_extent = summary.extent;
    m_pages = std::move(summary.pages);
    m_skims.Assign(m_pages.size());
    File_MarkUsed(m_summaryPath);
    File_MarkUsed(m_dataPath);
    Report(kJobComplete, 100.0f);
    MediaInfoCache_BumpStamp();
    return true;
}

bool CTextParseJob::Reset()
{
    CCritLock lock(m_lock);
    m_skims.Assign(0);
    DropPair();
    // Cleared before EnsureSource, which replaces the table only when the page count differs.
    // Without this, a text with the same number of pages would keep offsets into the file that is
    // deleted below.
    m_pages.clear();
    m_source.reset();
    // Lays out the text and sizes the page table even if no file can be made afterwards.
    EnsureSource();
    CloseData();
    if (m_dataPath.IsEmpty()) return false;
    // The old pair has to be gone before the exclusive creation below, which would fail on an
    // existing file. The summary goes first, so that an interruption does not leave it describing
    // a missing page file.
    Fs_Remove(m_summaryPath.ToUtf8());
    Fs_Remove(m_dataPath.ToUtf8());
    // User-only, made exclusively: never through a link, never someone else's file.
    const FsOpened created = Fs_CreateNew(m_dataPath.ToUtf8());
    if (created.status != FsStatus::Ok) return false;
    m_dataFd = created.fd;
    return true;
}

// The source is made only when it is needed. A job loaded from the cache has none until some page
// must be rendered.
void CTextParseJob::EnsureSource()
{
    CCritLock lock(m_lock);
    if (!m_source) {
        m_source = std::make_unique<CTextFrameSource>(m_description, PicSize_GetIntSize(m_preSize));
        m_extent = m_source->GetExtent();
    }
    const auto count = size_t(m_source->GetPageCount());
    // A different page count means that the stored offsets belong to another layout, so the whole
    // table and the skims start again as "not stored".
    if (count != m_pages.size()) {
        m_pages.assign(count, TextPageEntry());
        m_skims.Assign(count);
    }
}

void CTextParseJob::SaveCache()
{
    CCritLock lock(m_lock);
    if (m_summaryPath.IsEmpty()) return;
    bool saved = false;
    if (m_dataFd >= 0) {
        // Closed before the write time is read, so that the time noted is the one left by the last
        // write. LoadCache compares it for equality.
        CloseData();
        TextSummary summary;
        summary.version = GetAppVersion();
        summary.dataPath = m_dataPath;
        summary.dataTime = File_GetWriteTime(m_dataPath);
        summary.extent = m_extent;
        summary.pages = m_pages;
        try {
            const std::vector<uint8_t> bytes = TextSummary_Build(summary);
            saved = ParseJob_ReplaceCacheFile(m_summaryPath, "tskm", bytes.data(), bytes.size());
        } catch (const CExcptFile&) {
            saved = false;
        } catch (const std::bad_alloc&) {
            saved = false;
        }
    }
    // Also reached when no page file was open. One file is of no use without the other, so both
    // are removed and the next job renders again.
    if (!saved) {
        Fs_Remove(m_summaryPath.ToUtf8());
        Fs_Remove(m_dataPath.ToUtf8());
    }
}

// Each failure gives null, which GetPage takes as the sign to render the page.
CVideoBuffer* CTextParseJob::ReadPage(int32_t index)
{
    CCritLock lock(m_lock);
    if (index < 0 || size_t(index) >= m_pages.size() || m_dataFd < 0) return nullptr;
    const TextPageEntry entry = m_pages[size_t(index)];
    if (entry.offset < 0 || entry.size <= 0) return nullptr;
    const CPointV size = PicSize_GetIntSize(m_preSize);
    // Checked before the buffer is allocated. StorePage limits an entry only to the int32_t range,
    // so a JPEG larger than the raw page is turned away here.
    if (int64_t(entry.size) > int64_t(size.x) * size.y * 4) return nullptr;
    try {
        std::vector<uint8_t> bytes(size_t(entry.size));
        if (Fs_ReadAt(m_dataFd, bytes.data(), bytes.size(), entry.offset) != bytes.size()) return nullptr;
        FrameHold page(new CVideoBuffer(size, kPixelRgb32));
        page->SetTopDown(true);
        if (!page->GetPlane(0) || !Jpeg_Decompress(bytes, page->GetPlane(0), page->GetPitch(0), size.x, size.y, 32))
            return nullptr;
        // The holder lets go without releasing, so the reference passes to the caller.
        return page.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool CTextParseJob::StorePage(const CVideoBuffer& page, int32_t index)
{
    CCritLock lock(m_lock);
    if (index < 0 || size_t(index) >= m_pages.size() || m_dataFd < 0) return false;
    try {
        std::vector<uint8_t> bytes;
        // The page table keeps sizes as int32_t, so a larger JPEG could not be recorded.
        if (!VideoCache_EncodeFrame(page, bytes, kPageQuality) || bytes.empty() || bytes.size() > size_t(INT32_MAX))
            return false;
        // Pages are appended, never overwritten. With 5000 bytes in the file, a JPEG of 1200 gets
        // the entry {5000, 1200} and the next page starts at 6200.
        const int64_t end = Fs_GetSize(m_dataFd);
        if (end < 0 || Fs_WriteAt(m_dataFd, bytes.data(), bytes.size(), end) != bytes.size()) return false;
        // Entered only after the complete write; a short write leaves the old entry standing, and
        // its bytes are skipped by the next append.
        m_pages[size_t(index)] = {end, int32_t(bytes.size())};
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

CVideoBuffer* CTextParseJob::GetPage(int32_t index, bool skim)
{
    CCritLock lock(m_lock);
    FrameHold page(ReadPage(index));
    if (!page) {
        EnsureSource();
        // Checked again here, since EnsureSource may just have given the table a different length.
        if (index < 0 || size_t(index) >= m_pages.size()) return nullptr;
        FrameHold rendered(m_source->RenderPage(index));
        const CPointV size = PicSize_GetIntSize(m_preSize);
        // ReadPage decodes at exactly the pre-render size, so a page of another size is scaled to
        // it before it is stored or returned.
        if (rendered->GetWidth() == size.x && rendered->GetHeight() == size.y) {
            page = std::move(rendered);
        } else {
            page.reset(new CVideoBuffer(size, kPixelRgb32));
            page->SetTopDown(true);
            if (!page->GetPlane(0) || !page->ResizeFromBuffer(*rendered)) return nullptr;
        }
        // A page that cannot be stored stays "not stored" and is rendered again when needed.
        StorePage(*page, index);
    }
    if (!skim) return page.release();
    PicSize fitted;
    // Fitted from the frame size, not from the page size, which the mixer may have limited.
    PicSize_SetFloat(fitted, float(std::max(m_description.frameWidth, 1)), float(std::max(m_description.frameHeight, 1)));
    PicSize_FitInto(fitted, float(kSkimBox), float(kSkimBox));
    FrameHold small(new CVideoBuffer(PicSize_GetIntSize(fitted), kPixelRgb32));
    small->SetTopDown(true);
    if (!small->GetPlane(0) || !small->ResizeFromBuffer(*page)) return nullptr;
    return small.release();
}

CVideoBuffer* CTextParseJob::GetFrame(CPointV* frameSize, PicSize* preSize, double t, double duration)
{
    if (!IsComplete()) return nullptr;
    CCritLock lock(m_lock);
    // Both sizes are filled in before the page checks, so a complete job reports them even when no
    // picture comes back.
    if (frameSize) *frameSize = CPointV(m_description.frameWidth, m_description.frameHeight);
    if (preSize) *preSize = m_preSize;
    if (m_pages.empty()) return nullptr;
    const double p = ProgressOf(t, duration);
    // The view can straddle two pages, so page k and its successor are fetched together.
    const int32_t k = CTextFrameSource::PageAt(m_extent, m_description, p);
    if (k < 0 || size_t(k) >= m_pages.size()) return nullptr;
    CVideoBuffer* pa = nullptr;
    CVideoBuffer* pb = nullptr;
    TakePair(k, pa, pb);
    // These references are the caller's own, released on every way out; the pair cache holds its
    // own.
    FrameHold a(pa), b(pb);
    if (!a) return nullptr;
    return CTextFrameSource::ComposeScroll(m_extent, *a, p, m_description, b.get());
}

void CTextParseJob::TakePair(int32_t k, CVideoBuffer*& a, CVideoBuffer*& b)
{
    CVideoBuffer* wanted[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t index = k + i;
        // Past the last page the second place stays null, and ComposeScroll is given no second
        // page.
        if (size_t(index) >= m_pages.size()) break;
        for (int32_t j = 0; j < 2 && !wanted[i]; ++j)
            if (m_pair[j] && m_pairIndex[j] == index) {
                wanted[i] = m_pair[j];
                // DropPair below releases the cached references, so a page that is to be kept
                // needs one more first. When the pair moves from 4 and 5 to 5 and 6, page 5
                // survives this way and only page 6 is fetched.
                wanted[i]->AddRef();
            }
        if (!wanted[i]) wanted[i] = GetPage(index, false);
    }
    DropPair();
    for (int32_t i = 0; i < 2; ++i) {
        m_pair[i] = wanted[i];
        m_pairIndex[i] = wanted[i] ? k + i : -1;
        // Two references in the end: one for the cache, one for the caller.
        if (wanted[i]) wanted[i]->AddRef();
    }
    a = wanted[0];
    b = wanted[1];
}

void CTextParseJob::DropPair()
{
    for (int32_t i = 0; i < 2; ++i) {
        RefPtr_Release(m_pair[i]);
        m_pairIndex[i] = -1;
    }
}

CVideoBuffer* CTextParseJob::GetSkimPage(int32_t index)
{
    CCritLock lock(m_lock);
    CVideoBuffer* page = m_skims.Get(index, SysTimer_GetSeconds());
    // Taken while the lock is still held, so that the page outlives its removal from the table.
    if (page) page->AddRef();
    return page;
}

// Unlike GetFrame, this does not decode or render on the calling thread. It uses the skims already
// loaded and returns null while one it needs is missing.
CVideoBuffer* CTextParseJob::GetSkimFrameAt(double t, double duration)
{
    CCritLock lock(m_lock);
    if (m_pages.empty()) return nullptr;
    const double p = ProgressOf(t, duration);
    const int32_t k = CTextFrameSource::PageAt(m_extent, m_description, p);
    if (k < 0 || size_t(k) >= m_pages.size()) return nullptr;
    FrameHold a(GetSkimPage(k));
    if (!a) return nullptr;
    if (size_t(k) + 1 == m_pages.size()) return CTextFrameSource::ComposeScroll(m_extent, *a, p, m_description, nullptr);
    FrameHold b(GetSkimPage(k + 1));
    // A missing second page gives no picture at all, so the cell counts as missing instead of
    // being shown half filled.
    if (!b) return nullptr;
    return CTextFrameSource::ComposeScroll(m_extent, *a, p, m_description, b.get());
}

void CTextParseJob::Process(DaisyJobCtx& ctx)
{
    // Only tries the lock: while another thread is using the job, it reports busy and returns
    // instead of holding up the chain.
    CCritLock lock(m_lock, CCritLock::kTry);
    if (!lock.IsHeld()) {
        ctx.busy = 1;
        return;
    }
    // The table decides which page to load; GetPage reads it or renders it and returns it at skim
    // size.
    m_skims.Tick(ctx, [this](int32_t index) { return GetPage(index, true); });
}

void CTextParseJob::Prepare(const CStr& cacheFolder)
{
    CCritLock lock(m_lock);
    if (!Reset()) {
        Report(kJobFailed, 0.0f);
        return;
    }
    m_rendered = 0;
    OpenMonitor(cacheFolder);
}

void CTextParseJob::Step(double now, uint32_t paused)
{
    CCritLock lock(m_lock);
    if (GetState() == kJobFailed) return;
    if (paused) {
        UpdateProgress(now, paused, kJobRunning, 0.0f);
        return;
    }
    const auto count = int32_t(m_pages.size());
    if (m_rendered < count) {
        FrameHold page(GetPage(m_rendered, false));
        // Counted even when the page came back null, so one failing page cannot hold the job in
        // place; GetPage tries it again on demand. With 4 pages the first step reports 25 percent.
        ++m_rendered;
        UpdateProgress(now, 0, kJobRunning, float(m_rendered) / float(count) * 100.0f);
        return;
    }
    // Reached one call after the last page, or at once for a text without pages.
    UpdateProgress(now, 0, kJobFinalising, 100.0f);
}

void CTextParseJob::Finish()
{
    CCritLock lock(m_lock);
    // Only a job that got through all its steps becomes complete; a failed or interrupted one
    // keeps its state.
    if (GetState() == kJobFinalising) Report(kJobComplete, 100.0f);
    CloseMonitor();
    // The pages now come from the file. EnsureSource makes the source again if one has to be
    // rendered after all.
    m_source.reset();
    MediaInfoCache_BumpStamp();
}

void CTextParseJob::DrawSkim(const SkimDrawRequest& request, CRectV& missing, bool measure)
{
    missing = CRectV();
    const int32_t height = request.bottom - request.top;
    if (request.clip.IsEmpty() || height < 20 || !IsComplete() || !request.dc) return;
    CCritLock lock(m_lock);
    const CTextDescription& d = m_description;
    if (d.frameWidth <= 0 || d.frameHeight <= 0) return;
    const int32_t h = height;
    // Cells have the shape of the frame. A height of 60 with a 1920 × 1080 frame gives a width of
    // 106, of which 6 are the gap, and a picture 48 high.
    const int32_t w = std::max(1, int32_t(int64_t(h) * d.frameWidth / d.frameHeight));
    const int32_t pictureHeight = h - 12;
    if (w - 6 <= 2 || pictureHeight <= 2) return;
    const double cellTime = w * request.secondsPerPixel;
    const double duration = request.rightTime - request.leftTime;
    // Cells wholly left of the clip are skipped. With a width of 106 and a clip starting 330 from
    // the left edge, drawing begins at cell 3, and its time is moved on to match.
    const int32_t first = std::max(0, (request.clip.left - request.left) / w);
    double t = first * cellTime;
    const bool labels = !request.noLabels && w - 6 > 10 && pictureHeight > 10;

    SkimPainter painter(*request.dc, request.clip, measure);
    int32_t x = request.left + first * w + 6;
    // Starts as the whole clip; its left edge follows the finished cells and stops at the first
    // missing one, so the caller gets the strip from there to the right end.
    missing = request.clip;
    missing.left = x;
    bool anyMissing = false;
    while (x < request.clip.right) {
        const CRectV cell(x, request.top + 6, x + w - 6, request.top + 6 + pictureHeight);
        if (!measure) {
            FrameHold picture(GetSkimFrameAt(t, duration));
            if (picture && !request.noBackground) {
                FrameHold over(picture->ResizeOverColour(picture->GetSize(), request.background));
                if (over) picture = std::move(over);
            }
            if (picture) {
                painter.Fit(*picture, cell);
            } else {
                painter.Black(cell);
                anyMissing = true;
            }
        } else if (!m_skims.Get(CTextFrameSource::PageAt(m_extent, d, ProgressOf(t, duration)), SysTimer_GetSeconds())) {
            // Measuring paints no pictures, but asking the table for the page also queues it when
            // it is not loaded.
            anyMissing = true;
        }
        if (labels) painter.Label(SkimLabel(t, duration).GetString(), cell);
        x += w;
        if (!anyMissing) missing.left = x;
        t += cellTime;
    }
    // With no cell missing, the left edge has passed the right one and the result is empty.
    if (missing.left >= missing.right) missing = CRectV();
}

CStr CTextParseJob::SkimLabel(double t, double duration)
{
    CCritLock lock(m_lock);
    // With an extent 2160 high, a frame height of 1080 and half the time gone, the position is
    // 1080 and the label reads "2.0".
    const double position = duration > 0.0001 ? t / duration * m_extent.y : 0.0;
    CStr text;
    text.Format(u"%0.01f", double(int32_t(position)) / std::max(m_description.frameHeight, 1) + 1.0);
    return text;
}

int32_t CTextParseJob::GetPageCount()
{
    CCritLock lock(m_lock);
    return int32_t(m_pages.size());
}

CPointV CTextParseJob::GetExtent()
{
    CCritLock lock(m_lock);
    return m_extent;
}

// Returned as a copy, so pages stored later do not change the caller's table.
std::vector<TextPageEntry> CTextParseJob::GetPageTable()
{
    CCritLock lock(m_lock);
    return m_pages;
}

}  // namespace velmor
