// CCaptureSink: the renderer that ends every capture graph. The audio sink measures the
// sound with a level meter, applies the level control and writes the blocks to the
// encoder manager being recorded to; the video sink shows each picture in the preview
// view and writes one picture per slot of the writer's frame rate, repeating or dropping
// pictures so that the file keeps that rate. The monitor graph (a second instance of the
// sound input into an audio sink of its own) feeds the level display.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/TimelineHooks.h"
#include "media/FilterGraph.h"
#include "media/MediaType.h"

namespace velmor {

class CEncoderMgr;
class CLevelMeter;
class CMediaPin;
class CVideoView;
class CCaptureDevice;
class CCaptureFilter;

class CCaptureSink : public CMediaFilter, public CVideoSourceKey {
public:
    // kind 0 audio, 1 video (with the preview view, or none); any other kind throws
    // std::invalid_argument.
    CCaptureSink(int32_t kind, CVideoView* view);
    ~CCaptureSink() override;

    CGraphPin* GetPin(int32_t index) override;
    CPlayerCtrl* GetPlayerCtrl() override { return nullptr; }
    int32_t GetKind() const { return m_kind; }

    // kHrOk for a type the sink takes, else kHrFail.
    HResult CheckMediaType(const MediaType& type);
    HResult SetMediaType(const MediaType& type);
    // The connected type (picture size and rate of the video sink).
    MediaType GetMediaType();
    // One sample on the streaming thread.
    HResult DoRenderSample(const MediaSample& sample);
    // Attaches (or with null detaches) the encoder manager; done while the graph is
    // paused or stopped.
    void SetWriter(CEncoderMgr* writer);

    // The level control, set by the dialog on the UI thread.
    void SetVolume(float percent) { m_volume = percent; }
    void SetLevelMax(float value) { m_levelMax = value; }
    void SetPan(float pan) { m_pan = pan; }
    // The audio sink's meter with a reference, or null before its type is set.
    CLevelMeter* GetLevelMeter();
    int64_t GetStartTime() const { return m_startTime; }

protected:
    bool OnStateChange(FilterState to, FilterState from) override;

private:
    class CInputPin;

    HResult RenderAudio(const MediaSample& sample, const MediaType& type);
    HResult RenderVideo(const MediaSample& sample, const MediaType& type);

    const int32_t m_kind;
    CVideoView* m_view;
    CInputPin* m_pin;
    std::mutex m_lock;  // type, meter and writer against the streaming thread
    MediaType m_type;
    CLevelMeter* m_meter = nullptr;
    std::atomic<float> m_volume{100.0f};
    std::atomic<float> m_levelMax{100.0f};
    std::atomic<float> m_pan{0.0f};
    CEncoderMgr* m_writer = nullptr;
    int64_t m_startTime = 0;
    double m_nextFrameTime = 0.0;
    // A device's times begin again each time the graph runs: a take paused and resumed
    // goes on from the end of its last sample.
    bool m_resumed = false;
    int64_t m_timeOffset = 0;
    int64_t m_lastEnd = 0;
};

// The monitor graph: the sound input's second instance into an audio sink without view.
struct CaptureMonitor {
    CFilterGraph* graph = nullptr;
    CCaptureFilter* capture = nullptr;
    CCaptureSink* sink = nullptr;
};

// Builds and runs the monitor graph of the device; false when a step failed, with the
// graph left as far as it got (the level display then stays at 0).
bool CaptureMonitor_Build(CaptureMonitor& monitor, CCaptureDevice& device);
void CaptureMonitor_Release(CaptureMonitor& monitor);

}  // namespace velmor
