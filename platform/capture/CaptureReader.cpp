/*
 * Opens a capture device through FFmpeg, decodes what it delivers on a background thread and hands
 * converted sound or pictures to the registered sinks. CaptureReader_Open builds the demuxer and
 * decoder and keeps a process-wide registry of weak references, so a second open of the same
 * source gets the living reader. No thread runs until SetActive turns a sink on; ReadLoop then
 * reads, decodes, converts and calls Deliver, and it ends when the last sink goes inactive or the
 * device fails. One lock guards the sinks and the error text, another the thread's start and stop;
 * where both are held, the thread lock is taken first.
 */
#include "platform/capture/CaptureReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace velmor {

namespace {

// Time base of 100-ns units, the target when device timestamps are rescaled.
constexpr AVRational kUnits = {1, 10000000};

std::string AvErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Rounds the row up to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16, width 4 needs 12
// and stays at 12.
int32_t Rgb24Stride(int32_t width) { return (width * 3 + 3) & ~3; }

// FFmpeg polls this during blocking calls; a nonzero result aborts them, so setting stop also ends
// a read that is waiting for the device and the join can finish.
int Interrupted(void* opaque) { return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

}  // namespace

// The two atomics are shared between threads. The rest is set up before the thread exists and then
// used by ReadLoop alone, so it needs no lock; it also outlives a stop and restart of the thread.
struct CCaptureReader::Impl {
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;
    bool audio = false;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> out;
    // Counts frames after conversion to 44100 Hz, and is the sound clock; it is not reset when the
    // thread restarts.
    int64_t framesDelivered = 0;
    int64_t firstPts = AV_NOPTS_VALUE;

    // Also cleans up when CaptureReader_Open gives up halfway: these calls accept pointers that
    // are still null.
    ~Impl()
    {
        sws_freeContext(sws);
        swr_free(&swr);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

CCaptureReader::CCaptureReader(CaptureSource source, CaptureVideoMode mode, std::unique_ptr<Impl> impl)
    : m_source(std::move(source)), m_mode(mode), m_impl(std::move(impl))
{
}

// The thread uses m_impl and the sinks, so it must be joined before the members are destroyed.
CCaptureReader::~CCaptureReader() { StopThread(); }

// The sink starts inactive and gets nothing until SetActive. Ids count up and are not reused; a
// negative maxFrames becomes 0, which means no splitting.
int32_t CCaptureReader::AddSink(Sink sink, int32_t maxFrames)
{
    std::lock_guard lock(m_sinkLock);
    const int32_t id = m_nextId++;
    m_sinks.push_back({id, std::move(sink), std::max(maxFrames, 0), false, false, 0});
    return id;
}

bool CCaptureReader::SetActive(int32_t id, bool active)
{
    bool any = false;
    {
        std::lock_guard lock(m_sinkLock);
        for (SinkEntry& s : m_sinks) {
            // Only a real change resets the origin, so activating an already active sink does not
            // restart its times.
            if (s.id == id && s.active != active) {
                s.active = active;
                s.originSet = false;
            }
            any = any || s.active;
        }
    }
    // m_sinkLock is released by now. Joining while holding it would deadlock, because the read
    // thread takes it in Deliver.
    std::lock_guard lock(m_threadLock);
    if (!any) {
        if (m_thread.joinable()) {
            m_impl->stop = true;
            m_thread.join();
        }
        return true;
    }
    // A thread that ended on a device error is joined and started anew.
    if (m_thread.joinable() && m_impl->running) return true;
    // Assigning to a std::thread that is still joinable terminates the program, so the ended
    // thread is joined first.
    if (m_thread.joinable()) m_thread.join();
    m_impl->stop = false;
    // Set here and not in the thread, so that a second call arriving before ReadLoop begins does
    // not mistake the new thread for an ended one.
    m_impl->running = true;
    {
        std::lock_guard sinks(m_sinkLock);
        m_error.clear();
    }
    try {
        m_thread = std::thread([this] { ReadLoop(); });
    } catch (const std::system_error& e) {
        std::lock_guard sinks(m_sinkLock);
        m_error = e.what();
        return false;
    }
    return true;
}

// Deactivating first stops the thread if this was the last active sink. Deliver calls sinks under
// the same lock as the erase, so the sink is not called again once this returns.
void CCaptureReader::RemoveSink(int32_t id)
{
    SetActive(id, false);
    std::lock_guard lock(m_sinkLock);
    std::erase_if(m_sinks, [id](const SinkEntry& s) { return s.id == id; });
}

std::string CCaptureReader::GetError()
{
    std::lock_guard lock(m_sinkLock);
    return m_error;
}

void CCaptureReader::StopThread()
{
    std::lock_guard lock(m_threadLock);
    if (m_thread.joinable()) {
        m_impl->stop = true;
        m_thread.join();
    }
}

// Runs on the read thread and holds m_sinkLock during the callbacks, so a sink must not call back
// into methods that take that lock, and a slow sink holds up the others and the reading. The data
// lies in a buffer reused for the next delivery; a sink that needs it longer must copy it.
void CCaptureReader::Deliver(const uint8_t* data, int32_t bytes, int64_t start, int64_t end, bool audio)
{
    constexpr int32_t kFrameBytes = kCaptureChannels * 2;
    std::lock_guard lock(m_sinkLock);
    for (SinkEntry& s : m_sinks) {
        if (!s.active) continue;
        if (!s.originSet) {
            s.origin = start;
            s.originSet = true;
        }
        if (!audio || s.maxFrames <= 0) {
            s.sink({data, bytes, start - s.origin, end - s.origin});
            continue;
        }
        // Small blocks keep a level display close to real time.
        const int64_t frames = bytes / kFrameBytes;
        // With maxFrames 441, a block of 1000 frames goes out as 441, 441 and 118. Times are
        // computed from the offset in the block, so one piece ends exactly where the next starts.
        for (int64_t at = 0; at < frames; at += s.maxFrames) {
            const int64_t n = std::min<int64_t>(s.maxFrames, frames - at);
            const int64_t from = start + at * 10000000 / kCaptureSampleRate;
            const int64_t to = start + (at + n) * 10000000 / kCaptureSampleRate;
            s.sink({data + at * kFrameBytes, int32_t(n * kFrameBytes), from - s.origin, to - s.origin});
        }
    }
}

void CCaptureReader::ReadLoop()
{
    Impl& m = *m_impl;
    // Clears running on whichever return is taken, which is how SetActive learns that the thread
    // must be started anew.
    struct Ended {
        std::atomic<bool>& running;
        ~Ended() { running = false; }
    } ended{m.running};
    for (;;) {
        if (m.stop) return;
        int rc = av_read_frame(m.format, m.packet);
        // The device has nothing ready yet; the short sleep keeps the loop from spinning.
        if (rc == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (rc < 0) {
            // A requested stop also makes the read fail through the interrupt callback, and that
            // must not be reported as a device error.
            if (!m.stop) {
                std::lock_guard lock(m_sinkLock);
                m_error = "The device stopped delivering: " + AvErrorText(rc);
            }
            return;
        }
        if (m.packet->stream_index != m.stream) {
            av_packet_unref(m.packet);
            continue;
        }
        rc = avcodec_send_packet(m.codec, m.packet);
        av_packet_unref(m.packet);
        if (rc < 0 && rc != AVERROR(EAGAIN)) continue;
        while (avcodec_receive_frame(m.codec, m.frame) == 0) {
            AVFrame* f = m.frame;
            if (m.audio) {
                // Built at the first decoded frame, whose layout, format and rate are the
                // conversion's input.
                if (!m.swr) {
                    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
                    if (swr_alloc_set_opts2(&m.swr, &stereo, AV_SAMPLE_FMT_S16, kCaptureSampleRate, &f->ch_layout,
                                            AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                        swr_init(m.swr) < 0) {
                        std::lock_guard lock(m_sinkLock);
                        m_error = "The device's sound format cannot be converted.";
                        return;
                    }
                }
                // An upper bound that includes samples held back in the resampler; the count
                // actually written is n below.
                const int room = swr_get_out_samples(m.swr, f->nb_samples);
                if (room <= 0) continue;
                m.out.resize(size_t(room) * kCaptureChannels * 2);
                uint8_t* dst = m.out.data();
                const int n = swr_convert(m.swr, &dst, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
                if (n <= 0) continue;
                // Both times come from the running total, so rounding does not add up: blocks of
                // 1024 frames end at 232199 and 464399, where adding 232199 twice would give
                // 464398.
                const int64_t start = m.framesDelivered * 10000000 / kCaptureSampleRate;
                m.framesDelivered += n;
                const int64_t end = m.framesDelivered * 10000000 / kCaptureSampleRate;
                Deliver(m.out.data(), n * kCaptureChannels * 2, start, end, true);
            } else {
                const int32_t w = m_mode.width;
                const int32_t h = m_mode.height;
                // Reuses the scaler while the frame's size and format stay the same and rebuilds
                // it when they change; the output keeps the size in m_mode. Bytes lie in the order
                // blue, green, red.
                m.sws = sws_getCachedContext(m.sws, f->width, f->height, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGR24,
                                             SWS_BILINEAR, nullptr, nullptr, nullptr);
                if (!m.sws) continue;
                const int32_t stride = Rgb24Stride(w);
                m.out.resize(size_t(stride) * size_t(h));
                uint8_t* dst[4] = {m.out.data(), nullptr, nullptr, nullptr};
                int lines[4] = {stride, 0, 0, 0};
                sws_scale(m.sws, f->data, f->linesize, 0, f->height, dst, lines);
                int64_t pts = f->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE) pts = f->pts;
                const AVRational tb = m.format->streams[m.stream]->time_base;
                // The first picture's timestamp becomes the zero point for later ones.
                if (m.firstPts == AV_NOPTS_VALUE) m.firstPts = pts;
                const int64_t start = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts - m.firstPts, tb, kUnits);
                // One frame's duration from the nominal rate: 30/1 gives 333333 units, 30000/1001
                // gives 333666.
                const int64_t length = int64_t(10000000) * m_mode.rateDen / std::max(m_mode.rateNum, 1);
                Deliver(m.out.data(), int32_t(m.out.size()), start, start + length, false);
            }
        }
    }
}

std::shared_ptr<CCaptureReader> CaptureReader_Open(const CaptureSource& source, const CaptureVideoMode& mode,
                                                   std::string& error)
{
    static std::mutex registryLock;
    static std::map<std::string, std::weak_ptr<CCaptureReader>> registry;
    static std::once_flag once;
    std::call_once(once, [] { avdevice_register_all(); });

    error.clear();
    // The mode is not part of the key, so a later caller gets the first opener's size and rate and
    // should ask GetVideoMode.
    const std::string key = source.driver + '\n' + source.url;
    // Held through the whole open, so two callers cannot open the same device at once; opens of
    // other sources wait too.
    std::lock_guard lock(registryLock);
    std::erase_if(registry, [](const auto& e) { return e.second.expired(); });
    if (auto it = registry.find(key); it != registry.end())
        if (auto shared = it->second.lock()) return shared;

    const AVInputFormat* input = av_find_input_format(source.driver.c_str());
    if (!input) {
        error = "This system cannot capture from " + source.driver + " devices.";
        return nullptr;
    }
    const bool audio = source.kind == kCaptureKindAudio;
    AVDictionary* options = nullptr;
    if (audio) {
        av_dict_set_int(&options, "sample_rate", kCaptureSampleRate, 0);
        av_dict_set_int(&options, "channels", kCaptureChannels, 0);
    } else {
        if (mode.width > 0 && mode.height > 0)
            av_dict_set(&options, "video_size", (std::to_string(mode.width) + "x" + std::to_string(mode.height)).c_str(), 0);
        if (mode.rateNum > 0 && mode.rateDen > 0)
            av_dict_set(&options, "framerate", (std::to_string(mode.rateNum) + "/" + std::to_string(mode.rateDen)).c_str(), 0);
        if (source.driver == "x11grab") av_dict_set(&options, "draw_mouse", "0", 0);
    }
    auto impl = std::make_unique<CCaptureReader::Impl>();
    impl->audio = audio;
    impl->format = avformat_alloc_context();
    if (!impl->format) {
        av_dict_free(&options);
        error = "Out of memory.";
        return nullptr;
    }
    // The context is allocated by hand so the callback is in place during the open itself. The
    // pointer to stop stays valid because Impl keeps its heap address when the unique_ptr moves.
    impl->format->interrupt_callback = {Interrupted, &impl->stop};
    // On failure this frees the context and nulls the pointer, so Impl's destructor does not free
    // it again.
    int rc = avformat_open_input(&impl->format, source.url.c_str(), input, &options);
    av_dict_free(&options);
    if (rc < 0) {
        error = "The device \"" + source.friendlyName + "\" cannot be opened: " + AvErrorText(rc);
        return nullptr;
    }
    const AVMediaType want = audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
    impl->stream = av_find_best_stream(impl->format, want, -1, -1, nullptr, 0);
    if (impl->stream < 0) {
        error = "The device \"" + source.friendlyName + "\" delivers no " + (audio ? "sound." : "pictures.");
        return nullptr;
    }
    const AVStream* stream = impl->format->streams[impl->stream];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    impl->codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!impl->codec || avcodec_parameters_to_context(impl->codec, stream->codecpar) < 0 ||
        avcodec_open2(impl->codec, decoder, nullptr) < 0) {
        error = "The device \"" + source.friendlyName + "\" delivers a format this program cannot read.";
        return nullptr;
    }
    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (!impl->packet || !impl->frame) {
        error = "Out of memory.";
        return nullptr;
    }
    CaptureVideoMode delivered;
    if (!audio) {
        delivered.width = stream->codecpar->width;
        delivered.height = stream->codecpar->height;
        // The rate falls back from the average to the stream's base rate, then to the requested
        // one, then to 30/1.
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = {mode.rateNum > 0 ? mode.rateNum : 30, mode.rateDen > 0 ? mode.rateDen : 1};
        delivered.rateNum = rate.num;
        delivered.rateDen = rate.den;
        if (delivered.width < 1 || delivered.height < 1) {
            error = "The device \"" + source.friendlyName + "\" names no picture size.";
            return nullptr;
        }
    }
    std::shared_ptr<CCaptureReader> reader(new CCaptureReader(source, delivered, std::move(impl)));
    // Stored as a weak reference: the device closes when the last user lets go of the reader.
    registry[key] = reader;
    return reader;
}

}  // namespace velmor
