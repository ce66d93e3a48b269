/*
 * Keeps a reduced picture of a still image in the store and loads a smaller skim picture from it
 * for drawing. The constructor sets the job complete when a picture of the right size is stored;
 * otherwise Step decodes and stores one and Finish completes the job. For the skim,
 * ImageParseJob_DrawSkim only sets a request flag, Process on the skim chain loads the picture,
 * and a later paint draws it and renews its time of last use. Both sides share the skim fields
 * under m_lock.
 */
#include "analysis/ImageParseJob.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "analysis/MediaFile.h"
#include "analysis/SapStore.h"
#include "analysis/SkimDraw.h"
#include "analysis/VideoCache.h"
#include "foundation/Exceptions.h"
#include "foundation/SysTimer.h"
#include "media/ImageSource.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

constexpr double kSkimKeep = 5.0;
constexpr int32_t kSkimBox = 200;
constexpr int32_t kMinCellWidth = 10;

struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
using FrameHold = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// A size with at most as many pixels as the working frame, aspect kept.
PicSize LimitedSize(const CPointV& size)
{
    PicSize limited;
    PicSize_SetFloat(limited, float(size.x), float(size.y));
    PicSize_SetFloat(limited, float(limited.width), float(limited.height));
    PicSize_LimitToMixer(limited);
    return limited;
}

// The picture of the signature's record type 2 as stored (unturned); null without one
// that decodes.
CVideoBuffer* ReadStored(const MediaSig& sig)
{
    CXBuffer* record = Sap_ReadRecord(kSapStillPicture, sig);
    if (!record) return nullptr;
    CVideoBuffer* picture =
        StillRecord_Decode(std::span<const uint8_t>(record->GetValidData(), size_t(record->GetLength())));
    record->Release();
    return picture;
}

}  // namespace

CThreadDaisyChain& ImageParseJob_GetSkimChain()
{
    static CThreadDaisyChain chain(3);
    return chain;
}

CImageParseJob::CImageParseJob(const CStr& path) : CParseJob(path, kParseImage)
{
    m_media = CMediaFile::Lookup(path);
    bool cached = false;
    if (m_media && m_media->IsImage()) {
        Sap_Pin(m_media->GetSignature(), true);
        m_pinned = true;
        // Set before IsCached, which compares the stored picture with it.
        m_storedSize = LimitedSize(m_media->GetFrameSize());
        cached = IsCached();
    }
    SetState(cached ? kJobComplete : kJobPending);
    if (!m_media) return;
    // Read after IsCached, which may itself mark the media changed, so that Process does not take
    // that mark for a new change.
    m_changeSeen = m_media->GetChangeCount();
    // Done last, since Process may run from here on and uses the fields set above.
    ImageParseJob_GetSkimChain().AddJob(this);
    m_onChain = true;
}

CImageParseJob::~CImageParseJob()
{
    // Off the chain first, before the skim and the media that Process uses are let go. The unpin
    // comes before the media's release because it needs the signature.
    if (m_onChain) ImageParseJob_GetSkimChain().RemoveJob(this);
    if (m_pinned) Sap_Pin(m_media->GetSignature(), false);
    ReleaseSkim();
    RefPtr_Release(m_media);
}

void CImageParseJob::ReleaseSkim()
{
    if (m_skim) m_skim->Release();
    m_skim = nullptr;
}

void CImageParseJob::Prepare(const CStr& cacheFolder) { OpenMonitor(cacheFolder); }

void CImageParseJob::Step(double now, uint32_t paused)
{
    CCritLock lock(m_lock);
    if (paused) {
        UpdateProgress(now, paused, kJobRunning, 0.0f);
        return;
    }
    bool stored = false;
    if (m_media && m_media->IsImage()) {
        try {
            bool ok = false;
            CImageSource source(GetPath(), ok);
            FrameHold frame(ok ? source.GetFrame(0, PicSize_GetIntSize(m_storedSize)) : nullptr);
            // Formats other than RGB32 and RGB24 are converted before encoding. A null result
            // leaves frame empty, and the job ends as failed.
            if (frame && !frame->IsRGB32() && frame->GetPixelFormat() != kPixelRgb24)
                frame.reset(frame->GetRGB24());
            // The encoder's output grows as it needs: a small picture's tables alone may
            // be larger than its pixels.
            std::vector<uint8_t> record;
            if (frame && StillRecord_Build(*frame, record) && record.size() <= size_t(INT32_MAX))
                stored = Sap_WriteRecord(kSapStillPicture, m_media->GetSignature(), record.data(),
                                         int32_t(record.size()));
        } catch (const CException&) {
            stored = false;
        } catch (const std::bad_alloc&) {
            stored = false;
        }
    }
    // Without a stored record, whatever the cause, the job fails; with one it stays in finalising
    // until Finish.
    UpdateProgress(now, 0, stored ? kJobFinalising : kJobFailed, 100.0f);
}

void CImageParseJob::Finish()
{
    {
        CCritLock lock(m_lock);
        if (IsFinalising()) SetState(kJobComplete);
        CloseMonitor();
    }
    if (m_media) {
        // Views that show the media draw it again.
        m_media->MarkChanged();
        MediaInfoCache_BumpStamp();
    }
}

CVideoBuffer* CImageParseJob::ReadPicture()
{
    // GetFrame and Process already hold m_lock when they call this, so the lock must let the same
    // thread enter twice.
    CCritLock lock(m_lock);
    if (!m_media) return nullptr;
    try {
        FrameHold picture(ReadStored(m_media->GetSignature()));
        if (!picture) return nullptr;
        FrameHold turned(picture->GetOrientedRGB32(m_media->GetOrientation()));
        if (!turned) return nullptr;
        // An independent picture: the turn hands back the same one when there is none.
        if (turned.get() == picture.get()) return picture.release();
        // In either return the other hold drops its reference, which leaves the caller with one.
        return turned.release();
    } catch (const CException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Decodes the stored picture to learn its size, so this costs more than a lookup. Any failure
// counts as not cached, which leaves a new job pending and has Step write the record again.
bool CImageParseJob::IsCached()
{
    CCritLock lock(m_lock);
    if (!m_media) return false;
    // The size is that of the picture as stored: its orientation turns it later.
    FrameHold picture;
    try {
        picture.reset(ReadStored(m_media->GetSignature()));
    } catch (...) {
        return false;
    }
    const bool cached = picture && picture->GetWidth() == m_storedSize.width && picture->GetHeight() == m_storedSize.height;
    if (cached) m_media->MarkChanged();
    return cached;
}

// size and displaySize are filled in even when the picture does not decode and null is returned;
// before completion they are left untouched.
CVideoBuffer* CImageParseJob::GetFrame(PicSize* size, CPointV* displaySize)
{
    if (!IsComplete()) return nullptr;
    CCritLock lock(m_lock);
    if (!m_media) return nullptr;
    FrameHold picture(ReadPicture());
    FrameHold frame(picture ? picture->GetRGB32() : nullptr);
    const CPointV display = m_media->GetDisplaySize(true);
    if (displaySize) *displaySize = display;
    if (size) *size = LimitedSize(display);
    return frame.release();
}

PicSize CImageParseJob::GetStoredSize()
{
    CCritLock lock(m_lock);
    return m_storedSize;
}

bool CImageParseJob::HasSkim()
{
    CCritLock lock(m_lock);
    return m_skim != nullptr;
}

void CImageParseJob::Process(DaisyJobCtx& ctx)
{
    CCritLock lock(m_lock, CCritLock::kTry);
    // Step holds the lock through a whole decode and encode; the chain's thread reports busy
    // instead of waiting for it.
    if (!lock.IsHeld()) {
        ctx.busy = 1;
        return;
    }
    ctx.wantedWait = ctx.wantedWait < 0 ? 50 : std::min(ctx.wantedWait, 50);
    if (!m_media) return;
    const int32_t changes = m_media->GetChangeCount();
    if (changes != m_changeSeen) {
        ReleaseSkim();
        m_changeSeen = changes;
    }
    // ctx.now is compared with times that drawing takes from SysTimer_GetSeconds, so both must
    // come from the same clock.
    if (m_skim && ctx.now - m_skimLastUse > kSkimKeep) {
        ReleaseSkim();
        m_skimRequested = 0;
    }
    if (!m_skimRequested || m_skim) return;
    try {
        FrameHold picture(ReadPicture());
        if (picture) {
            PicSize box;
            const CPointV display = m_media->GetDisplaySize(true);
            PicSize_SetFloat(box, float(display.x), float(display.y));
            // A display size of 1000 × 500 gives min(0.2, 0.4) = 0.2 and a 200 × 100 skim; smaller
            // pictures are scaled up.
            const double scale = std::min(double(kSkimBox) / box.width, double(kSkimBox) / box.height);
            PicSize_SetFloat(box, float(box.width * scale), float(box.height * scale));
            const CPointV size = PicSize_GetIntSize(box);
            FrameHold skim;
            if (picture->IsRGB32()) {
                skim.reset(picture->ResizeOverColour(size, 0));
            } else {
                skim.reset(MemMgr_GetVideoBuffer(size, picture->GetPixelFormat()));
                if (!skim->ResizeFromBuffer(*picture)) skim.reset();
            }
            if (skim) skim->SetTopDown(picture->IsTopDown());
            m_skim = skim.release();
        }
    } catch (const CException&) {
    } catch (const std::bad_alloc&) {
    }
    // A picture that does not decode is not asked for again until the next paint.
    m_skimRequested = 0;
    // Loading counts as a use, so a fresh skim has five seconds to be painted before the check
    // above drops it.
    m_skimLastUse = ctx.now;
}

void ImageParseJob_DrawSkim(CImageParseJob& job, const SkimDrawRequest& request, CRectV& missing, bool measure)
{
    missing = CRectV();
    const int32_t height = request.bottom - request.top;
    if (request.clip.IsEmpty() || height < 20 || !job.IsComplete() || !request.dc) return;
    CCritLock lock(job.m_lock);
    if (!job.m_media) return;
    if (measure) {
        // Measuring keeps a loaded skim alive but does not request one.
        if (job.m_skim) job.m_skimLastUse = SysTimer_GetSeconds();
        return;
    }
    const int32_t h = height;
    // Height 60 at aspect 1.5 gives cells 90 wide, holding pictures of 84 × 48.
    const int32_t w = std::max(1, int32_t(job.m_media->GetDisplayAspect() * float(h)));
    const int32_t pictureHeight = h - 12 > 0 ? h - 12 : 1;
    const int32_t pictureWidth = std::max(1, w - 6);
    const int32_t offset = request.clip.left - request.left;
    // Rounds down on both sides of zero. With w = 90, offset 200 gives cell 2 and offset -50 gives
    // cell -1, where plain division would give 0 and leave out the cell at the clip's left edge.
    const int32_t first = offset >= 0 ? offset / w : -((-offset + w - 1) / w);
    int32_t x = request.left + w * first + 6;
    missing = request.clip;
    missing.left = x;
    if (job.m_skim) {
        job.m_skimLastUse = SysTimer_GetSeconds();
        const int32_t cellWidth = std::max(kMinCellWidth, w);
        SkimPainter painter(*request.dc, request.clip, false);
        while (x < request.clip.right) {
            painter.Fit(*job.m_skim, CRectV(x, request.top + 6, x + pictureWidth, request.top + 6 + pictureHeight));
            x += cellWidth;
            // The missing part shrinks from the left with each painted cell; once it passes the
            // clip's right edge it is reset to empty below.
            missing.left = x;
        }
    } else {
        job.m_skimRequested = 1;
    }
    if (missing.left >= missing.right) missing = CRectV();
}

}  // namespace velmor
