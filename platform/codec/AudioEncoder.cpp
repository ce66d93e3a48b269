/*
 * Turns planar samples into compressed packets through a shared AvEncoder. Open picks the codec
 * and sample format, then keeps the frame size, padding and configuration that the opened codec
 * reports. After that the caller repeats LendPlanes, filling the planes and SendPlanes, and takes
 * packets with ReceivePacket. SendEnd closes the input, after which no planes are lent. One frame
 * object carries the samples and gets new buffers after each send.
 */
#include "platform/codec/AudioEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "platform/codec/AvEncoder.h"
#include "platform/codec/CodecData.h"

namespace velmor {
namespace {

// False also when the codec publishes no format list, since the loop then has nothing to walk.
bool Supports(const AVCodec* codec, AVSampleFormat format)
{
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == format) return true;
    return false;
}

}  // namespace

AudioEncoder::AudioEncoder() : m_impl(std::make_unique<AvEncoder>()) {}

AudioEncoder::~AudioEncoder() { Close(); }

bool AudioEncoder::IsOpen() const { return m_impl->IsOpen(); }

void AudioEncoder::Close()
{
    m_impl->Close();
    av_frame_free(&m_frame);
    m_frameSize = m_layout = m_padding = 0;
    m_config.clear();
}

int32_t AudioEncoder::Open(const AudioEncodeParams& params)
{
    AvEncoder_QuietLog();
    Close();
    const bool aac = params.codec == kEncodeAac;
    const bool wma = params.codec == kEncodeWmav2;
    if ((!aac && !wma && params.codec != kEncodeMp3) || params.channels < 1 || params.channels > 8 ||
        params.sampleRate <= 0 || params.bitRate <= 0)
        return kCodecFailed;
    const AVCodec* codec = avcodec_find_encoder_by_name(aac ? "aac" : wma ? "wmav2" : "libmp3lame");
    const AVSampleFormat format = aac || wma ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16P;
    if (!codec || !Supports(codec, format)) return kCodecFailed;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return kCodecFailed;
    c->sample_fmt = format;
    c->sample_rate = params.sampleRate;
    c->bit_rate = params.bitRate;
    // One tick is one sample, so stamps count samples: at 48000 Hz a stamp of 48000 is one second.
    c->time_base = AVRational{1, params.sampleRate};
    av_channel_layout_default(&c->ch_layout, params.channels);
    AVDictionary* options = nullptr;
    const bool joint = params.stereoMode != kStereoPlain;
    if (aac) {
        // Mid/side left to the codec band by band, intensity stereo on; plain: neither.
        av_dict_set(&options, "aac_ms", joint ? "auto" : "0", 0);
        av_dict_set(&options, "aac_is", joint ? "1" : "0", 0);
    } else if (!wma) {
        av_dict_set(&options, "joint_stereo", joint ? "1" : "0", 0);
    }
    // The context belongs to m_impl from here on, even on failure, so it is not freed in this
    // method. Options the codec did not take stay in the dictionary, which is why it is freed
    // either way.
    const bool opened = m_impl->Open(c, &options);
    av_dict_free(&options);
    m_frame = av_frame_alloc();
    // A codec without a fixed frame size reports 0 and is turned away, because the lent planes are
    // sized from that number.
    if (!opened || !m_frame || m_impl->Context()->frame_size <= 0) {
        Close();
        return kCodecFailed;
    }
    const AVCodecContext* ctx = m_impl->Context();
    m_frameSize = ctx->frame_size;
    m_padding = ctx->initial_padding;
    m_layout = aac || wma ? kEncodePlanarFloat : kEncodePlanar16;
    if (aac && ctx->extradata && ctx->extradata_size > 0)
        m_config.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    return kCodecOk;
}

uint8_t* const* AudioEncoder::LendPlanes()
{
    if (!IsOpen() || m_impl->HasEnded()) return nullptr;
    // A second call before SendPlanes gets the same planes back, unless something else also holds
    // the buffers; then new ones are made rather than writing into shared samples.
    if (m_frame->buf[0] && !av_frame_is_writable(m_frame)) av_frame_unref(m_frame);
    if (!m_frame->buf[0]) {
        const AVCodecContext* c = m_impl->Context();
        m_frame->format = c->sample_fmt;
        m_frame->nb_samples = m_frameSize;
        m_frame->sample_rate = c->sample_rate;
        if (av_channel_layout_copy(&m_frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(m_frame, 0) < 0) {
            av_frame_unref(m_frame);
            return nullptr;
        }
    }
    return m_frame->extended_data;
}

int32_t AudioEncoder::SendPlanes(int32_t samples, int64_t stamp)
{
    // buf[0] is set only between LendPlanes and SendPlanes, so a second send for one lend fails.
    if (!IsOpen() || !m_frame->buf[0] || samples < 1 || samples > m_frameSize) return kCodecFailed;
    m_frame->nb_samples = samples;
    m_frame->pts = stamp;
    const int32_t r = m_impl->Send(m_frame);
    // The next lent frame is whole again.
    av_frame_unref(m_frame);
    return r;
}

int32_t AudioEncoder::SendEnd() { return m_impl->Send(nullptr); }

// Adding the padding shifts the stamps by the start-up delay: with 1024 samples of it, a packet
// stamped -1024 comes out as 0.
int32_t AudioEncoder::ReceivePacket(EncodedPacket& out) { return m_impl->Receive(out, m_padding); }

}  // namespace velmor
