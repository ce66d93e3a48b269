/*
 * Keeps one media file's details current in the four panes, with the slow reading on a worker
 * thread and the showing on the UI tick. SetFile stores a path and raises two events; the worker's
 * tick runs Reload, which fills the panes' pending data, and then ThumbnailStep. Reload sets
 * m_loaded, and ApplyLoaded moves the pending data into the controls and lays them out. m_lock
 * guards the path, the record and its change count, while the video pane's own lock guards the
 * picture state.
 */
#include "browser/propdlg/MediaPropPaneMgr.h"

#include <algorithm>

#include "analysis/MediaFile.h"
#include "foundation/SysTimer.h"
#include "media/ImageSource.h"
#include "media/VideoBuffer.h"
#include "shell/picture/PicSize.h"

namespace velmor {
namespace {

constexpr int32_t kPaneInset = 4;
constexpr int32_t kWorkerLevel = 1;

// The far edges stop at the moved near ones, so a tiny rectangle becomes empty instead of
// inverted: a span of 10 to 16 ends as 14 to 14.
CRectV Shrunk(CRectV r)
{
    r.left += kPaneInset;
    r.top += kPaneInset;
    r.right = std::max(r.left, r.right - kPaneInset);
    r.bottom = std::max(r.top, r.bottom - kPaneInset);
    return r;
}

}  // namespace

bool MediaProp_IsEmptyPath(const CFilePathPtr& path) { return path.GetText().IsEmpty(); }

bool MediaProp_IsSamePath(const CFilePathPtr& a, const CFilePathPtr& b)
{
    // Emptiness is settled first, so Get() is dereferenced just for two paths that both have text.
    const bool emptyA = MediaProp_IsEmptyPath(a), emptyB = MediaProp_IsEmptyPath(b);
    if (emptyA || emptyB) return emptyA == emptyB;
    return a.Get()->IsEqual(*b.Get());
}

CMediaPropPaneMgr::CMediaPropPaneMgr(CGrob* parent)
    : CGrob(parent, false), m_general(this), m_audio(this), m_video(this), m_tags(this)
{
    m_worker = std::make_unique<CWorker>(*this);
    m_worker->Start(kWorkerLevel);
}

CMediaPropPaneMgr::~CMediaPropPaneMgr()
{
    // The event makes a running GetThumbnail give up, so the worker ends soon. The worker must be
    // gone before m_media is released, because its tick uses that record.
    m_fileChanged.Set();
    m_worker.reset();
    CCritLock lock(m_lock);
    RefPtr_Release(m_media);
}

int32_t CMediaPropPaneMgr::SetFile(const CFilePathPtr& path)
{
    CCritLock lock(m_lock);
    if (MediaProp_IsSamePath(m_path, path)) return 1;
    m_path = path;
    // Path and events change under one lock. Reload relies on this when it looks at m_reload to
    // decide whether m_fileChanged may be cleared.
    m_fileChanged.Set();
    m_reload.Set();
    return 1;
}

CFilePathPtr CMediaPropPaneMgr::GetFile()
{
    CCritLock lock(m_lock);
    return m_path;
}

CMediaFile* CMediaPropPaneMgr::GetMedia()
{
    CCritLock lock(m_lock);
    // The reference is taken under the lock because the worker may swap the record at once
    // afterwards. The caller has to release it.
    if (m_media) m_media->AddRef();
    return m_media;
}

void CMediaPropPaneMgr::SetTab(int32_t tab)
{
    if (tab == m_tab) return;
    m_tab = tab;
    Layout();
}

void CMediaPropPaneMgr::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    Layout();
}

void CMediaPropPaneMgr::Layout()
{
    const CRectV r = GetRect();
    // A tab number outside 0 to 3 is laid out like kTabAll.
    const bool all = m_tab == kTabAll || m_tab < 0 || m_tab > kTabTags;
    m_general.SetVisible(all);
    m_audio.SetVisible(all || m_tab == kTabAudio);
    m_video.SetVisible(all || m_tab == kTabVideo);
    m_tags.SetVisible(all || m_tab == kTabTags);
    if (!all) {
        if (m_tab == kTabAudio) {
            m_audio.ShowOverride(true);
            m_audio.SetPlacement(Shrunk(r));
        } else if (m_tab == kTabVideo) {
            m_video.SetPlacement(Shrunk(r));
        } else {
            m_tags.SetPlacement(Shrunk(r));
        }
        InvalidateAll();
        return;
    }
    // Must come before the heights are read: the audio pane's preferred height includes the
    // override group while that is shown.
    m_audio.ShowOverride(false);
    const int32_t generalBottom = std::min(r.top + m_general.GetPreferredHeight(), r.bottom);
    m_general.SetPlacement(Shrunk(CRectV(r.left, r.top, r.right, generalBottom)));
    const int32_t middle = r.left + (r.right - r.left) / 2;
    const int32_t audioBottom = std::min(generalBottom + m_audio.GetPreferredHeight(), r.bottom);
    const int32_t tagsBottom = std::min(generalBottom + m_tags.GetPreferredHeight(), r.bottom);
    // Both columns end with the taller one. With r 600 by 500, a general pane of 70 and columns of
    // 160, they span 70 to 230 and the video pane gets 230 to 500.
    const int32_t columnsBottom = std::max(audioBottom, tagsBottom);
    m_audio.SetPlacement(Shrunk(CRectV(r.left, generalBottom, middle, columnsBottom)));
    m_tags.SetPlacement(Shrunk(CRectV(middle, generalBottom, r.right, columnsBottom)));
    m_video.SetPlacement(Shrunk(CRectV(r.left, columnsBottom, r.right, r.bottom)));
    InvalidateAll();
}

bool CMediaPropPaneMgr::ApplyLoaded()
{
    if (!m_loaded.IsSet()) return false;
    // Reset before the panes apply, so a load that finishes meanwhile sets the event again and the
    // next tick shows it.
    m_loaded.Reset();
    m_general.Apply();
    m_audio.Apply();
    m_video.Apply();
    m_tags.Apply();
    Layout();
    return true;
}

void CMediaPropPaneMgr::OnTick(const CGrobTickInfo& /*tick*/) { ApplyLoaded(); }

void CMediaPropPaneMgr::WorkerTick(ThreadTickCtx& /*ctx*/)
{
    // Set before m_reload is cleared, so IsBusy shows no gap between request and load.
    m_busy.Set();
    bool reload = m_reload.IsSet();
    if (!reload) {
        CCritLock lock(m_lock);
        if (m_media) {
            if (m_media->IsDetached()) {
                // Dropped from the shared map: a fresh record is looked up.
                RefPtr_Release(m_media);
                reload = true;
            } else {
                reload = m_media->GetChangeCount() != m_changeCount;
            }
        }
    }
    if (reload) {
        // Cleared before Reload copies the path. A SetFile after that raises it again and gets its
        // own pass; clearing it later would lose that request.
        m_reload.Reset();
        Reload();
    }
    m_busy.Reset();
    ThumbnailStep();
}

void CMediaPropPaneMgr::Reload()
{
    CFilePathPtr path;
    {
        CCritLock lock(m_lock);
        path = m_path;
    }
    // No path shows empty rows; so does a file that went away, which the signature cache
    // would still know by its path.
    CMediaFile* media =
        !MediaProp_IsEmptyPath(path) && CFilePathPtr::Exists(path) ? CMediaFile::Lookup(path.GetText()) : nullptr;
    {
        CCritLock lock(m_lock);
        RefPtr_Release(m_media);
        m_media = media;
        // Read before the panes are filled, so a change to the record during filling is noticed on
        // the next tick.
        m_changeCount = media ? media->GetChangeCount() : 0;
    }
    // A file that cannot be read (gone, emptied) shows empty rows, never the facts of the
    // file shown before it.
    m_general.Fill(path, media);
    m_audio.GetRows().Fill(path, media);
    m_audio.GetOverride().SetMedia(media);
    m_video.Fill(path, media);
    m_tags.Fill(path, media);
    {
        CCritLock lock(m_lock);
        // Another path may have come meanwhile; its own reload clears the event then.
        if (!m_reload.IsSet()) m_fileChanged.Reset();
    }
    ++m_loads;
    m_loaded.Set();
}

void CMediaPropPaneMgr::ThumbnailStep()
{
    CCritSection& paneLock = m_video.GetLock();
    CCritLock lock(paneLock);
    if (m_video.m_thumbMedia && m_video.m_thumbState == CMediaPropVideoPane::kThumbWanted && !m_video.m_picture) {
        CMediaFile* media = m_video.m_thumbMedia;
        media->AddRef();
        const CFilePathPtr path = m_video.m_thumbPath;
        // Making the thumbnail can take long, so the pane's lock is left and painting goes on. The
        // reference taken above keeps the record alive until the lock is held again.
        lock.Leave();
        CVideoBuffer* picture = media->GetThumbnail(path.GetText(), &m_fileChanged);
        CCritLock again(paneLock);
        media->Release();
        if (m_video.m_thumbMedia != media || m_fileChanged.IsSet()) {
            // Another file came while the thumbnail was made.
            RefPtr_Release(picture);
            return;
        }
        if (!picture) {
            m_video.m_thumbState = CMediaPropVideoPane::kThumbArrived;
            return;
        }
        m_video.m_picture = picture;
        m_video.m_thumbState = CMediaPropVideoPane::kThumbArrived;
        m_video.m_hiResTime = SysTimer_GetSeconds() + kHiResDelay;
        return;
    }
    if (!m_video.m_picture && m_video.m_thumbState != CMediaPropVideoPane::kThumbWanted) return;
    if (!m_video.m_thumbMedia || !(m_video.m_hiResTime > 0.0) || SysTimer_GetSeconds() < m_video.m_hiResTime) return;
    CMediaFile* media = m_video.m_thumbMedia;
    media->AddRef();
    const CFilePathPtr path = m_video.m_thumbPath;
    PicSize size;
    PicSize_SetInt(size, media->GetFrameSize());
    // The longer side becomes 1024 and the shape is kept: 2048 by 1024 gives a scale of 0.5 and
    // 1024 by 512. Smaller pictures are scaled up the same way.
    const float scale = std::min(float(kHiResMax) / float(size.width), float(kHiResMax) / float(size.height));
    PicSize_SetFloat(size, float(size.width) * scale, float(size.height) * scale);
    const bool moving = media->IsVideo();
    const int32_t orientation = media->GetOrientation();
    lock.Leave();
    CVideoBuffer* frame = nullptr;
    if (!moving) {
        bool ok = false;
        CImageSource image(path.GetText(), ok);
        if (ok && image.GetFrameCount() > 0) frame = image.GetFrame(0, CPointV(size.width, size.height));
    }
    CCritLock again(paneLock);
    media->Release();
    if (m_video.m_thumbMedia != media) {
        RefPtr_Release(frame);
        return;
    }
    if (frame) {
        CVideoBuffer* turned = frame->GetOrientedRGB32(orientation);
        frame->Release();
        if (turned) {
            RefPtr_Release(m_video.m_picture);
            m_video.m_picture = turned;
            m_video.m_thumbState = CMediaPropVideoPane::kThumbArrived;
        }
    }
    // Ends the attempt whether or not a frame came, so it is not repeated each tick. For a video
    // this is all the step does; the cached thumbnail stays.
    m_video.m_hiResTime = -1.0;
}

}  // namespace velmor
