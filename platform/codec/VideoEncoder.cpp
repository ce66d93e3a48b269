/*
 * Turns raw YUV 4:2:0 pictures into compressed packets. Open builds a codec context from the
 * parameters and hands it to AvEncoder; for H.264 a short-lived second encoder is opened first to
 * learn the profile and level. Callers then loop: LendPicture gives out planes to draw into,
 * SendPicture submits them under a stamp, and ReceivePacket takes what is ready. Lending and
 * sending share the single frame m_frame, whose buffer state decides what each may do.
 */
#include "platform/codec/VideoEncoder.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

#include "platform/codec/AvEncoder.h"

namespace velmor {
namespace {

// The frame rate as a fraction, the usual broadcast rates exact.
AVRational RateOf(float frameRate)
{
    for (int n : {24000, 30000, 60000}) {
        const AVRational r{n, 1001};
        // 29.97 lies about 0.00003 from 30000/1001 and becomes that fraction; 30.0 is 0.03 away
        // and falls through to give 30/1.
        if (std::fabs(frameRate - av_q2d(r)) < 0.002) return r;
    }
    return av_d2q(frameRate, 65535);
}

const char* X264Profile(int32_t profile)
{
    switch (profile) {
    case 66: return "baseline";
    case 77: return "main";
    case 100: return "high";
    // With null, MakeContext sets no profile option and the choice stays with libx264.
    default: return nullptr;
    }
}

// profile_idc and level_idc of the first sequence parameter set among the NAL units of
// an Annex B byte stream; false when there is none.
bool FindSpsProfileLevel(const uint8_t* p, int32_t n, int32_t& profile, int32_t& level)
{
    for (int32_t i = 0; i + 3 < n; ++i) {
        // A four-byte start code is found too, one position later, at its last three bytes.
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        const int32_t at = i + 3;
        // The low five bits are the NAL unit type, 7 being a sequence parameter set. The
        // constraint flags sit between the two values: 67 64 00 1F gives profile 100 and level 31.
        if ((p[at] & 0x1F) == 7 && at + 3 < n) {
            profile = p[at + 1];
            level = p[at + 3];
            return true;
        }
    }
    return false;
}

// Returns a configured but unopened context, or null with options untouched. The caller frees the
// options after opening.
AVCodecContext* MakeContext(const VideoEncodeParams& params, AVDictionary** options)
{
    const char* name = nullptr;
    switch (params.codec) {
    case kEncodeH264: name = "libx264"; break;
    case kEncodeMpeg4: name = "mpeg4"; break;
    case kEncodeMpeg2: name = "mpeg2video"; break;
    case kEncodeWmv2: name = "wmv2"; break;
    default: return nullptr;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    // Written as a negated comparison so that a NaN frame rate is refused as well.
    if (!codec || params.width <= 0 || params.height <= 0 || !(params.frameRate > 0.0f)) return nullptr;
    // 4:2:0 H.264 needs even sides; refused here, before the library half-opens.
    if (params.codec == kEncodeH264 && (params.width % 2 || params.height % 2)) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    c->width = params.width;
    c->height = params.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->framerate = RateOf(params.frameRate);
    // One tick lasts one frame, so stamps count frames: at 25 frames a second, stamp 50 is two
    // seconds in.
    c->time_base = av_inv_q(c->framerate);
    // Pictures leave in input order: the MP4 sample tables carry no composition offsets.
    c->max_b_frames = 0;
    c->thread_count = params.threads > 0 ? params.threads : 0;
    if (params.bitRate > 0) c->bit_rate = params.bitRate;
    if (params.keySpacing > 0) c->gop_size = params.keySpacing;
    if (params.codec == kEncodeH264) {
        av_dict_set(options, "preset", "veryfast", 0);
        if (const char* profile = X264Profile(params.profile)) av_dict_set(options, "profile", profile, 0);
        if (params.level > 0) c->level = params.level;
    }
    return c;
}

}  // namespace

VideoEncoder::VideoEncoder() : m_impl(std::make_unique<AvEncoder>()) {}

VideoEncoder::~VideoEncoder() { Close(); }

void VideoEncoder::Close()
{
    m_impl->Close();
    // Also sets m_frame to null and accepts null, so a repeated Close does no harm here.
    av_frame_free(&m_frame);
    m_profile = m_level = 0;
}

bool VideoEncoder::IsOpen() const { return m_impl->IsOpen(); }

int32_t VideoEncoder::Open(const VideoEncodeParams& params)
{
    AvEncoder_QuietLog();
    // Must come before the probe, because Close zeroes the profile and level that the probe fills
    // in.
    Close();
    if (params.codec == kEncodeH264) {
        // The stream's own parameter sets decide the profile and level reported: a
        // second context with out-of-band headers shows them before the first frame.
        AVDictionary* options = nullptr;
        AVCodecContext* probe = MakeContext(params, &options);
        if (!probe) return kCodecFailed;
        // Makes the encoder put its parameter sets in extradata, where they can be read without
        // encoding a picture. The real context lacks the flag, so its headers stay in the stream.
        probe->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        probe->thread_count = 1;
        AvEncoder headers;
        const bool opened = headers.Open(probe, &options);
        av_dict_free(&options);
        if (!opened) return kCodecFailed;
        const AVCodecContext* c = headers.Context();
        if (!FindSpsProfileLevel(c->extradata, c->extradata_size, m_profile, m_level)) return kCodecFailed;
    }
    AVDictionary* options = nullptr;
    AVCodecContext* context = MakeContext(params, &options);
    const bool opened = context && m_impl->Open(context, &options);
    av_dict_free(&options);
    m_frame = av_frame_alloc();
    // Close also undoes a half success and clears the values the probe left.
    if (!opened || !m_frame) {
        Close();
        return kCodecFailed;
    }
    // No buffer is allocated yet; until LendPicture does so, SendPicture refuses.
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = params.width;
    m_frame->height = params.height;
    return kCodecOk;
}

CodecPicture* VideoEncoder::LendPicture()
{
    if (!IsOpen() || m_impl->HasEnded()) return nullptr;
    // A picture the codec still holds is left to it; the next one gets new memory.
    if (m_frame->buf[0] && !av_frame_is_writable(m_frame)) {
        // av_frame_unref resets these fields, and av_frame_get_buffer needs them to size the new
        // planes.
        const int w = m_frame->width, h = m_frame->height;
        av_frame_unref(m_frame);
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = w;
        m_frame->height = h;
    }
    if (!m_frame->buf[0] && av_frame_get_buffer(m_frame, 0) < 0) return nullptr;
    m_picture = CodecPicture();
    m_picture.colorFormat = kCodecColorYUV420;
    m_picture.width = m_frame->width;
    m_picture.height = m_frame->height;
    m_picture.planeCount = 3;
    for (int i = 0; i < 3; ++i) {
        m_picture.planes[i] = m_frame->data[i];
        // Rows may be padded, so step by the pitch and not by the width.
        m_picture.pitches[i] = m_frame->linesize[i];
    }
    return &m_picture;
}

int32_t VideoEncoder::SendPicture(int64_t stamp)
{
    if (!IsOpen() || !m_frame->buf[0]) return kCodecFailed;
    m_frame->pts = stamp;
    // Leaves the choice of key or predicted picture to the encoder.
    m_frame->pict_type = AV_PICTURE_TYPE_NONE;
    return m_impl->Send(m_frame);
}

int32_t VideoEncoder::SendEnd() { return m_impl->Send(nullptr); }

int32_t VideoEncoder::ReceivePacket(EncodedPacket& out) { return m_impl->Receive(out, 0); }

}  // namespace velmor
