/*
 * Plays one media file or still image, sound to the audio output and pictures to a video view.
 * Open makes the readers and starts a thread for each side; Tick sends each thread to AudioTick,
 * PictureTick or StillTick. With sound, the frames written move m_position and the pictures wait
 * for it; a video without sound follows the system clock. SetPosition records a target for the
 * readers, and each thread then seeks, the sound first. m_lock guards position, flags and levels,
 * while readers and held buffers are released after the threads have stopped.
 */
#include "engine/SimplePlayer.h"

#include <algorithm>
#include <cmath>

#include "analysis/ImageFrameSource.h"
#include "analysis/LevelMeter.h"
#include "analysis/MediaFile.h"
#include "engine/MainVideo.h"
#include "engine/VideoView.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/PathText.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/MediaReader.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "shell/picture/PicSize.h"

namespace velmor {
namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kChannels = 2;
constexpr int32_t kIdleMs = 5;
constexpr int32_t kWriteWaitMs = 20;
// Besides the paused wait, this is the interval at which a frame that is not due is checked again,
// and the tick period of a still.
constexpr int32_t kPausedMs = 50;

// Owns one reference and releases it at the end of the scope; Take hands it to the caller instead.
// It must not be copied, since both copies would release the same frame.
struct FrameRef {
    CVideoBuffer* p = nullptr;
    ~FrameRef()
    {
        if (p) p->Release();
    }
    CVideoBuffer* Take()
    {
        CVideoBuffer* out = p;
        p = nullptr;
        return out;
    }
};

}  // namespace

CSimplePlayer::CSimplePlayer(CPlayerCtrl* owner) : CSimplePlayer(owner, MainVideo_GetView()) {}

CSimplePlayer::CSimplePlayer(CPlayerCtrl* owner, CVideoView* view)
    : CThreadBase(u"CSimplePlayer", false), m_owner(owner), m_view(view)
{
    // Gives the playback fields their starting values through the same path that ends a file.
    Close();
}

CSimplePlayer::~CSimplePlayer()
{
    Close();
    StopAll();
}

// The caller gets a reference of its own to release, or null when there is no owner.
CPlayerCtrl* CSimplePlayer::GetPlayerCtrl()
{
    if (m_owner) m_owner->AddRef();
    return m_owner;
}

// Volume, maximum, pan and repeat are left alone, so they carry over to the next file opened.
int CSimplePlayer::Close()
{
    if (m_view) m_view->RemoveSource(this);
    // The ticks use the readers, buffers and meter below without a lock, so both threads must have
    // ended before any of these is released.
    StopAll();
    m_audioThread = nullptr;
    m_pictureThread = nullptr;
    ReleaseHeld();
    m_audioReader.reset();
    m_videoReader.reset();
    m_still.reset();
    AudioIO_CloseOutput(&m_output);
    if (m_meter) m_meter->Release();
    m_meter = nullptr;
    if (m_buffer) m_buffer->Release();
    m_buffer = nullptr;
    if (m_media) m_media->Release();
    m_media = nullptr;
    CCritLock lock(m_lock);
    m_path = CStr();
    m_paused = 0;
    m_audioSeekPending = m_pictureSeekPending = 0;
    m_videoLag = 0.0;
    m_position = m_seekTarget = m_basePosition = 0.0;
    m_clockStart = 0.0;
    m_duration = 0.0;
    m_redraw = 0;
    m_silenced = 0;
    return 1;
}

void CSimplePlayer::ReleaseHeld()
{
    if (m_held) m_held->Release();
    m_held = nullptr;
    if (m_lastFrame) m_lastFrame->Release();
    m_lastFrame = nullptr;
}

// Close leaves the player unpaused, so a successful open starts playing at once. A stream that
// cannot be opened is dropped and the rest plays; the result is 0 when nothing is left.
int CSimplePlayer::Open(const CStr& path)
{
    Close();
    m_path = path;
    m_media = CMediaFile::Lookup(path);
    if (!m_media) return 0;
    // The ticks compare this count with the current one to notice that the media record changed
    // and the picture must be drawn again.
    m_mediaStamp = m_media->GetChangeCount();

    if (m_media->HasAudio()) {
        bool ok = false;
        auto reader = std::make_unique<CMediaReader>(path, ok);
        if (ok) {
            m_audioReader = std::move(reader);
            m_output = AudioIO_OpenOutput();
            // Held stopped until the first block is written.
            AudioIO_StopOutput(m_output);
            m_buffer = MemMgr_GetAudioBuffer(kChannels, kRate, kAudioIOFrames, true);
            m_meter = new CLevelMeter(kChannels, kRate, kAudioIOFrames);
        }
    }
    if (m_media->IsVideo()) {
        bool ok = false;
        // The pictures get a reader of their own, so that each thread can seek and read without
        // moving the other's place.
        auto reader = std::make_unique<CMediaReader>(path, ok);
        if (ok) m_videoReader = std::move(reader);
    } else if (m_media->IsImage()) {
        bool ok = false;
        const CPointV size = m_media->GetDisplaySize(false);
        auto still = std::make_unique<CImageFrameSource>(path, size, ok);
        if (ok) {
            m_still = std::move(still);
            // Makes the first tick show the image even when the player is paused by then.
            m_redraw = 1;
        }
    }
    m_duration = m_media->GetEffectiveDuration();
    if (!m_media->IsAudioOnly()) MainVideo_ShowPane();

    if (m_view) {
        m_view->AddSource(this, kPriority);
        m_view->SetFrame(this, nullptr);
    }
    if (m_videoReader && !m_videoReader->OpenVideo(CPointV(-1, -1), 1, kPixelRgb32)) m_videoReader.reset();
    if (m_audioReader && !m_audioReader->OpenAudio()) {
        m_audioReader.reset();
        AudioIO_CloseOutput(&m_output);
    }
    if (!m_videoReader && !m_audioReader && !m_still) {
        Close();
        return 0;
    }
    // No thread runs yet, so this just leaves the pending flags for the first tick of each thread
    // to act on.
    SetPosition(0.0);
    // Started last, because a tick may run at once and uses everything set up above.
    if (m_audioReader) m_audioThread = Start(kAudioLevel);
    if (m_videoReader || m_still) m_pictureThread = Start(kPictureLevel);
    return 1;
}

int CSimplePlayer::Play()
{
    CCritLock lock(m_lock);
    // Restarts the clock from the present position, so paused time is not counted: paused at 12 s
    // and resumed 5 s later, playback goes on from 12, not 17.
    m_basePosition = m_position;
    m_clockStart = SysTimer_GetSeconds();
    m_paused = 0;
    return 1;
}

int CSimplePlayer::Pause()
{
    CCritLock lock(m_lock);
    // The threads look at this flag in their ticks; the sound and picture in hand are kept for the
    // resume.
    m_paused = 1;
    return 1;
}

int CSimplePlayer::IsPaused()
{
    CCritLock lock(m_lock);
    return m_paused;
}

int CSimplePlayer::IsPlaying()
{
    CCritLock lock(m_lock);
    if (m_paused) return 0;
    // With sound, the end of the sound decides, whatever the picture reader still has.
    if (m_audioReader) return !m_audioReader->IsAtEnd();
    if (m_videoReader) return !m_videoReader->IsAtEnd();
    if (m_still) return m_position < m_duration;
    return 0;
}

// A value that is not finite becomes 0, and 95 s in a file of 80 s becomes 80. With readers
// m_position is not touched here; GetPosition reports the target until the seek is taken up.
int CSimplePlayer::SetPosition(double seconds)
{
    if (!std::isfinite(seconds)) seconds = 0.0;
    CCritLock lock(m_lock);
    if (m_audioReader || m_videoReader) {
        m_seekTarget = std::clamp(seconds, 0.0, std::max(0.0, m_duration));
        m_audioSeekPending = m_audioReader ? 1 : 0;
        m_pictureSeekPending = m_videoReader ? 1 : 0;
        // The flags are set before the wake, so a thread roused from its sleep finds the seek
        // waiting.
        if (ThreadEntry* audio = m_audioThread.load()) Wake(audio);
        if (ThreadEntry* picture = m_pictureThread.load()) Wake(picture);
    } else if (m_still) {
        // A still has no reader to seek, so its position changes at once.
        m_position = std::clamp(seconds, 0.0, std::max(0.0, m_duration));
        m_redraw = 1;
    }
    return 1;
}

double CSimplePlayer::GetPosition()
{
    CCritLock lock(m_lock);
    // With sound, the audio thread's flag decides; without it, the picture thread's. Returning the
    // target keeps a caller from seeing the old place after a seek.
    if (m_audioReader ? m_audioSeekPending != 0 : (m_videoReader && m_pictureSeekPending)) return m_seekTarget;
    // A picture without sound plays on the clock, between the frames too.
    if (!m_audioReader && m_videoReader && !m_paused && !m_videoReader->IsAtEnd())
        return ClockPosition(SysTimer_GetSeconds());
    return m_position;
}

int CSimplePlayer::Refresh()
{
    // Seeking to the present place makes the picture thread decode and show the frame again.
    // Running video needs no such seek, as its next frame brings the change.
    if (!IsPlaying() || m_still) SetPosition(GetPosition());
    return 1;
}

double CSimplePlayer::GetVideoLag()
{
    CCritLock lock(m_lock);
    // The stored lag has meaning while video is running; paused or ended it reads as 0.
    if (m_videoReader && !m_videoReader->IsAtEnd() && !m_paused) return m_videoLag;
    return 0.0;
}

double CSimplePlayer::GetDuration()
{
    CCritLock lock(m_lock);
    return m_duration;
}

CStr CSimplePlayer::GetFileName() const { return Path_GetFileName(m_path); }

int CSimplePlayer::SetVolume(float volume)
{
    if (!std::isfinite(volume)) return 0;
    CCritLock lock(m_lock);
    // Changes of 0.01 or less from the stored value are ignored: from 0.5, a request for 0.505
    // does nothing. Larger ones are held between 0 and the current maximum.
    if (std::fabs(volume - m_volume) > 0.01f) m_volume = std::clamp(volume, 0.0f, m_maxVolume);
    return 1;
}

int CSimplePlayer::SetMaxVolume(float maximum)
{
    if (!std::isfinite(maximum)) return 0;
    CCritLock lock(m_lock);
    if (std::fabs(maximum - m_maxVolume) > 0.01f) {
        m_maxVolume = std::clamp(maximum, 0.0f, kMaxVolumeLimit);
        // A lowered maximum takes the volume down with it: volume 0.9 under a new maximum of 0.6
        // becomes 0.6.
        m_volume = std::min(m_volume, m_maxVolume);
    }
    return 1;
}

int CSimplePlayer::SetPan(float pan)
{
    if (!std::isfinite(pan)) return 0;
    CCritLock lock(m_lock);
    m_pan = std::clamp(pan, -100.0f, 100.0f);
    return 1;
}

float CSimplePlayer::GetVolume()
{
    CCritLock lock(m_lock);
    return m_volume;
}

float CSimplePlayer::GetMaxVolume()
{
    CCritLock lock(m_lock);
    return m_maxVolume;
}

float CSimplePlayer::GetPan()
{
    CCritLock lock(m_lock);
    return m_pan;
}

void CSimplePlayer::SetRepeat(bool on)
{
    CCritLock lock(m_lock);
    m_repeat = on ? 1 : 0;
}

bool CSimplePlayer::GetRepeat()
{
    CCritLock lock(m_lock);
    return m_repeat != 0;
}

int32_t CSimplePlayer::GetPreviewVolume() { return m_media ? m_media->GetPreviewVolume() : 0; }

int CSimplePlayer::SetPreviewVolume(int32_t quality)
{
    if (!m_media) return 0;
    // Kept in the media record, not in the player; PictureTick passes it to the reader as the
    // quality of each frame it reads.
    m_media->SetPreviewVolume(std::clamp(quality, 0, 100));
    return 1;
}

CLevelMeter* CSimplePlayer::GetLevelMeter()
{
    // The caller releases this reference; without sound there is no meter and the result is null.
    if (m_meter) m_meter->AddRef();
    return m_meter;
}

int32_t CSimplePlayer::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        CCritLock lock(m_lock);
        archive.WriteFloat(m_volume);
        archive.WriteFloat(m_maxVolume);
        archive.WriteFloat(m_pan);
    } else {
        // Read in the order written, but applied with the maximum first, because SetVolume clamps
        // to the maximum in force. A stored volume of 0.8 would otherwise be cut to 0.5 by an
        // earlier maximum of 0.5. The setters take m_lock themselves, so it is not held here.
        const float volume = archive.ReadFloat();
        const float maximum = archive.ReadFloat();
        const float pan = archive.ReadFloat();
        // A damaged record cannot set an unbounded gain: each goes through its limits.
        SetMaxVolume(maximum);
        SetVolume(volume);
        SetPan(pan);
    }
    chunk.End();
    return 1;
}

void CSimplePlayer::Tick(ThreadTickCtx& ctx)
{
    // Both threads share this entry; the stored thread entries tell them apart.
    if (ctx.thread == m_audioThread.load()) {
        AudioTick(ctx);
    } else if (ctx.thread == m_pictureThread.load()) {
        if (m_still) StillTick(ctx);
        else PictureTick(ctx);
    } else {
        ctx.wait = 1;  // Start has not returned yet
    }
}

// ---- sound ----

CAudioBuffer* CSimplePlayer::SeekAudio(double target)
{
    // The reader may land before the target, so blocks that end by then are dropped and the one
    // that spans it is trimmed. The caller owns the returned block; null means the sound ended or
    // begins too far beyond the target.
    m_audioReader->Seek(target);
    for (;;) {
        CAudioBuffer* block = m_audioReader->ReadAudio();
        if (!block) return nullptr;
        const double start = block->GetStartTime(), end = block->GetEndTime();
        if (end <= target) {
            block->Release();
            continue;
        }
        // The reader landed beyond the target: what would fill the gap is not there.
        if (start - target > end - start) {
            block->Release();
            return nullptr;
        }
        if (start < target) {
            // For a target of 10.00 and a block starting at 9.98, 0.02 s or 882 frames are cut
            // from its front. The limit on the next line keeps rounding from cutting more than the
            // block holds.
            const auto drop = int32_t(std::lround((target - start) * kRate));
            block->Consume(std::min(drop, block->GetValidFrames()));
            block->SetStartTime(target);
        }
        return block;
    }
}

// A seek is handled before the pause test, so a paused player already holds the block of the new
// place when it resumes.
void CSimplePlayer::AudioTick(ThreadTickCtx& ctx)
{
    ctx.wait = 0;
    bool paused, seek;
    double target = 0.0;
    {
        CCritLock lock(m_lock);
        paused = m_paused != 0;
        seek = m_audioSeekPending != 0;
        if (seek) {
            // Target and flag are taken in one locked step. A SetPosition that comes later raises
            // the flag again and is served by another tick. The picture thread reads its own
            // target from the m_position set here.
            target = m_position = m_seekTarget;
            m_audioSeekPending = 0;
        }
    }
    if (seek) {
        // What the ring holds of the old place must not play: the output stops at once,
        // its ring emptied, and the next write starts it again. (Silence fed here would
        // drain for half a second before the new place could sound; a ring only stopped
        // could stay full, and the write that would start it never come.)
        if (!paused) AudioIO_FlushOutput(m_output);
        if (m_meter) m_meter->Clear();
        if (m_held) m_held->Release();
        m_held = SeekAudio(target);
        if (!m_held) {
            ctx.wait = kIdleMs;
            return;
        }
    } else if (!paused && !m_held) {
        m_held = m_audioReader->ReadAudio();
        if (m_held) {
            CCritLock lock(m_lock);
            // A seek that arrived during the read wins, as this block's time belongs to the old
            // place.
            if (!m_audioSeekPending) m_position = m_held->GetStartTime();
        }
    }
    if (paused) {
        // The held block stays for the resume, while silence keeps the ring from playing old
        // sound.
        FeedSilence();
        ctx.wait = kPausedMs;
        return;
    }
    if (!m_held) {
        // Nothing was read, yet the sound has not ended: try again shortly.
        if (!m_audioReader->IsAtEnd()) {
            ctx.wait = kIdleMs;
            return;
        }
        bool repeat;
        {
            CCritLock lock(m_lock);
            // A waiting seek comes before the repeat, which would otherwise move the readers to
            // the start first.
            repeat = m_repeat != 0 && !m_audioSeekPending;
        }
        if (repeat) {
            RewindForRepeat();
        } else {
            // At the end without repeat the thread goes on ticking, so a later seek can start the
            // sound again.
            FeedSilence();
            if (m_meter) m_meter->Clear();
            ctx.wait = kPausedMs;
        }
        return;
    }
    WriteHeld(ctx);
}

void CSimplePlayer::FeedSilence()
{
    // The drain plays what the ring holds until it writes there: a lap of old sound.
    // The free part is cleared once, so that only silence is left behind the sound.
    if (!m_silenced && m_buffer) {
        const int32_t free = AudioIO_GetFreeFrames(m_output);
        m_buffer->ResetForUse();
        if (free > 0 && m_buffer->AppendSilence(std::min(free, m_buffer->GetCapacity()))) AudioIO_Write(m_output, m_buffer);
        // Limits the clearing to once per silent stretch; WriteHeld resets the flag when it next
        // writes sound.
        m_silenced = 1;
    }
    AudioIO_WriteSilence(m_output);
}

// Writes the held block in pieces as the ring frees up. With 1000 frames held and 600 free, 600 go
// out and move the position by about 0.0136 s; the other 400 follow after the wait.
void CSimplePlayer::WriteHeld(ThreadTickCtx& ctx)
{
    CAudioBuffer* block = m_held;
    // A block that cannot be turned into planar float is dropped, and the next tick reads another.
    if (block->GetLayout() != kLayoutPlanarFloat && !block->ConvertLayout(kLayoutPlanarFloat)) {
        block->Release();
        m_held = nullptr;
        return;
    }
    while (block->GetValidFrames() > 0) {
        const int32_t n = std::min(AudioIO_GetFreeFrames(m_output), block->GetValidFrames());
        if (n > 0 && m_buffer) {
            m_buffer->ResetForUse();
            // Gain is applied to this copy, so the part of the block still to come stays
            // unaltered.
            block->CopyRangeTo(0, *m_buffer, n);
            CAudioGain gain;
            gain.firstFrame = m_buffer->GetStartFrame();
            gain.frameCount = m_buffer->GetValidFrames();
            {
                CCritLock lock(m_lock);
                // Levels are read for each piece, so a change is heard from the next write on, not
                // from the next block.
                gain.volume = m_volume;
                gain.pan = m_pan;
            }
            m_buffer->ApplyGain(gain);
            if (m_meter) m_meter->AddBuffer(*m_buffer);
            AudioIO_Write(m_output, m_buffer);
            m_silenced = 0;
            block->Consume(n);
            CCritLock lock(m_lock);
            // After a seek the rest of the block belongs to the old place, and the position must
            // not move on from it.
            if (m_audioSeekPending) break;
            m_position += double(n) / kRate;
            if (m_paused) return;  // the rest plays on resume
        } else if (n > 0) {
            // Without the transfer buffer no frame could be consumed, and the loop would not get
            // to its end.
            break;
        }
        if (block->GetValidFrames() <= 0) break;
        // A stop, pause or wake of the thread ends the write; the rest is dropped.
        if (!Sleep(ctx, kWriteWaitMs)) break;
    }
    block->Release();
    m_held = nullptr;
}

void CSimplePlayer::RewindForRepeat()
{
    // The audio thread moves the picture reader too, so the picture thread is held until this
    // returns. The lock taken below is released before the pause ends, so that thread resumes with
    // the new position and clock.
    std::unique_ptr<CThreadPause> pause;
    if (ThreadEntry* picture = m_pictureThread.load()) pause = std::make_unique<CThreadPause>(*this, picture);
    m_audioReader->Seek(0.0);
    if (m_videoReader) m_videoReader->Seek(0.0);
    if (m_meter) m_meter->Clear();
    CCritLock lock(m_lock);
    m_position = 0.0;
    m_basePosition = 0.0;
    m_clockStart = SysTimer_GetSeconds();
}

// ---- pictures ----

double CSimplePlayer::ClockPosition(double now)
{
    // The caller holds m_lock. With a base of 12 s and a clock started at 100, a time of 103 gives
    // 15, held to the duration.
    return std::min(m_basePosition + (now - m_clockStart), std::max(0.0, m_duration));
}

void CSimplePlayer::ShowFrame(CVideoBuffer* frame)
{
    // The player keeps its own reference to the last frame for redraws while paused. When that
    // same frame is passed in again, it must not be released.
    if (frame != m_lastFrame) {
        if (m_lastFrame) m_lastFrame->Release();
        frame->AddRef();
        m_lastFrame = frame;
    }
    if (!m_view) return;
    const int32_t orientation = m_media ? m_media->GetOrientation() : 0;
    // The stored frame stays unturned, so a later change of orientation can be applied to it
    // afresh.
    FrameRef oriented{frame->GetOrientedRGB32(orientation)};
    if (oriented.p) m_view->SetFrame(this, oriented.p);
}

void CSimplePlayer::PictureTick(ThreadTickCtx& ctx)
{
    ctx.wait = 0;
    const bool withAudio = m_audioReader != nullptr;
    bool redraw = false;
    // The record changed, perhaps in its orientation; a paused player has no new frame coming and
    // must draw the last one again.
    if (m_media && m_media->GetChangeCount() != m_mediaStamp) {
        m_mediaStamp = m_media->GetChangeCount();
        redraw = true;
    }
    bool paused, seek;
    double target = 0.0;
    const int32_t quality = GetPreviewVolume();
    {
        CCritLock lock(m_lock);
        paused = m_paused != 0;
        // With sound, the picture seek waits until the audio thread has taken its own, because the
        // target is the position that thread sets.
        seek = m_pictureSeekPending && !m_audioSeekPending;
        if (seek) {
            m_pictureSeekPending = 0;
            m_clockStart = SysTimer_GetSeconds();
            if (!withAudio) m_position = m_seekTarget;
            target = m_position;
            m_basePosition = target;
        }
        redraw = redraw || m_redraw;
        m_redraw = 0;
    }

    FrameRef frame;
    if (seek) {
        m_videoReader->Seek(target);
        for (;;) {
            frame.p = m_videoReader->ReadVideoFrame(quality);
            if (!frame.p) break;
            // Frames that end before the target are decoded and dropped: for a target of 10.00,
            // one ending at 9.96 goes and one ending at 10.00 is shown. A frame starting at or
            // after the duration also ends the search.
            if (frame.p->GetEndTime() >= target || frame.p->GetStartTime() >= m_duration) break;
            {
                CCritLock lock(m_lock);
                // A newer seek makes further searching pointless; the frame in hand is shown and
                // the next tick seeks again.
                if (m_pictureSeekPending) break;
            }
            frame.Take()->Release();
        }
    } else if (!paused) {
        frame.p = m_videoReader->ReadVideoFrame(quality);
    } else if (redraw && m_lastFrame) {
        ShowFrame(m_lastFrame);
    }

    // The frame found by a seek skips this wait and is shown at once, also while paused.
    if (!paused && !seek) {
        // Wait for the frame's time; without sound the clock moves the position.
        for (;;) {
            double position;
            {
                CCritLock lock(m_lock);
                if (!withAudio && !m_paused) m_position = ClockPosition(SysTimer_GetSeconds());
                position = m_position;
                // Leaving on a missing frame here is what lets the code after the sleep take the
                // frame without a test. A seek or pause noticed here shows the frame without
                // waiting for its time.
                if (m_pictureSeekPending || m_paused || !frame.p || frame.p->GetStartTime() <= position) break;
            }
            // A seek, a stop or a pause of the thread: the frame is not due yet.
            if (!Sleep(ctx, kPausedMs)) {
                frame.Take()->Release();
                return;
            }
        }
    }

    if (frame.p) {
        {
            CCritLock lock(m_lock);
            // A frame due at 10.00 and shown at position 10.08 lags 0.08 s; one shown before its
            // time counts as 0.
            m_videoLag = std::max(0.0, m_position - frame.p->GetStartTime());
        }
        ShowFrame(frame.p);
    } else if (!seek && !paused) {
        // With sound, the audio thread handles the repeat for both readers, so this branch is for
        // video alone.
        if (!withAudio && m_videoReader->IsAtEnd()) {
            bool repeat;
            {
                CCritLock lock(m_lock);
                repeat = m_repeat != 0;
            }
            if (repeat) {
                // Goes through the normal seek, which the next tick carries out. SetPosition takes
                // m_lock itself, so the lock above has been released.
                SetPosition(0.0);
            } else {
                CCritLock lock(m_lock);
                m_position = ClockPosition(SysTimer_GetSeconds());
            }
        }
        ctx.wait = kIdleMs;
        return;
    }
    // While playing there is no wait here, since the loop above paces the next frame.
    ctx.wait = paused ? kPausedMs : 0;
}

void CSimplePlayer::StillTick(ThreadTickCtx& ctx)
{
    ctx.wait = kPausedMs;
    if (m_media && m_media->GetChangeCount() != m_mediaStamp) {
        m_mediaStamp = m_media->GetChangeCount();
        CCritLock lock(m_lock);
        m_redraw = 1;
    }
    bool show;
    double position;
    {
        CCritLock lock(m_lock);
        // Read on each tick, so a new duration for the image takes effect while it plays.
        if (m_media) m_duration = m_media->GetEffectiveDuration();
        if (!m_paused) {
            // A still advances by a fixed step per tick instead of following the clock, and stops
            // exactly at the duration. With repeat on, the tick after that returns it to 0.
            if (m_position < m_duration) m_position = std::min(m_position + kStillStep, m_duration);
            else if (m_repeat) m_position = 0.0;
        }
        // While playing the image is drawn on each tick, as its frame depends on the position;
        // while paused it is drawn when a redraw was asked for.
        show = !m_paused || m_redraw;
        m_redraw = 0;
        position = m_position;
    }
    if (!show || !m_view) return;
    FrameRef frame{m_still->GetFrame(position, 0, 1, m_duration)};
    if (!frame.p) return;
    frame.p->FlattenAlpha();
    m_view->SetFrame(this, frame.p);
}

}  // namespace velmor
