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

// Times within 0.0001 s count as one position: SetPlayPosition ignores such a move, and a stopped
// picture is not rendered again. Setting lastVideoTime to -1.0 defeats the test for any time from
// zero up, which is how the rest of this code asks for a redraw.
constexpr double kPositionTolerance = 0.0001;

}  // namespace

CTimeline::CTimeline(CSpecObject* parent, int32_t docType, bool threads, int32_t width, int32_t height,
                     bool withUndo, CVideoView* view, CEncoderMgr* encoder, CTimelineOwner* owner)
    : CSpecTimeline(parent, docType),
      CThreadBase(u"CTimeline", false),
      m_run(std::make_unique<RunState>()),
      m_view(view),
      m_encoder(encoder),
      m_owner(owner),
      m_width(width),
      m_height(height)
{
    // An encoder rules out the timeline's own threads, even when the caller asks for them.
    m_threaded = threads && !encoder ? 1 : 0;
    if (m_view) m_view->AddSource(this, 1);
    try {
        m_ctrl = new CTimelineCtrl(this);
    } catch (const std::bad_alloc&) {
        // Running out of memory here is tolerated: the timeline goes on without a control object,
        // and GetPlayerCtrl returns null.
        m_ctrl = nullptr;
    }
    if (m_threaded) {
        m_audioThread = Start(kAudioLevel);
        m_videoThread = Start(kVideoLevel);
        // Set after both Start calls have returned. ThreadTick holds early ticks back until then,
        // since a thread compared with an unset m_audioThread would take the video role.
        m_threadsPublished = true;
    }
    // Idle until the owner resets it once the mix is built or loaded: an image of a
    // root still under construction could not be restored.
    if (withUndo) m_undo = new CUndoRedoMgr(this);
    // The attach event is delivered by a direct call, because the subscriptions are made in its
    // handler.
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
        // Qualified because plain Stop() is the transport's. The threads must end before the
        // mixer, the compositor and the output that their ticks use are freed.
        if (m_videoThread) CThreadBase::Stop(m_videoThread);
        if (m_audioThread) CThreadBase::Stop(m_audioThread);
        StopAll();
        m_videoThread = nullptr;
        m_audioThread = nullptr;
    }
    // The transport stop writes silence to the output and halts both engines, so it has to come
    // while they still exist.
    Stop();
    if (m_encoder) {
        // The casts choose the audio and the video overload; a bare nullptr would fit both.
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
        // The pointer is swapped out before the delete, under the lock VideoTick renders with, so
        // Compositor() no longer hands out an object being destroyed.
        delete m_run->compositor.exchange(nullptr);
    }
    RefPtr_Release(m_ctrl);
}

// ---- events ----

void CTimeline::LaneJoined(CSpecLane* lane)
{
    if (lane && lane->IsPictureLane() && !Compositor()) CreateCompositor();
    if (lane && !lane->IsPictureLane() && !m_mixer) CreateMixer();
}

void CTimeline::ItemsChanged(CSpecLane* lane)
{
    if (!lane) return;
    lane->SetItemsChanged();
    // The lane's own flag is cleared by any reader of its ends, so the timeline keeps its
    // own note of which lanes still need their crossfades relinked.
    CCritLock lock(m_run->changedLanesLock);
    std::vector<int32_t>& changed = m_run->changedLanes;
    // A lane is noted once however many of its items change; UpdateLaneEnds takes the whole list
    // in one go.
    if (std::find(changed.begin(), changed.end(), lane->GetUniqueId()) == changed.end())
        changed.push_back(lane->GetUniqueId());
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
        // Asks Housekeep for a delayed UpdateLaneEnds instead of doing the work inside the event.
        m_run->lanesChanged = 1;
        break;
    case kSpecEvtLaneAdded:
    case kSpecEvtLaneBodyLoaded:
        LaneJoined(dynamic_cast<CSpecLane*>(event->source));
        break;
    case kSpecEvtItemAssigned:
    case kSpecEvtItemAdded:
    case kSpecEvtItemMoved:
        // The source is the item and its parent the lane. A missing source or a parent of another
        // type gives null, which ItemsChanged ignores.
        ItemsChanged(event->source ? dynamic_cast<CSpecLane*>(event->source->GetParent()) : nullptr);
        m_run->lanesChanged = 1;
        break;
    case kTimelineEvtPicture:
    case kSpecEvtItemMediaRange:
    case kSpecEvtItemMediaFacts:
    case kSpecEvtTextChanged:
        // Without a compositor no tick will draw, so the view is given a null frame at once;
        // otherwise the next VideoTick renders anew, even when stopped.
        if (!Compositor()) {
            if (m_view) m_view->SetFrame(this, nullptr);
            break;
        }
        m_run->lastVideoTime = -1.0;
        break;
    default:
        break;
    }
}

void CTimeline::CreateMixer()
{
    CSpecLock lock(kSpecLockAudio, this);
    if (m_mixer) return;
    // Must be read before m_mixer is set: from then on GetPlayPosition answers from the audio
    // cache instead of the compositor's time.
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
        // StartEngines returns at once while anything plays, so the new mixer would never be
        // started. Stopping first clears the cached flags, and Play then starts sound and picture
        // together from the saved position.
        Stop();
        SetPlayPosition(position);
        Play();
    }
    CacheAudio();
}

void CTimeline::CreateCompositor()
{
    CSpecLock lock(kSpecLaneVideo, this);
    if (Compositor()) return;
    double period = 0.0;
    if (m_encoder) {
        const float rate = m_encoder->GetFrameRate();
        // A still-frame job has no stream rate: its one frame still needs a clock step.
        period = rate > 0.0f ? 1.0 / double(rate) : 1.0 / 30.0;
    }
    CVideoCompositor* compositor;
    try {
        compositor = new CVideoCompositor(m_encoder ? 1 : 0, period, this, CPointV(m_width, m_height));
    } catch (const std::bad_alloc&) {  // CExcptMemory too
        return;
    }
    // The picture clock is the mix's clock now: without a mix it starts where the mix
    // stood. Set before it is published, so the video thread sees it ready.
    const bool own = !m_mixer;
    if (own) compositor->Seek(GetPlayPosition());
    m_run->compositor.store(compositor, std::memory_order_release);
    // Without a mixer GetPlayPosition reports the cached video time, so it is filled now rather
    // than at the next video tick.
    if (own) CacheVideo(compositor->GetTime(), compositor->IsRunning());
}

CPlayerCtrl* CTimeline::GetPlayerCtrl()
{
    // The caller receives a reference of its own and has to release it.
    if (m_ctrl) m_ctrl->AddRef();
    return m_ctrl;
}

// ---- cached state ----

void CTimeline::CacheAudio()
{
    // The mixer is read before stateLock is taken, so callers need the audio lock here. IsPlaying
    // and GetPlayPosition can then answer from the copies under the short state lock, without
    // waiting for a mix.
    const double position = m_mixer ? m_mixer->GetPosition() : 0.0;
    const int32_t running = m_mixer ? m_mixer->IsRunning() : 0;
    CCritLock lock(m_run->stateLock);
    m_run->cachedPosition = position;
    m_run->cachedAudioRunning = running;
}

void CTimeline::CacheVideo(double time, int32_t running)
{
    CCritLock lock(m_run->stateLock);
    m_run->cachedVideoTime = time;
    m_run->cachedVideoRunning = running;
}

int CTimeline::IsPlaying()
{
    CCritLock lock(m_run->stateLock);
    // Either engine is enough: when the sound has stopped and the picture still runs, the timeline
    // is playing.
    return (m_run->cachedAudioRunning || m_run->cachedVideoRunning) ? 1 : 0;
}

double CTimeline::GetPlayPosition()
{
    CCritLock lock(m_run->stateLock);
    // The mixer's clock wins whenever there is a mixer; the compositor's counts without one, and
    // with neither the position is 0. The value moves in steps, as ticks and seeks refresh the
    // cache.
    if (m_mixer) return m_run->cachedPosition;
    if (Compositor()) return m_run->cachedVideoTime;
    return 0.0;
}

// ---- transport ----

void CTimeline::StartEngines()
{
    if (IsPlaying()) return;
    CVideoCompositor* const compositor = Compositor();
    if (compositor) compositor->SetRunning(1);
    if (m_mixer) m_mixer->SetRunning(1);
    {
        // The flags are set here rather than left to the next tick, so IsPlaying is true on return
        // and a second Play neither restarts the engines nor notifies again.
        CCritLock lock(m_run->stateLock);
        if (m_mixer) m_run->cachedAudioRunning = 1;
        if (compositor) m_run->cachedVideoRunning = 1;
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
    // Makes the next video tick render the picture once more at the place where play stopped.
    m_run->lastVideoTime = -1.0;
    if (m_mixer) m_mixer->SetRunning(0);
    if (m_output) AudioIO_WriteSilence(m_output);
    if (CVideoCompositor* compositor = Compositor()) compositor->SetRunning(0);
    {
        CCritLock state(m_run->stateLock);
        m_run->cachedAudioRunning = 0;
        m_run->cachedVideoRunning = 0;
    }
    Notify(kSpecEvtStop);
    return 1;
}

int CTimeline::SetPlayPosition(double seconds)
{
    CSpecLock lock(kSpecLockBoth, this);
    // From 5.0, a request for 5.00005 returns 1 with no seek and no event, while 5.001 seeks.
    if (std::fabs(seconds - GetPlayPosition()) <= kPositionTolerance) return 1;
    CVideoCompositor* const compositor = Compositor();
    if (m_mixer) m_mixer->Seek(seconds);
    if (compositor) compositor->Seek(seconds);
    // Refreshing the cache at once lets GetPlayPosition return the new place before any tick has
    // run.
    if (m_mixer) CacheAudio();
    else if (compositor) CacheVideo(compositor->GetTime(), compositor->IsRunning());
    Notify(kSpecEvtPosition);
    return 1;
}

int CTimeline::GoToStart() { return SetPlayPosition(GetPlayStart(IsPlaying() != 0)); }

int CTimeline::GoToEnd() { return SetPlayPosition(GetPlayEnd(IsPlaying() != 0)); }

void CTimeline::SetRepeat(int32_t repeat)
{
    CSpecLock lock(kSpecLockAudio, this);
    // Kept here as well, because CreateMixer passes it to a mixer made later.
    m_repeat = repeat ? 1 : 0;
    if (m_mixer) m_mixer->SetRepeat(m_repeat);
}

void CTimeline::RefreshVideo()
{
    if (m_view) {
        m_view->BringToFront(this);
        if (!Compositor()) m_view->SetFrame(this, nullptr);
    }
    m_run->lastVideoTime = -1.0;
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
    // The reference is added under the audio lock and belongs to the caller.
    if (meter) meter->AddRef();
    return meter;
}

void CTimeline::SetOutputLevels(float volume, float maximum)
{
    // The maximum goes first because the volume is clamped to the bound it leaves. With a bound of
    // 200, a call with volume 150 and maximum 100 lowers the bound to 100 and then the volume to
    // 100.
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
    // Time rendered so far, in play direction. For a range of 10 to 20 and a position of 12 it is
    // 2 forwards and 8 reversed. Both callers hold stateLock and IsPlaying takes it again, so the
    // lock has to be re-entrant.
    return GetClipReversed() ? GetPlayEnd(playing) - position : position - GetPlayStart(playing);
}

void CTimeline::AudioTick(ThreadTickCtx& ctx)
{
    ctx.wait = kTickMs;
    CSpecLock lock(kSpecLockAudio, this);
    if (!m_mixer || !m_mixBuffer) {
        CCritLock state(m_run->stateLock);
        m_run->cachedPosition = 0.0;
        m_run->cachedAudioRunning = 0;
        return;
    }
    // Live play mixes no more than the output has room for, and at most one block; a full output
    // merely refreshes the cache. A render uses whole blocks.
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
        // Read before Mix, so that a block during which the mixer stops is still played.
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
                CCritLock state(m_run->stateLock);
                // The encoder decides from the elapsed time and whether the picture still runs.
                // The state lock is dropped before mixing, so position readers do not wait for a
                // whole block.
                allowed = m_encoder->CanWriteAudio(m_run->cachedVideoRunning != 0, ElapsedRender(m_mixer->GetPosition()));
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
    // Runs before the video lane lock is taken, since it may itself need both spec locks.
    Housekeep(ctx);
    const bool front = m_view && m_view->IsFrontSource(this);
    CVideoBuffer* frame = nullptr;
    bool show = false;
    {
        CSpecLock lock(kSpecLaneVideo, this);
        CVideoCompositor* const compositor = Compositor();
        if (!compositor) {
            CacheVideo(0.0, 0);
            return;
        }
        const double t0 = compositor->GetTime();
        if (m_encoder) {
            // While stopped, a frame is rendered only if the time moved or lastVideoTime was
            // reset: once drawn at 3.0, the picture at 3.0 is left alone.
            if (compositor->IsRunning()) WriteRenderFrame(ctx, t0);
        } else if (IsPlaying() || std::fabs(m_run->lastVideoTime - t0) >= kPositionTolerance) {
            // The picture follows the sound's clock, as the audio tick last cached it:
            // the mixer's own position moves under the audio lock only.
            if (m_mixer) compositor->SetTime(GetPlayPosition());
            frame = compositor->RenderFrame(front ? 1 : 0, ctx.elapsed);
            // A null frame is passed on only while this timeline is the view's front source.
            show = frame || front;
        }
        m_run->lastVideoTime = t0;
        CacheVideo(compositor->GetTime(), compositor->IsRunning());
    }
    // The view keeps the frame; it is never changed after this.
    if (show && m_view) m_view->SetFrame(this, frame);
    if (frame) frame->Release();
}

// Runs under the video lane lock held by VideoTick, which has already found the compositor present
// and running.
void CTimeline::WriteRenderFrame(ThreadTickCtx& ctx, double t0)
{
    bool allowed;
    {
        CCritLock state(m_run->stateLock);
        allowed = m_encoder->CanWriteVideo(m_run->cachedAudioRunning != 0, ElapsedRender(t0));
    }
    if (!allowed) return;
    CVideoCompositor* const compositor = Compositor();
    CVideoBuffer* frame = compositor->RenderFrame(1, ctx.elapsed);
    const bool still = m_encoder->GetMode();
    if (m_encoder->HasVideo() || still) {
        // Where nothing was rendered, a cleared frame of the target's size is written in its
        // place. If that cannot be allocated either, this tick writes no picture.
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
        if (still) compositor->SetRunning(0);
    }
    if (frame) frame->Release();
}

void CTimeline::Housekeep(ThreadTickCtx& ctx)
{
    RunState& run = *m_run;
    // The lock order is laneEndsLock, then the spec lock, then changedLanesLock, as in
    // UpdateLaneEndsLocked; mixing the order could deadlock.
    CCritLock lock(run.laneEndsLock);
    const double now = ctx.now;
    // Every new change moves the due time, so a burst costs one update: changes seen at 1.0 and
    // 1.3 give one update, kLaneEndsDelay after 1.3. The exchange leaves a change that arrives
    // later for the next tick.
    if (run.lanesChanged.exchange(0)) {
        run.laneEndsDue = now + kLaneEndsDelay;
        run.laneEndsPending = 1;
    } else if (run.laneEndsPending && now >= run.laneEndsDue - 1e-9) {
        UpdateLaneEnds(kSpecLockBoth);
        run.laneEndsPending = 0;
    }
    const int32_t changes = GetChangeCount();
    if (changes != run.lastChangeCount) {
        if (Compositor()) run.lastVideoTime = -1.0;
        else if (m_view) m_view->SetFrame(this, nullptr);
        run.lastChangeCount = changes;
    }
    // The stamp is looked at no more than once a second, and the items are refreshed only when it
    // differs from the last one seen.
    if (now >= run.nextMediaCheck) {
        run.nextMediaCheck = now + 1.0;
        const int32_t stamp = MediaInfoCache_GetStamp();
        if (stamp != run.lastMediaStamp) {
            CSpecLock both(kSpecLockBoth, this);
            for (int32_t i = 0; i < GetLaneCount(); ++i) GetLaneAt(i)->RefreshItems();
            run.lastMediaStamp = stamp;
        }
    }
}

void CTimeline::UpdateLaneEnds(int32_t lockMode)
{
    if (GetDocType() == kSpecDocClip) return;
    CSpecLock lock(lockMode, this);
    RunState& run = *m_run;
    {
        CCritLock changed(run.changedLanesLock);
        // The notes are taken over in a brief lock, so lanes changed during the loop below wait
        // for the next pass. Call this with laneEndsLock held, since updateLanes is shared between
        // passes.
        run.updateLanes.swap(run.changedLanes);
        run.changedLanes.clear();
    }
    for (int32_t i = 0; i < GetLaneCount(); ++i) {
        CSpecLane* lane = GetLaneAt(i);
        const bool noted =
            std::find(run.updateLanes.begin(), run.updateLanes.end(), lane->GetUniqueId()) != run.updateLanes.end();
        // Either sign is enough: the timeline's note survives when another reader has cleared the
        // lane's own flag.
        if (!noted && !lane->GetItemsChanged()) continue;
        lane->UpdateEndTime();
        lane->LinkCrossfades(GetItemFadeDefault());
    }
    run.updateLanes.clear();
}

void CTimeline::UpdateLaneEndsLocked(int32_t lockMode)
{
    CCritLock lock(m_run->laneEndsLock);
    UpdateLaneEnds(lockMode);
    // Only a pass under both locks cancels the scheduled one; after a narrower lock mode Housekeep
    // still makes its full pass.
    if (lockMode == kSpecLockBoth) {
        m_run->lanesChanged = 0;
        m_run->laneEndsPending = 0;
    }
}

}  // namespace velmor
