// CSimplePlayer: plays one media file straight from its source, for previews: sound
// through an audio output, pictures into the main video view as a source of priority 2
// (behind any timeline). An audio thread decodes, feeds the output and keeps the play
// position; a picture thread shows each frame when the position reaches it, or keeps
// the position on the shared clock when there is no sound. A still picture advances by
// 0.05 s a tick. Every time it reads is the shared clock's, so the test clock drives it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/AudioIO.h"
#include "engine/TimelineHooks.h"
#include "foundation/CritSection.h"
#include "foundation/Str.h"
#include "foundation/ThreadBase.h"

namespace velmor {

class CAudioBuffer;
class CBinArchive;
class CImageFrameSource;
class CLevelMeter;
class CMediaFile;
class CMediaReader;
class CPlayerCtrl;
class CVideoBuffer;
class CVideoView;

class CSimplePlayer : public CThreadBase, public CVideoSourceKey {
public:
    static constexpr int32_t kPriority = 2;
    static constexpr int32_t kAudioLevel = 6;
    static constexpr int32_t kPictureLevel = 3;
    static constexpr double kStillStep = 0.05;
    // The highest maximum volume a stored record may ask for: the meter's own top.
    static constexpr float kMaxVolumeLimit = 2000.0f;

    // owner: the transport the view hands out for this source (not owned; may be null).
    // The view is the main one, when the main frame has connected it.
    explicit CSimplePlayer(CPlayerCtrl* owner);
    // The same on a view of the caller's own.
    CSimplePlayer(CPlayerCtrl* owner, CVideoView* view);
    ~CSimplePlayer() override;

    // 1 when something of the file can play.
    int Open(const CStr& path);
    int Close();
    int Play();
    int Pause();
    int IsPaused();
    int IsPlaying();
    int SetPosition(double seconds);
    double GetPosition();
    int Refresh();
    double GetVideoLag();
    double GetDuration();
    const CStr& GetPath() const { return m_path; }
    CStr GetFileName() const;
    bool HasAudio() const { return m_audioReader != nullptr; }
    bool HasVideo() const { return m_videoReader != nullptr; }
    bool HasStill() const { return m_still != nullptr; }

    // Within 0..maximum; changes of 0.01 or less are ignored.
    int SetVolume(float volume);
    // At least 0 and at most 2000; the volume is lowered to it.
    int SetMaxVolume(float maximum);
    // -100 (left) .. 100 (right).
    int SetPan(float pan);
    float GetVolume();
    float GetMaxVolume();
    float GetPan();
    void SetRepeat(bool on);
    bool GetRepeat();
    // The media record's playback quality 0..100; 0 without media.
    int32_t GetPreviewVolume();
    int SetPreviewVolume(int32_t quality);
    // The output's level meter with a reference, or null without sound.
    CLevelMeter* GetLevelMeter();
    CVideoView* GetView() const { return m_view; }

    // One chunk: volume, maximum volume, pan (three floats). Loaded through the setters.
    int32_t Serialize(CBinArchive& archive);

    CPlayerCtrl* GetPlayerCtrl() override;

protected:
    void Tick(ThreadTickCtx& ctx) override;

private:
    void AudioTick(ThreadTickCtx& ctx);
    void PictureTick(ThreadTickCtx& ctx);
    void StillTick(ThreadTickCtx& ctx);
    // Seeks the audio reader and returns the first block that ends after target, its
    // frames before target dropped; null when none comes.
    CAudioBuffer* SeekAudio(double target);
    // Writes the held block as the output takes it; the rest stays held when the player
    // pauses, and is dropped on a seek or when the thread is asked to stop.
    void WriteHeld(ThreadTickCtx& ctx);
    void RewindForRepeat();
    // Audio thread: the output plays silence (paused, or past the end).
    void FeedSilence();
    // Picture thread: the frame oriented into the view, and kept for a redraw.
    void ShowFrame(CVideoBuffer* frame);
    void ReleaseHeld();
    // The position of a picture without sound, on the shared clock.
    double ClockPosition(double now);

    CCritSection m_lock;
    CPlayerCtrl* m_owner;
    CVideoView* m_view;
    CStr m_path;
    CMediaFile* m_media = nullptr;
    int32_t m_mediaStamp = 0;
    std::unique_ptr<CMediaReader> m_audioReader;
    std::unique_ptr<CMediaReader> m_videoReader;
    std::unique_ptr<CImageFrameSource> m_still;
    CAudioOutputNode* m_output = nullptr;
    CLevelMeter* m_meter = nullptr;
    CAudioBuffer* m_buffer = nullptr;
    float m_pan = 0.0f;
    float m_volume = 100.0f;
    float m_maxVolume = 200.0f;
    int32_t m_repeat = 0;
    double m_duration = 0.0;
    double m_position = 0.0;
    int32_t m_paused = 0;
    double m_videoLag = 0.0;
    double m_seekTarget = 0.0;
    int32_t m_audioSeekPending = 0;
    int32_t m_pictureSeekPending = 0;
    double m_clockStart = 0.0;
    double m_basePosition = 0.0;
    int32_t m_redraw = 0;
    // Set once Start returns; a thread ticks only after it knows which it is.
    std::atomic<ThreadEntry*> m_audioThread{nullptr};
    std::atomic<ThreadEntry*> m_pictureThread{nullptr};
    // Audio thread only: the block being written.
    CAudioBuffer* m_held = nullptr;
    int32_t m_silenced = 0;
    // Picture thread only: the frame shown last, for a redraw while paused.
    CVideoBuffer* m_lastFrame = nullptr;
};

}  // namespace velmor
