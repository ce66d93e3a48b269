// CAudioMixer: makes the sound of a mix. Each call mixes the audible audio lanes at the
// play position into 44100 Hz stereo planar float and moves the position on, forwards or
// backwards, stopping or wrapping at the end of the play range.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/GrowArray.h"
#include "mixdoc/SpecListener.h"

namespace velmor {

class CAudioBuffer;
class CAudioEffMgr;
class CLanePool;
class CSpecEffect;
class CSpecObject;
class CLevelMeter;
class CSpecLane;
class CSpecTimeline;
class CSpecTrack;
struct AudioMixerLane;
struct AudioMixerItem;

struct AudioMixOptions {
    int32_t reverse = 0;  // replaces the mix's direction and turns repeat off (scrub)
};

class CAudioMixer : public CSpecListener {
public:
    static constexpr int32_t kRate = 44100;
    static constexpr int32_t kChannels = 2;
    static constexpr int32_t kBlockFrames = 2048;
    static constexpr int32_t kMeterDelay = 6250;

    // render: read the cache file directly and never drop audio. Throws CExcptMemory
    // when the scratch buffers cannot be had.
    CAudioMixer(CSpecTimeline* document, int32_t render);
    ~CAudioMixer();

    // Appends the mix of the next frames to dest and moves the position on; nothing
    // while not running.
    void Mix(CAudioBuffer& dest, int32_t frames, const AudioMixOptions* options);
    // The position clamped into the play range; meters cleared.
    void Seek(double time);

    void OnSpecEvent(const CSpecEvent* event) override;
    void OnEvent(int32_t code, CSpecObject* object);

    // The owner's running flag and repeat setting; the direction is the document's
    // play-backwards flag.
    void SetRunning(int32_t running) { m_running = running; }
    int32_t IsRunning() const { return m_running; }
    void SetRepeat(int32_t repeat) { m_repeat = repeat; }
    // Threads that mix the lanes of a block side by side: 1 mixes them all on the calling
    // thread, 0 (the default) as many as the process has processors. The sound is the
    // same either way.
    void SetMixThreads(int32_t threads);
    double GetPosition() const { return m_position; }
    CLevelMeter* GetOutputMeter() const { return m_meter; }
    // The lane's meter with a reference added; null for a lane without state.
    CLevelMeter* GetLaneLevelMeter(CSpecLane* lane) const;
    // The lane effect manager of an audio lane effect with engine state, else null (its
    // property pages open through it).
    CAudioEffMgr* EffectsOf(CSpecEffect* effect) const;

private:
    struct Context {
        double playStart = 0.0;
        double playEnd = 0.0;
        double blockStart = 0.0;
        double blockEnd = 0.0;
        int32_t repeat = 0;
        int32_t reverse = 0;
        int32_t muted = 0;
        float rate = 1.0f;
        double secondsPerFrame = 0.0;
        int32_t request = 0;
    };

    void AddLaneState(CSpecLane* lane);
    void DropLaneState(CSpecLane* lane);
    void AddItemState(CSpecTrack* item);
    void DropItemState(CSpecTrack* item);
    void AssignManagers();
    void AddEffectInstance(CSpecEffect* effect);
    void ReleaseEffectInstance(CSpecEffect* effect);
    // Asks the cache to load what the next two seconds play (live only, once a second).
    void ReadAhead(int32_t reverse);
    void RequestWindow(double from, double to, int32_t reverse);
    float MixRate() const;
    bool MixBlock(CAudioBuffer& dest, int32_t offset, int32_t n, Context& ctx);
    struct LaneWork {
        CAudioMixer* mixer;
        int32_t frames;
        const Context* ctx;
    };
    static void MixLaneTask(void* context, int32_t index);
    // The lane's sound of the block into its own mix buffer.
    void MixLane(CSpecLane* lane, AudioMixerLane& state, int32_t n, const Context& ctx);
    void RenderItem(CSpecTrack* item, AudioMixerLane& lane, int32_t n, const Context& ctx);

    CSpecTimeline* m_document;
    int32_t m_render;
    std::recursive_mutex m_lock;
    std::atomic<int32_t> m_running{0};  // set by the owner, read by the audio thread
    int32_t m_repeat = 0;
    double m_secondsPerFrame = 1.0 / kRate;
    double m_position = 0.0;
    CLevelMeter* m_meter = nullptr;
    int32_t m_threads = 0;
    std::unique_ptr<CLanePool> m_pool;
    std::vector<AudioMixerLane*> m_active;
    int32_t m_orderDirty = 1;
    double m_lastSeek = -1.0e9;
    double m_lastReadAhead = -1.0e9;
    std::vector<std::unique_ptr<AudioMixerLane>> m_lanes;
    std::vector<std::unique_ptr<AudioMixerItem>> m_items;
    CGrowArray<CSpecTrack*> m_inRange;
};

}  // namespace velmor
