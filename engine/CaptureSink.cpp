/*
 * Takes samples from an input pin, moves them onto one unbroken time line and turns each into a
 * metered sound block or an RGB picture for the view and the writer. One lock covers the type,
 * meter, writer and time fields, so a sample is rendered whole before SetWriter or SetMediaType
 * can change them. The pin must be connected before samples flow, because connecting stores the
 * type that rendering reads. The functions at the end build a small graph around a sound sink of
 * its own and take it apart again.
 */
#include "engine/CaptureSink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "analysis/LevelMeter.h"
#include "engine/CaptureDevice.h"
#include "engine/CaptureFilter.h"
#include "engine/VideoView.h"
#include "export/EncoderMgr.h"
#include "foundation/Exceptions.h"
#include "foundation/GraphHelpers.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/MediaPin.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"

namespace velmor {

namespace {

// Sample times count units of 100 nanoseconds: a start of 25,000,000 is 2.5 seconds.
constexpr double kSecondsPerUnit = 0.0000001;
// The most repeated pictures one late sample may fill.
constexpr double kMaxGapFill = 5.0;
// The monitor's sample buffers: small, so the meter follows the sound closely.
constexpr int32_t kMonitorBuffers = 4;
// At 4 bytes per stereo 16-bit frame this holds 1250 frames, about 28 ms at 44100 Hz.
constexpr int32_t kMonitorBufferBytes = 5000;

}  // namespace

// Holds a plain reference to the sink, which owns the pin and disconnects it before letting it go.
class CCaptureSink::CInputPin : public CMediaPin {
public:
    explicit CInputPin(CCaptureSink& sink) : CMediaPin(sink, PinDirection::Input), m_sink(sink) {}
    bool CheckMediaType(const MediaType& type) override { return m_sink.CheckMediaType(type) == kHrOk; }
    bool Receive(const MediaSample& sample) override
    {
        // Refused before any time field is touched, so a sample delivered while paused cannot use
        // up the resume mark.
        if (m_sink.GetState() != FilterState::Running) return false;
        return m_sink.DoRenderSample(sample) == kHrOk;
    }

protected:
    // For sound this also creates the meter, so it exists before the first block.
    void OnConnected() override { m_sink.SetMediaType(GetMediaType()); }

private:
    CCaptureSink& m_sink;
};

CCaptureSink::CCaptureSink(int32_t kind, CVideoView* view) : m_kind(kind), m_view(kind == 1 ? view : nullptr), m_pin(nullptr)
{
    // Thrown before the pin exists and the view knows this source, so there is nothing to undo.
    if (kind != 0 && kind != 1) throw std::invalid_argument("a capture sink is for sound or pictures");
    m_pin = new CInputPin(*this);
    if (m_view) m_view->AddSource(this, 0);
}

CCaptureSink::~CCaptureSink()
{
    if (m_view) m_view->RemoveSource(this);
    m_pin->Disconnect();
    m_pin->Release();
    if (m_meter) m_meter->Release();
}

CGraphPin* CCaptureSink::GetPin(int32_t index)
{
    if (index != 0) return nullptr;
    // The caller gets a reference of its own and has to release it.
    m_pin->AddRef();
    return m_pin;
}

HResult CCaptureSink::CheckMediaType(const MediaType& type)
{
    // Parsing fills in the numeric fields, so it works on a copy and must come before the tests
    // that read them.
    MediaType t = type;
    if (m_kind == 0) {
        // RenderAudio relies on exactly this format: it counts 4 bytes per frame and asks for a
        // 44100 Hz stereo buffer.
        const bool ok = t.majorType == kMajorTypeAudio && t.subtype == kSubtypePcm &&
                        t.formatType == kFormatTypeWaveFormatEx && t.format.size() == size_t(kWaveFormatExSize) &&
                        MediaType_ParseFormat(t) && t.formatTag == 1 && t.channels == 2 && t.sampleRate == 44100 &&
                        t.bitsPerSample == 16;
        return ok ? kHrOk : kHrFail;
    }
    const bool ok = t.majorType == kMajorTypeVideo && t.subtype == kSubtypeRgb24 && t.formatType == kFormatTypeVideoInfo &&
                    t.format.size() >= size_t(kVideoInfoHeaderSize) && MediaType_ParseFormat(t);
    return ok ? kHrOk : kHrFail;
}

MediaType CCaptureSink::GetMediaType()
{
    std::lock_guard lock(m_lock);
    return m_type;
}

HResult CCaptureSink::SetMediaType(const MediaType& type)
{
    MediaType t = type;
    if (t.formatType == kFormatTypeWaveFormatEx) {
        if (!MediaType_ParseFormat(t) || t.channels < 1 || t.sampleRate < 1) return kHrFail;
        // Built before the lock is taken, so the streaming thread does not wait for it.
        auto* meter = new CLevelMeter(t.channels, t.sampleRate, 0);
        std::lock_guard lock(m_lock);
        if (m_meter) m_meter->Release();
        m_meter = meter;
        m_type = t;
        return kHrOk;
    }
    if (t.formatType == kFormatTypeVideoInfo) {
        if (!MediaType_ParseFormat(t)) return kHrFail;
        std::lock_guard lock(m_lock);
        m_type = t;
        return kHrOk;
    }
    return kHrFail;
}

CLevelMeter* CCaptureSink::GetLevelMeter()
{
    std::lock_guard lock(m_lock);
    // Counted under the lock, otherwise SetMediaType could release the meter between the read and
    // the AddRef.
    if (m_meter) m_meter->AddRef();
    return m_meter;
}

void CCaptureSink::SetWriter(CEncoderMgr* writer)
{
    std::lock_guard lock(m_lock);
    m_writer = writer;
    m_startTime = std::llround(SysTimer_GetSeconds() / kSecondsPerUnit);
    // Each writer starts at slot 0. With the last end at 0 too, running on from a pause places the
    // first sample at time 0, whatever its own start.
    m_nextFrameTime = 0.0;
    m_resumed = false;
    m_timeOffset = 0;
    m_lastEnd = 0;
}

bool CCaptureSink::OnStateChange(FilterState to, FilterState from)
{
    if (to == FilterState::Running && from == FilterState::Paused) {
        std::lock_guard lock(m_lock);
        // Only a mark: the offset needs the start time of the first sample that follows.
        m_resumed = true;
    }
    return true;
}

HResult CCaptureSink::DoRenderSample(const MediaSample& sample)
{
    if (!sample.data || sample.length <= 0) return kHrOk;
    std::lock_guard lock(m_lock);
    MediaSample timed = sample;
    if (m_resumed) {
        m_resumed = false;
        // Replaces the old offset, as m_lastEnd is already shifted. With a last end of 20,000,000
        // and a new start of 300,000 the offset is 19,700,000, so the sample goes on at 2.0
        // seconds.
        m_timeOffset = m_lastEnd - sample.start;
    }
    timed.start += m_timeOffset;
    timed.end += m_timeOffset;
    m_lastEnd = std::max(m_lastEnd, timed.end);
    return m_kind == 0 ? RenderAudio(timed, m_type) : RenderVideo(timed, m_type);
}

HResult CCaptureSink::RenderAudio(const MediaSample& sample, const MediaType& type)
{
    if (type.channels != 2 || type.bitsPerSample != 16) return kHrFail;
    // A trailing part of a frame is dropped: 4411 bytes give 1102 frames.
    const int32_t frames = sample.length / 4;
    if (frames <= 0) return kHrOk;
    CAudioBuffer* block = nullptr;
    try {
        block = MemMgr_GetAudioBuffer(2, 44100, frames, false);
    } catch (const CExcptMemory&) {
    }
    if (!block) return kHrOk;  // no buffer: this sample is skipped
    block->SetFromPcmBytes(16, 2, sample.data, frames * 4);
    block->ConvertLayout(kLayoutPlanarFloat);
    CAudioGain gain;
    gain.firstFrame = block->GetStartFrame();
    gain.frameCount = block->GetValidFrames();
    gain.volume = m_volume;
    gain.pan = m_pan;
    gain.secondGain = 100.0f;
    gain.balance = 50.0f;
    gain.thirdGain = 100.0f;
    block->ApplyGain(gain);
    // Measured after the gain, so the meter shows the level that is written.
    if (m_meter) m_meter->AddBuffer(*block);
    block->SetStartTime(double(sample.start) * kSecondsPerUnit);
    block->SetEndTime(double(sample.end) * kSecondsPerUnit);
    if (m_writer) m_writer->WriteSamples(block);
    block->Release();
    return kHrOk;
}

HResult CCaptureSink::RenderVideo(const MediaSample& sample, const MediaType& type)
{
    const int32_t width = type.width;
    const int32_t height = std::abs(type.height);
    if (width < 1 || height < 1) return kHrFail;
    CVideoBuffer* frame = nullptr;
    try {
        frame = MemMgr_GetVideoBuffer(CPointV(width, height), kPixelRgb24);
    } catch (const CExcptMemory&) {
    }
    if (!frame) return kHrOk;  // no buffer: this sample is skipped
    // The device chose the sample's length: copy whole rows of the format's stride and
    // never past the frame; what the sample does not cover stays black.
    const int64_t stride = MediaType_Rgb24Stride(width);
    const int64_t rowBytes = int64_t(width) * 3;
    const int32_t pitch = frame->GetPitch(0);
    uint8_t* plane = frame->GetPlane(0);
    // The row loop clears pitch - take bytes, which would go negative if the pitch were shorter
    // than a row.
    if (!plane || pitch < rowBytes) {
        frame->Release();
        return kHrOk;
    }
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* dst = plane + int64_t(row) * pitch;
        const int64_t at = int64_t(row) * stride;
        // For a 640 pixel row with a stride of 1920, a sample of 2000 bytes gives row 0 all 1920
        // bytes, row 1 the last 80 and later rows none.
        const int64_t take = std::clamp<int64_t>(int64_t(sample.length) - at, 0, rowBytes);
        if (take > 0) std::memcpy(dst, sample.data + at, size_t(take));
        std::memset(dst + take, 0, size_t(pitch - take));
    }
    // Rows were copied in the sample's order; a negative height marks them as top-down.
    frame->SetTopDown(type.height < 0);
    if (m_view) {
        // The view gets a clone because the writer loop below keeps changing the frame's times.
        if (CVideoBuffer* copy = frame->Clone()) {
            m_view->SetFrame(this, copy);
            copy->Release();
        }
    }
    if (m_writer) {
        const double rate = m_writer->GetFrameRate();
        // The step must be above zero or the loop below would never end.
        const double u = rate > 0.0 ? 1.0 / rate : 1.0 / 30.0;
        // At 25 pictures per second with the next slot at 0.08, a sample at 0.17 fills 0.08, 0.12
        // and 0.16; one at 0.19 then fills none, as the next slot is 0.20.
        const double target = std::min(double(sample.start) * kSecondsPerUnit, m_nextFrameTime + kMaxGapFill);
        while (m_nextFrameTime < target) {
            frame->SetTimes(m_nextFrameTime, m_nextFrameTime + u);
            m_writer->WriteSamples(frame);
            m_nextFrameTime += u;
        }
    }
    frame->Release();
    return kHrOk;
}

bool CaptureMonitor_Build(CaptureMonitor& monitor, CCaptureDevice& device)
{
    CaptureMonitor_Release(monitor);
    monitor.graph = new CFilterGraph;
    if (device.GetName().IsEmpty()) return false;
    CGraphFilter* filter = Dshow_CreateFilterByName(device.GetName(), kCategoryAudioInput);
    monitor.capture = dynamic_cast<CCaptureFilter*>(filter);
    if (!monitor.capture) {
        // Not yet stored in the monitor, so CaptureMonitor_Release would not find this reference.
        if (filter) filter->Release();
        return false;
    }
    if (!monitor.graph->AddFilter(monitor.capture)) return false;
    // The capture filter keeps the device's format: a second instance reads it the same.
    monitor.capture->SetFormat(device.GetMediaType());
    // Format and buffer sizes are set before the filters are connected.
    if (!monitor.capture->SuggestAllocatorProperties(kMonitorBuffers, kMonitorBufferBytes, 1, 0)) return false;
    monitor.sink = new CCaptureSink(0, nullptr);
    if (!monitor.graph->AddFilter(monitor.sink)) return false;
    if (Dshow_ConnectFilters(monitor.capture, monitor.sink, monitor.graph, kMediaKindAudio) != kHrOk) return false;
    return monitor.graph->Run();
}

void CaptureMonitor_Release(CaptureMonitor& monitor)
{
    // The graph goes first, so streaming has ended before the filters lose the monitor's own
    // references.
    delete monitor.graph;  // stops the graph and releases its references
    monitor.graph = nullptr;
    if (monitor.capture) monitor.capture->Release();
    monitor.capture = nullptr;
    if (monitor.sink) monitor.sink->Release();
    monitor.sink = nullptr;
}

}  // namespace velmor
