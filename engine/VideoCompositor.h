// CVideoCompositor: the picture of a playable timeline at a time. It finds the item under
// the time on every shown picture lane, stacks them front to back, fetches each item's
// frame (the media cache's preview frames while playing live, the full-quality frame
// sources while rendering, a test pattern while the media is not analysed yet), applies
// geometry, effects, levels, crossfades and transitions, and composites the stack bottom
// up. It also keeps the picture clock of a mix without audio and of a render.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "mixdoc/SpecListener.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

class CFrameSourceSet;
class CSpecEffect;
class CSpecLane;
class CSpecObject;
class CSpecTrack;
class CTimeline;
class CVideoBuffer;
class CVideoEffMgr;
class CWndCore;
struct CVideoEffEntry;
struct CompositorLane;
struct CompositorEffect;

class CVideoCompositor final : public CSpecListener {
public:
    // render: frames come from frame sources of the output size and the clock steps by
    // framePeriod per frame. The clock starts at the play start.
    CVideoCompositor(int32_t render, double framePeriod, CTimeline* owner, const CPointV& outputSize);
    ~CVideoCompositor();
    CVideoCompositor(const CVideoCompositor&) = delete;
    CVideoCompositor& operator=(const CVideoCompositor&) = delete;

    // The composed frame (a new frame with one reference for the caller) when show is
    // set, else null; then the clock advances by elapsed seconds while running. Called
    // with the document's video section held.
    CVideoBuffer* RenderFrame(int32_t show, double elapsed);
    // The current time clamped into the play range.
    void Seek(double time);
    // Opens the settings dialog of a video effect or transition with the item's frame
    // at the time as preview (black without one). 0 when the effect has no instance.
    int ShowEffectSettings(CSpecTrack* item, CSpecEffect* effect, CWndCore* parent, CPointV position, double time);

    void OnSpecEvent(const CSpecEvent* event) override;
    void OnEvent(int32_t code, CSpecObject* object);

    // The owner's running flag and clock.
    int32_t IsRunning() const { return m_running.load(); }
    void SetRunning(int32_t running) { m_running = running ? 1 : 0; }
    double GetTime() const { return m_time.load(); }
    void SetTime(double time) { m_time = time; }

    int32_t IsRenderMode() const { return m_render; }
    const CPointV& GetOutputSize() const { return m_outputSize; }
    // The lane's effect manager; null for a lane without state.
    CVideoEffMgr* GetLaneEffects(const CSpecLane* lane) const;
    // The effect's instance entry; null without one.
    CVideoEffEntry* GetEffectEntry(const CSpecEffect* effect) const;
    // Lanes and effects holding engine state, and frames fetched from sources since
    // construction: what the compositor keeps and reads, for checks.
    size_t GetLaneStateCount() const;
    size_t GetEffectStateCount() const;
    int64_t GetFetchCount() const { return m_fetched.load(); }
    // The items of the last composed frame, front first.
    std::vector<CSpecTrack*> GetLastStack() const;

private:
    struct Layer {
        CSpecTrack* item;
        CSpecLane* lane;
        int32_t laneIndex;
    };

    float ClockRate() const;
    CVideoBuffer* Compose(double t);
    CVideoBuffer* FrameWithLaneTransitions(const Layer& layer, const Layer* partner, bool layered, bool textOverBlack,
                                           double t);
    CVideoBuffer* FrameWithCrossfade(const Layer& layer, const std::vector<CSpecEffect*>& laneFx, bool layered,
                                     bool textOverBlack, double t);
    CVideoBuffer* BasicFrame(const Layer& layer, const std::vector<CSpecEffect*>& laneFx, bool layered,
                             bool textOverBlack, double t);
    CVideoBuffer* FetchRender(CSpecTrack* item, double mediaTime, double t);
    CVideoBuffer* FetchLive(CSpecTrack* item, double mediaTime);
    void ApplyGeometry(CVideoBuffer*& frame, CSpecTrack* item);
    void ApplyLevel(CVideoBuffer* frame, double percent, bool layered);
    CVideoBuffer* WithTextBackground(CVideoBuffer* frame, CSpecTrack* item, bool textOverBlack);
    CVideoBuffer* FitInto(CVideoBuffer* frame, const CPointV& area);
    void LaneEffectsAt(CSpecLane* lane, double t, std::vector<CSpecEffect*>& out);

    void AddLaneState(CSpecLane* lane);
    void DropLaneState(CSpecLane* lane);
    void AddEffectInstance(CSpecEffect* effect);
    void ReleaseEffectInstance(CSpecEffect* effect);
    void ReleaseItemSlots(CSpecTrack* item);
    // The lanes and effects of the document as it is now: state for what is new, and the
    // state of objects no longer in it dropped without touching them.
    void Resync();
    CompositorLane* LaneStateOf(const CSpecLane* lane) const;
    CompositorEffect* EffectStateOf(const CSpecEffect* effect) const;

    CTimeline* m_owner;
    int32_t m_render;
    CPointV m_outputSize;
    double m_framePeriod;
    mutable std::recursive_mutex m_lock;
    std::unique_ptr<CFrameSourceSet> m_sources;
    std::atomic<int32_t> m_running{0};
    std::atomic<double> m_time{0.0};
    std::atomic<int64_t> m_fetched{0};
    std::vector<std::unique_ptr<CompositorLane>> m_lanes;
    std::vector<std::unique_ptr<CompositorEffect>> m_effects;
    // Work lists, kept between frames.
    std::vector<Layer> m_atTime;
    std::vector<Layer> m_stack;
    std::vector<Layer> m_front;
    std::vector<CSpecEffect*> m_itemLaneFx;
    std::vector<CSpecEffect*> m_partnerLaneFx;
    std::vector<CSpecTrack*> m_lastStack;
};

}  // namespace velmor
