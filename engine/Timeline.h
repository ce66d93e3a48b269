// CTimeline: a mix document that plays and renders. It adds to the document root the
// audio mixer, the audio output, two engine threads (audio and video, ticking every
// 50 ms), the transport object and scrub mode; in render mode it is ticked by the
// render job and writes into an encoder manager.
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>
#include <vector>

#include "foundation/CritSection.h"
#include "foundation/StrArray.h"
#include "foundation/ThreadBase.h"
#include "engine/AudioIO.h"
#include "engine/TimelineHooks.h"
#include "mixdoc/SpecTimeline.h"

namespace velmor {

class CAudioBuffer;
class CAudioMixer;
class CBinArchive;
class CEncoderMgr;
class CLevelMeter;
class CMediaPacker;
class CResampleStage;
class CScrubCtrl;
class CSpecEffect;
class CTimelineCtrl;
class CUndoRedoMgr;
class CVideoCompositor;
class CVideoView;
struct MergeProgress;

// Codes the timeline sends on its document.
enum : int32_t {
    kSpecEvtPosition = 16,
    kSpecEvtPlay = 17,
    kSpecEvtStop = 18,
    kTimelineEvtPicture = 74,  // a view changed what a picture lane shows
};

class CTimeline : public CSpecTimeline, public CThreadBase, public CVideoSourceKey {
public:
    static constexpr int32_t kMixFrames = 6250;
    static constexpr int32_t kTickMs = 50;
    static constexpr int32_t kAudioLevel = 6;
    static constexpr int32_t kVideoLevel = 3;
    static constexpr double kLaneEndsDelay = 0.25;

    // Made through SpecPool_NewDocument<CTimeline>(docType, ...) or SpecObject_New.
    CTimeline(CSpecObject* parent, int32_t docType, bool threads, int32_t width, int32_t height, bool withUndo,
              CVideoView* view, CEncoderMgr* encoder, CTimelineOwner* owner);
    ~CTimeline() override;

    // ---- transport; each returns 1 ----
    int Play();
    int Stop();
    int SetPlayPosition(double seconds);
    int GoToStart();
    int GoToEnd();
    int IsPlaying();
    double GetPlayPosition();
    // The mix plays its range again and again (the mixer wraps at the end).
    void SetRepeat(int32_t repeat);
    int32_t GetRepeat() const { return m_repeat; }
    void RefreshVideo();

    // ---- scrub ----
    void EnableScrub(int32_t on);
    int32_t IsScrubbing() const { return m_scrub; }
    void ScrubStep(int32_t n);
    // The audio tick's scrub branch: structure lock held, mix buffer silenced.
    void MixScrub(int32_t frames);
    CScrubCtrl* GetScrubCtrl() const { return m_scrubCtrl.get(); }

    // ---- document ----
    void SetOutputLevels(float volume, float maximum);
    void UpdateLaneEnds(int32_t lockMode);
    void UpdateLaneEndsLocked(int32_t lockMode);
    // kind 0 audio, 1 video effect, 2 transition.
    CSpecEffect* AddLaneEffect(CSpecLane* lane, int32_t kind, const char16_t* name, double start, double end);
    void GetName(CStr& name);
    // 1 when a loaded mix is usable; 0 when the user cancelled the missing-files dialog.
    // An archive's packer carries each item's media file in place of its path.
    int Serialize(CBinArchive& archive, CMediaPacker* packer, MergeProgress* progress, const CStr& fileName);
    int CheckMediaOnLoad(const CStr& fileName);
    int CheckUploadLength(uintptr_t parent);
    int ShowRenderDialog(uintptr_t owner, double stillTime);
    const CStrArray& GetRemovedEffectNames() const { return m_removedEffects; }
    int32_t HadMissingFiles() const { return m_missingFiles; }

    // ---- engine ----
    void AudioTick(ThreadTickCtx& ctx);
    void VideoTick(ThreadTickCtx& ctx);
    void Housekeep(ThreadTickCtx& ctx);
    void ThreadTick(ThreadTickCtx& ctx);

    void OnEvent(const CSpecEvent* event) override;
    CPlayerCtrl* GetPlayerCtrl() override;

    // ---- members the transport and tests read ----
    CAudioMixer* GetMixer() const { return m_mixer.get(); }
    CVideoCompositor* GetCompositor() const { return Compositor(); }
    CAudioOutputNode* GetOutput() const { return m_output; }
    CUndoRedoMgr* GetUndoMgr() const { return m_undo; }
    CTimelineCtrl* GetCtrl() const { return m_ctrl; }
    CTimelineOwner* GetOwner() const { return m_owner; }
    CEncoderMgr* GetEncoder() const { return m_encoder; }
    bool IsRenderMode() const { return m_encoder != nullptr; }
    int32_t IsThreaded() const { return m_threaded; }
    ThreadEntry* GetAudioThread() const { return m_audioThread; }
    ThreadEntry* GetVideoThread() const { return m_videoThread; }
    int32_t GetTargetWidth() const { return m_width; }
    int32_t GetTargetHeight() const { return m_height; }
    // The lane's meter in the mixer, with a reference; null without one.
    CLevelMeter* GetLaneLevelMeter(CSpecLane* lane);
    // The mixer's output meter, with a reference; null without a mixer.
    CLevelMeter* GetLevelMeter();
    // Sets the running flags of the engines and notifies 17 when stopped.
    void StartEngines();

protected:
    void Tick(ThreadTickCtx& ctx) override { ThreadTick(ctx); }

private:
    void CreateMixer();
    void CreateCompositor();
    // What a lane's arrival or a change to its items asks of the playback side.
    void LaneJoined(CSpecLane* lane);
    void ItemsChanged(CSpecLane* lane);
    // Render mode, compositor running: the next frame to the encoder when it may take one.
    void WriteRenderFrame(ThreadTickCtx& ctx, double t0);
    void CacheAudio();
    void CacheVideo(double time, int32_t running);
    double ElapsedRender(double position);

    // What the engine threads change while the mix plays. The timeline's own block is
    // copied whole into undo images under the document locks, which the engine threads do
    // not hold for these: so they live in a block of their own, never imaged.
    struct RunState {
        // The compositor is published whole: the video thread reads it without a
        // document lock.
        std::atomic<CVideoCompositor*> compositor{nullptr};
        std::atomic<double> lastVideoTime{-1.0};
        CCritSection stateLock;
        double cachedPosition = 0.0;
        double cachedVideoTime = 0.0;
        int32_t cachedAudioRunning = 0;
        int32_t cachedVideoRunning = 0;
        CCritSection laneEndsLock;
        int32_t lastChangeCount = -1;
        // Set by edits under the document locks, read by the video thread under the
        // lane-ends lock: an atomic and a leaf lock, so no edit ever waits for the
        // lane-ends lock.
        std::atomic<int32_t> lanesChanged{0};
        int32_t laneEndsPending = 0;
        double laneEndsDue = 0.0;
        double nextMediaCheck = 0.0;
        int32_t lastMediaStamp = -1;
        CCritSection changedLanesLock;
        std::vector<int32_t> changedLanes;  // unique ids
        std::vector<int32_t> updateLanes;   // the video thread's copy
    };

    CVideoCompositor* Compositor() const { return m_run->compositor.load(std::memory_order_acquire); }

    // Made before anything else and never replaced: the images copy only the pointer.
    const std::unique_ptr<RunState> m_run;
    int32_t m_threaded = 0;
    CVideoView* m_view;
    CEncoderMgr* m_encoder;
    CTimelineOwner* m_owner;
    int32_t m_width;
    int32_t m_height;
    CUndoRedoMgr* m_undo = nullptr;
    std::unique_ptr<CAudioMixer> m_mixer;
    CTimelineCtrl* m_ctrl = nullptr;
    // Published after the threads start: their first ticks read them.
    std::atomic<ThreadEntry*> m_audioThread{nullptr};
    std::atomic<ThreadEntry*> m_videoThread{nullptr};
    std::atomic<bool> m_threadsPublished{false};
    CAudioOutputNode* m_output = nullptr;
    CAudioBuffer* m_mixBuffer = nullptr;
    int32_t m_scrub = 0;
    std::unique_ptr<CScrubCtrl> m_scrubCtrl;
    std::unique_ptr<CResampleStage> m_scrubStage;
    CAudioBuffer* m_scrubOut = nullptr;
    CStrArray m_removedEffects;
    int32_t m_missingFiles = 0;
    int32_t m_repeat = 0;
};

}  // namespace velmor
