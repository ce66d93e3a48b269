// CTimeline: construction and teardown, the engine ticks, transport and housekeeping.
#include "engine/Timeline.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "analysis/LevelMeter.h"
#include "analysis/MediaFile.h"
#include "engine/AudioMixer.h"
#include "engine/ScrubCtrl.h"
#include "engine/TimelineCtrl.h"
#include "engine/VideoCompositor.h"
#include "engine/VideoView.h"
#include "export/EncoderMgr.h"
#include "export/targets/TargetSize.h"
#include "foundation/Exceptions.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "media/ResampleStage.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/UndoRedoMgr.h"

namespace velmor {

namespace {

constexpr double kPositionTolerance = 0.0001;

}  // namespace

CTimeline::CTimeline(CSpecObject* parent, int32_t docType, bool threads, int32_t width, int32_t height,
                     bool withUndo, CVideoView* view, CEncoderMgr* encoder, CTimelineOwner* owner)
    : CSpecTimeline(parent, docType),
      CThreadBase(u"CTimeline", false),
      m_view(view),
      m_encoder(encoder),
      m_owner(owner),
      m_width(width),
      m_height(height)
{
    m_threaded = threads && !encoder ? 1 : 0;
    if (m_view) m_view->AddSource(this, 1);
    try {
        m_ctrl = new CTimelineCtrl(this);
    } catch (const std::bad_alloc&) {
        m_ctrl = nullptr;
    }
    if (m_threaded) {
        m_audioThread = Start(kAudioLevel);
        m_videoThread = Start(kVideoLevel);
        m_threadsPublished = true;
    }
    // Idle until the owner resets it once the mix is built or loaded: an image of a
    // root still under construction could not be restored.
    if (withUndo) m_undo = new CUndoRedoMgr(this);
    const CSpecEvent attach{kSpecEvtAttach, this};
    OnEvent(&attach);
}

CTimeline::~CTimeline()
{
    // Frames of the video thread from now on are dropped by the view.
    if (m_view) m_view->RemoveSource(this);
    if (m_undo) {
        m_undo->Clear();
        RefPtr_Release(m_undo);
    }
    if (m_threaded) {
        if (m_videoThread) CThreadBase::Stop(m_videoThread);
        if (m_audioThread) CThreadBase::Stop(m_audioThread);
        StopAll();
        m_videoThread = nullptr;
        m_audioThread = nullptr;
    }
    Stop();
    if (m_encoder) {
        m_encoder->WriteSamples(static_cast<CAudioBuffer*>(nullptr));
        m_encoder->WriteSamples(static_cast<CVideoBuffer*>(nullptr));
    }
    {
        CSpecLock lock(kSpecLockBoth, this);
        CSpecTimeline::Reset();
    }
    Unsubscribe(this);
    AudioIO_CloseOutput(&m_output);
    RefPtr_Release(m_mixBuffer);
    RefPtr_Release(m_scrubOut);
    m_scrubCtrl.reset();
    m_scrubStage.reset();
    m_mixer.reset();
    {
        CSpecLock lock(kSpecLaneVideo, this);
        delete m_compositor;
        m_compositor = nullptr;
    }
    RefPtr_Release(m_ctrl);
}

// ---- events ----

void CTimeline::LaneJoined(CSpecLane* lane)
{
    if (lane && lane->IsPictureLane() && !m_compositor) CreateCompositor();
    if (lane && !lane->IsPictureLane() && !m_mixer) CreateMixer();
}

void CTimeline::ItemsChanged(CSpecLane* lane)
{
    if (!lane) return;
    lane->SetItemsChanged();
    // The lane's own flag is cleared by any reader of its ends, so the timeline keeps its
    // own note of which lanes still need their crossfades relinked.
    CCritLock lock(m_changedLanesLock);
    if (std::find(m_changedLanes.begin(), m_changedLanes.end(), lane->GetUniqueId()) == m_changedLanes.end())
        m_changedLanes.push_back(lane->GetUniqueId());
}

void CTimeline::OnEvent(const CSpecEvent* event)
{
    CSpecTimeline::OnEvent(event);
    switch (event->code) {
    case kSpecEvtAttach: {
        static constexpr int32_t kCodes[] = {kSpecEvtLaneAdded, kSpecEvtLaneBodyLoaded, kSpecEvtLaneRemoved, kSpecEvtItemAssigned,
                             kSpecEvtItemMoved, kSpecEvtItemAdded, kTimelineEvtPicture, kSpecEvtItemMediaFacts,
                             kSpecEvtTextChanged, kSpecEvtItemMediaRange};
        for (int32_t code : kCodes) Subscribe(code, this);
        break;
    }
    case kSpecEvtDocRebuilt:
        // A load announces its whole tree at once: every lane is new.
        for (int32_t i = 0; i < GetLaneCount(); ++i) {
            LaneJoined(GetLaneAt(i));
            ItemsChanged(GetLaneAt(i));
        }
        m_lanesChanged = 1;
        break;
    case kSpecEvtLaneAdded:
    case kSpecEvtLaneBodyLoaded:
        LaneJoined(dynamic_cast<CSpecLane*>(event->source));
        break;
    case kSpecEvtItemAssigned:
    case kSpecEvtItemAdded:
    case kSpecEvtItemMoved:
        ItemsChanged(event->source ? dynamic_cast<CSpecLane*>(event->source->GetParent()) : nullptr);
        m_lanesChanged = 1;
        break;
    case kTimelineEvtPicture:
    case kSpecEvtItemMediaRange:
    case kSpecEvtItemMediaFacts:
    case kSpecEvtTextChanged:
        if (!m_compositor) {
            if (m_view) m_view->SetFrame(this, nullptr);
            break;
        }
        m_lastVideoTime = -1.0;
        break;
    default:
        break;
    }
}

void CTimeline::CreateMixer()
{
    CSpecLock lock(kSpecLockAudio, this);
    if (m_mixer) return;
    const double position = GetPlayPosition();
    try {
        m_mixer = std::make_unique<CAudioMixer>(this, m_encoder ? 1 : 0);
    } catch (const CExcptMemory&) {
        return;
    } catch (const std::bad_alloc&) {
        return;
    }
    m_mixer->SetRepeat(m_repeat);
    m_mixBuffer = MemMgr_GetAudioBuffer(2, 44100, kMixFrames, true);
    if (!m_encoder) m_output = AudioIO_OpenOutput();
    if (IsPlaying()) {
        Stop();
        SetPlayPosition(position);
        Play();
    }
    CacheAudio();
}

void CTimeline::CreateCompositor()
{
    CSpecLock lock(kSpecLaneVideo, this);
    if (m_compositor) return;
    double period = 0.0;
    if (m_encoder) {
        const float rate = m_encoder->GetFrameRate();
        // A still-frame job has no stream rate: its one frame still needs a clock step.
        period = rate > 0.0f ? 1.0 / double(rate) : 1.0 / 30.0;
    }
    try {
        m_compositor = new CVideoCompositor(m_encoder ? 1 : 0, period, this, CPointV(m_width, m_height));
    } catch (const std::bad_alloc&) {  // CExcptMemory too
        m_compositor = nullptr;
        return;
    }
    if (!m_mixer) {
        // The picture clock is the mix's clock now: it starts where the mix stands.
        m_compositor->Seek(GetPlayPosition());
        CacheVideo(m_compositor->GetTime(), m_compositor->IsRunning());
    }
}

CPlayerCtrl* CTimeline::GetPlayerCtrl()
{
    if (m_ctrl) m_ctrl->AddRef();
    return m_ctrl;
}

// ---- cached state ----

void CTimeline::CacheAudio()
{
    const double position = m_mixer ? m_mixer->GetPosition() : 0.0;
    const int32_t running = m_mixer ? m_mixer->IsRunning() : 0;
    CCritLock lock(m_stateLock);
    m_cachedPosition = position;
    m_cachedAudioRunning = running;
}

void CTimeline::CacheVideo(double time, int32_t running)
{
    CCritLock lock(m_stateLock);
    m_cachedVideoTime = time;
    m_cachedVideoRunning = running;
}

int CTimeline::IsPlaying()
{
    CCritLock lock(m_stateLock);
    return (m_cachedAudioRunning || m_cachedVideoRunning) ? 1 : 0;
}

double CTimeline::GetPlayPosition()
{
    CCritLock lock(m_stateLock);
    if (m_mixer) return m_cachedPosition;
    if (m_compositor) return m_cachedVideoTime;
    return 0.0;
}

// ---- transport ----

void CTimeline::StartEngines()
{
    if (IsPlaying()) return;
    if (m_compositor) m_compositor->SetRunning(1);
    if (m_mixer) m_mixer->SetRunning(1);
    {
        CCritLock lock(m_stateLock);
        if (m_mixer) m_cachedAudioRunning = 1;
        if (m_compositor) m_cachedVideoRunning = 1;
    }
    Notify(kSpecEvtPlay);
}

int CTimeline::Play()
{
    StartEngines();
    return 1;
}

int CTimeline::Stop()
{
    CSpecLock lock(kSpecLockBoth, this);
    m_lastVideoTime = -1.0;
    if (m_mixer) m_mixer->SetRunning(0);
    if (m_output) AudioIO_WriteSilence(m_output);
    if (m_compositor) m_compositor->SetRunning(0);
    {
        CCritLock state(m_stateLock);
        m_cachedAudioRunning = 0;
        m_cachedVideoRunning = 0;
    }
    Notify(kSpecEvtStop);
    return 1;
}

int CTimeline::SetPlayPosition(double seconds)
{
    CSpecLock lock(kSpecLockBoth, this);
    if (std::fabs(seconds - GetPlayPosition()) <= kPositionTolerance) return 1;
    if (m_mixer) m_mixer->Seek(seconds);
    if (m_compositor) m_compositor->Seek(seconds);
    if (m_mixer) CacheAudio();
    else if (m_compositor) CacheVideo(m_compositor->GetTime(), m_compositor->IsRunning());
    Notify(kSpecEvtPosition);
    return 1;
}

int CTimeline::GoToStart() { return SetPlayPosition(GetPlayStart(IsPlaying() != 0)); }

int CTimeline::GoToEnd() { return SetPlayPosition(GetPlayEnd(IsPlaying() != 0)); }

void CTimeline::SetRepeat(int32_t repeat)
{
    CSpecLock lock(kSpecLockAudio, this);
    m_repeat = repeat ? 1 : 0;
    if (m_mixer) m_mixer->SetRepeat(m_repeat);
}

void CTimeline::RefreshVideo()
{
    if (m_view) {
        m_view->BringToFront(this);
        if (!m_compositor) m_view->SetFrame(this, nullptr);
    }
    m_lastVideoTime = -1.0;
}

CLevelMeter* CTimeline::GetLaneLevelMeter(CSpecLane* lane)
{
    CSpecLock lock(kSpecLockAudio, this);
    return m_mixer ? m_mixer->GetLaneLevelMeter(lane) : nullptr;
}

CLevelMeter* CTimeline::GetLevelMeter()
{
    CSpecLock lock(kSpecLockAudio, this);
    CLevelMeter* meter = m_mixer ? m_mixer->GetOutputMeter() : nullptr;
    if (meter) meter->AddRef();
    return meter;
}

void CTimeline::SetOutputLevels(float volume, float maximum)
{
    maximum = std::max(0.0f, maximum);
    if (std::fabs(maximum - GetOutputLevelBound()) > 0.01f) SetOutputLevelBound(maximum);
    volume = std::clamp(volume, 0.0f, GetOutputLevelBound());
    if (std::fabs(volume - GetOutputLevel()) > 0.01f) SetOutputLevel(volume);
}

void CTimeline::GetName(CStr& name)
{
    name.Empty();
    if (m_owner) m_owner->GetName(name);
}

// ---- ticks ----

void CTimeline::ThreadTick(ThreadTickCtx& ctx)
{
    // A thread of ours ticking before the constructor has published its entries waits a
    // moment rather than taking the wrong role.
    if (m_threaded && !m_threadsPublished.load()) {
        ctx.wait = 1;
        return;
    }
    if (ctx.thread == m_audioThread.load()) AudioTick(ctx);
    else VideoTick(ctx);
}

double CTimeline::ElapsedRender(double position)
{
    const bool playing = IsPlaying() != 0;
    return GetClipReversed() ? GetPlayEnd(playing) - position : position - GetPlayStart(playing);
}

void CTimeline::AudioTick(ThreadTickCtx& ctx)
{
    ctx.wait = kTickMs;
    CSpecLock lock(kSpecLockAudio, this);
    if (!m_mixer || !m_mixBuffer) {
        CCritLock state(m_stateLock);
        m_cachedPosition = 0.0;
        m_cachedAudioRunning = 0;
        return;
    }
    const int32_t frames = m_encoder ? kMixFrames : std::min(AudioIO_GetFreeFrames(m_output), kMixFrames);
    if (frames <= 0) {
        CacheAudio();
        return;
    }
    CAudioBuffer& buffer = *m_mixBuffer;
    // The output converts what it plays in place: back to empty planar float.
    buffer.ResetForUse();
    if (m_scrub && m_scrubCtrl) {
        MixScrub(frames);
    } else {
        const int32_t running = m_mixer->IsRunning();
        if (!m_encoder) {
            m_mixer->Mix(buffer, frames, nullptr);
            // The block keeps its length when the mix ends inside it: what the ring
            // held from a lap ago must not play.
            if (buffer.GetValidFrames() < frames) buffer.AppendSilence(frames - buffer.GetValidFrames());
            if (running) AudioIO_Write(m_output, &buffer);
            else AudioIO_WriteSilence(m_output);
        } else if (running) {
            bool allowed;
            {
                CCritLock state(m_stateLock);
                allowed = m_encoder->CanWriteAudio(m_cachedVideoRunning != 0, ElapsedRender(m_mixer->GetPosition()));
            }
            if (allowed) {
                m_mixer->Mix(buffer, kMixFrames, nullptr);
                // A render ends where the mix ends: the last block is written short.
                if (buffer.GetValidFrames() > 0) m_encoder->WriteSamples(&buffer);
            }
        }
    }
    CacheAudio();
}

void CTimeline::VideoTick(ThreadTickCtx& ctx)
{
    ctx.wait = kTickMs;
    Housekeep(ctx);
    const bool front = m_view && m_view->IsFrontSource(this);
    CVideoBuffer* frame = nullptr;
    bool show = false;
    {
        CSpecLock lock(kSpecLaneVideo, this);
        if (!m_compositor) {
            CacheVideo(0.0, 0);
            return;
        }
        const double t0 = m_compositor->GetTime();
        if (m_encoder) {
            if (m_compositor->IsRunning()) WriteRenderFrame(ctx, t0);
        } else if (IsPlaying() || std::fabs(m_lastVideoTime - t0) >= kPositionTolerance) {
            // The picture follows the sound's clock.
            if (m_mixer) m_compositor->SetTime(m_mixer->GetPosition());
            frame = m_compositor->RenderFrame(front ? 1 : 0, ctx.elapsed);
            show = frame || front;
        }
        m_lastVideoTime = t0;
        CacheVideo(m_compositor->GetTime(), m_compositor->IsRunning());
    }
    // The view keeps the frame; it is never changed after this.
    if (show && m_view) m_view->SetFrame(this, frame);
    if (frame) frame->Release();
}

void CTimeline::WriteRenderFrame(ThreadTickCtx& ctx, double t0)
{
    bool allowed;
    {
        CCritLock state(m_stateLock);
        allowed = m_encoder->CanWriteVideo(m_cachedAudioRunning != 0, ElapsedRender(t0));
    }
    if (!allowed) return;
    CVideoBuffer* frame = m_compositor->RenderFrame(1, ctx.elapsed);
    const bool still = m_encoder->GetMode();
    if (m_encoder->HasVideo() || still) {
        if (!frame) {
            const CTargetFrameSize size = TargetSize_GetFrameSize(m_encoder->GetTargetId());
            try {
                frame = MemMgr_GetVideoBuffer(CPointV(size.width, size.height), kPixelRgb32);
            } catch (...) {
                frame = nullptr;
            }
            if (frame) frame->Clear(255);
        }
        if (frame) m_encoder->WriteSamples(frame);
        // A still-frame job writes its one picture, whatever range the copy plays.
        if (still) m_compositor->SetRunning(0);
    }
    if (frame) frame->Release();
}

void CTimeline::Housekeep(ThreadTickCtx& ctx)
{
    CCritLock lock(m_laneEndsLock);
    const double now = ctx.now;
    if (m_lanesChanged.exchange(0)) {
        m_laneEndsDue = now + kLaneEndsDelay;
        m_laneEndsPending = 1;
    } else if (m_laneEndsPending && now >= m_laneEndsDue - 1e-9) {
        UpdateLaneEnds(kSpecLockBoth);
        m_laneEndsPending = 0;
    }
    const int32_t changes = GetChangeCount();
    if (changes != m_lastChangeCount) {
        if (m_compositor) m_lastVideoTime = -1.0;
        else if (m_view) m_view->SetFrame(this, nullptr);
        m_lastChangeCount = changes;
    }
    if (now >= m_nextMediaCheck) {
        m_nextMediaCheck = now + 1.0;
        const int32_t stamp = MediaInfoCache_GetStamp();
        if (stamp != m_lastMediaStamp) {
            CSpecLock both(kSpecLockBoth, this);
            for (int32_t i = 0; i < GetLaneCount(); ++i) GetLaneAt(i)->RefreshItems();
            m_lastMediaStamp = stamp;
        }
    }
}

void CTimeline::UpdateLaneEnds(int32_t lockMode)
{
    if (GetDocType() == kSpecDocClip) return;
    CSpecLock lock(lockMode, this);
    {
        CCritLock changed(m_changedLanesLock);
        m_updateLanes.swap(m_changedLanes);
        m_changedLanes.clear();
    }
    for (int32_t i = 0; i < GetLaneCount(); ++i) {
        CSpecLane* lane = GetLaneAt(i);
        const bool noted =
            std::find(m_updateLanes.begin(), m_updateLanes.end(), lane->GetUniqueId()) != m_updateLanes.end();
        if (!noted && !lane->GetItemsChanged()) continue;
        lane->UpdateEndTime();
        lane->LinkCrossfades(GetItemFadeDefault());
    }
    m_updateLanes.clear();
}

void CTimeline::UpdateLaneEndsLocked(int32_t lockMode)
{
    CCritLock lock(m_laneEndsLock);
    UpdateLaneEnds(lockMode);
    if (lockMode == kSpecLockBoth) {
        m_lanesChanged = 0;
        m_laneEndsPending = 0;
    }
}

}  // namespace velmor
