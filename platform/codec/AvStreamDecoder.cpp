/*
 * Decodes one stream of a demuxer into 16-bit stereo PCM at 44100 Hz or into BGR pictures of the
 * caller's size. Open sets up the codec from the stream's parameters, Send feeds it packets, and
 * ReceiveAudio or ReceiveVideo fetches a frame through Receive and converts it. The converters are
 * built on the first frame and again when its format changes, because they depend on the frame and
 * not on the stream's header. A null packet starts draining; Flush ends it and drops the audio
 * converter.
 */
#include "platform/codec/AvStreamDecoder.h"

#include <algorithm>

#include "platform/codec/Demuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace velmor {

namespace {

constexpr int kOutRate = 44100;
// Packet times travel through the decoder in microseconds.
constexpr double kTimeUnit = 1e6;

}  // namespace

struct CAvStreamDecoder::Impl {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwrContext* swr = nullptr;
    // What the converter was built for: a stream may change its layout, sample format or
    // rate from one frame to the next (two files joined, a broadcast switching programmes).
    AVChannelLayout swrLayout{};
    int swrFormat = -1;
    int swrRate = 0;
    SwsContext* sws = nullptr;
    // Set by a null Send and cleared by Flush; it makes Receive report a codec that wants more
    // input as the end.
    bool ended = false;

    // The library's free calls accept null, so an Impl abandoned halfway through Open is released
    // here as well.
    ~Impl()
    {
        sws_freeContext(sws);
        FreeConverter();
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }

    // swr becomes null, which makes the next audio frame build a new converter.
    void FreeConverter()
    {
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        swrFormat = -1;
        swrRate = 0;
    }
};

CAvStreamDecoder::CAvStreamDecoder() = default;
CAvStreamDecoder::~CAvStreamDecoder() = default;

bool CAvStreamDecoder::Open(const CDemuxer& demux, int32_t stream)
{
    m_impl.reset();
    const auto* parameters = static_cast<const AVCodecParameters*>(demux.GetParameters(stream));
    if (!parameters) return false;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) return false;
    // Built in a local so that an early return frees the parts made so far and leaves m_impl null,
    // which the other methods treat as not open.
    auto impl = std::make_unique<Impl>();
    impl->context = avcodec_alloc_context3(codec);
    impl->frame = av_frame_alloc();
    impl->packet = av_packet_alloc();
    if (!impl->context || !impl->frame || !impl->packet) return false;
    if (avcodec_parameters_to_context(impl->context, parameters) < 0) return false;
    // Must match the microseconds that Send writes into pts and dts, and that Receive divides by.
    impl->context->pkt_timebase = AVRational{1, int(kTimeUnit)};
    if (avcodec_open2(impl->context, codec, nullptr) < 0) return false;
    m_impl = std::move(impl);
    return true;
}

void CAvStreamDecoder::Flush()
{
    if (!m_impl) return;
    // This also lets a codec that was drained by a null packet take input again.
    avcodec_flush_buffers(m_impl->context);
    m_impl->ended = false;
    // The resampler's delay belongs to the audio before the seek.
    m_impl->FreeConverter();
}

bool CAvStreamDecoder::Send(const DemuxPacket* packet)
{
    if (!m_impl) return false;
    if (!packet) {
        m_impl->ended = true;
        return avcodec_send_packet(m_impl->context, nullptr) >= 0;
    }
    AVPacket* p = m_impl->packet;
    // The library allocates the payload together with the padding that decoders may read past its
    // end, which the caller's vector does not promise.
    if (av_new_packet(p, int(packet->data.size())) < 0) return false;
    std::copy(packet->data.begin(), packet->data.end(), p->data);
    // Both stamps go in: the decoder's best-effort time of a reordered picture whose
    // packet had no presentation time comes from the decode times.
    auto units = [](double seconds) { return seconds >= 0.0 ? int64_t(seconds * kTimeUnit + 0.5) : AV_NOPTS_VALUE; };
    // With either time known, a missing presentation time stays unset: presentTime -1 and
    // decodeTime 2.0 give no pts and a dts of 2000000. start is used only when both are negative.
    const bool split = packet->presentTime >= 0.0 || packet->decodeTime >= 0.0;
    p->pts = units(split ? packet->presentTime : packet->start);
    p->dts = units(packet->decodeTime);
    if (packet->key) p->flags |= AV_PKT_FLAG_KEY;
    if (!packet->skipSamples.empty()) {
        uint8_t* side = av_packet_new_side_data(p, AV_PKT_DATA_SKIP_SAMPLES, packet->skipSamples.size());
        if (side) std::copy(packet->skipSamples.begin(), packet->skipSamples.end(), side);
    }
    const int r = avcodec_send_packet(m_impl->context, p);
    av_packet_unref(p);
    return r >= 0 || r == AVERROR(EAGAIN);
}

// Returns 1 with a frame in m_impl->frame, 0 when more input is needed, and -1 at the end or on an
// error. start becomes -1.0 for a frame without a time and is left as it was when no frame comes.
int CAvStreamDecoder::Receive(double& start)
{
    if (!m_impl) return -1;
    const int r = avcodec_receive_frame(m_impl->context, m_impl->frame);
    if (r == AVERROR(EAGAIN)) return m_impl->ended ? -1 : 0;
    if (r < 0) return -1;
    const int64_t ts = m_impl->frame->best_effort_timestamp;
    start = ts == AV_NOPTS_VALUE ? -1.0 : double(ts) / kTimeUnit;
    return 1;
}

int CAvStreamDecoder::ReceiveAudio(std::vector<int16_t>& pcm, double& start)
{
    pcm.clear();
    const int r = Receive(start);
    if (r != 1) return r;
    Impl& impl = *m_impl;
    AVFrame* f = impl.frame;
    // A frame without usable samples still returns 1, with pcm empty, so that it is not mistaken
    // for the end of the stream.
    if (f->nb_samples <= 0 || f->sample_rate <= 0 || !f->extended_data || !f->extended_data[0]) {
        av_frame_unref(f);
        return 1;
    }
    AVChannelLayout in{};
    // The converter needs a definite layout, so a bare channel count gets the default one for that
    // count: 2 channels become stereo.
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, std::max(f->ch_layout.nb_channels, 1));
    else if (av_channel_layout_copy(&in, &f->ch_layout) < 0) {
        av_frame_unref(f);
        return -1;
    }
    const bool changed = !impl.swr || impl.swrFormat != f->format || impl.swrRate != f->sample_rate ||
                         av_channel_layout_compare(&impl.swrLayout, &in) != 0;
    size_t held = 0;
    if (changed && impl.swr) {
        // The samples the old converter still holds end the audio of the old format.
        const int64_t delay = swr_get_delay(impl.swr, kOutRate);
        // The delay is counted at the output rate, so the bound admits less than one second. Null
        // input makes the converter hand over what it holds; each output sample is a left and
        // right pair, hence the * 2.
        if (delay > 0 && delay < kOutRate) {
            pcm.resize(size_t(delay) * 2);
            auto* out = reinterpret_cast<uint8_t*>(pcm.data());
            held = size_t(std::max(swr_convert(impl.swr, &out, int(delay), nullptr, 0), 0));
            pcm.resize(held * 2);
        }
        impl.FreeConverter();
    }
    if (changed) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        const int made = swr_alloc_set_opts2(&impl.swr, &stereo, AV_SAMPLE_FMT_S16, kOutRate, &in, AVSampleFormat(f->format),
                                             f->sample_rate, 0, nullptr);
        if (made < 0 || swr_init(impl.swr) < 0) {
            av_channel_layout_uninit(&in);
            impl.FreeConverter();
            av_frame_unref(f);
            return -1;
        }
        impl.swrLayout = in;  // takes over what the copy owns
        impl.swrFormat = f->format;
        impl.swrRate = f->sample_rate;
    } else {
        av_channel_layout_uninit(&in);
    }
    // An upper bound that includes what the converter has buffered. With 20 pairs held and room
    // for 1000, pcm grows to 2040 values; if 990 pairs come out, it is cut to 2020.
    const int room = swr_get_out_samples(impl.swr, f->nb_samples);
    pcm.resize(held * 2 + size_t(std::max(room, 0)) * 2);
    auto* out = reinterpret_cast<uint8_t*>(pcm.data() + held * 2);
    const int got = swr_convert(impl.swr, &out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    av_frame_unref(f);
    pcm.resize(held * 2 + size_t(std::max(got, 0)) * 2);
    return 1;
}

int CAvStreamDecoder::ReceiveVideo(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, double& start)
{
    const int r = Receive(start);
    if (r != 1) return r;
    AVFrame* f = m_impl->frame;
    // The scaler is reused while sizes and formats stay the same; otherwise the old one is freed
    // and another returned, so the result must replace the stored pointer.
    m_impl->sws = sws_getCachedContext(m_impl->sws, f->width, f->height, AVPixelFormat(f->format), width, height,
                                       AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_impl->sws || !pixels) {
        av_frame_unref(f);
        return -1;
    }
    uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
    int pitches[4] = {pitch, 0, 0, 0};
    // Writes height rows of width * 3 bytes, pitch bytes apart, so the caller's memory must cover
    // them.
    sws_scale(m_impl->sws, f->data, f->linesize, 0, f->height, planes, pitches);
    av_frame_unref(f);
    return 1;
}

}  // namespace velmor
