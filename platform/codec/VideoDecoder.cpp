#include "platform/codec/VideoDecoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/codec/FrameAllocator.h"

namespace velmor {
namespace {

constexpr int32_t kPad = AV_INPUT_BUFFER_PADDING_SIZE;
// Times of the packets whose pictures are still inside the decoder, by sequence number.
constexpr int32_t kTimeSlots = 256;
constexpr int32_t kDvFrame525 = 120000;
constexpr int32_t kDvFrame625 = 144000;

void QuietLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct CodecChoice {
    AVCodecID id = AV_CODEC_ID_NONE;
    bool parse = false;
};

CodecChoice ChooseCodec(int32_t streamType, int32_t subType)
{
    switch (streamType) {
    case kVideoStreamH264: return {AV_CODEC_ID_H264, true};
    case kVideoStreamMpeg1: return {AV_CODEC_ID_MPEG1VIDEO, true};
    case kVideoStreamMpeg2: return {AV_CODEC_ID_MPEG2VIDEO, true};
    case kVideoStreamMpeg4: return {AV_CODEC_ID_MPEG4, true};
    case kVideoStreamH263:
        return subType == kVideoSubtypeSorenson ? CodecChoice{AV_CODEC_ID_FLV1, false} : CodecChoice{AV_CODEC_ID_H263, true};
    case kVideoStreamH261: return {AV_CODEC_ID_H261, true};
    case kVideoStreamDv: return {AV_CODEC_ID_DVVIDEO, false};
    case kVideoStreamMjpeg: return {AV_CODEC_ID_MJPEG, false};
    default: return {};
    }
}

// Loop filter and picture skipping of each speed level.
struct SpeedLevel {
    AVDiscard loopFilter;
    AVDiscard frames;
};
constexpr SpeedLevel kSpeedLevels[kVideoSpeedLevels] = {
    {AVDISCARD_DEFAULT, AVDISCARD_DEFAULT}, {AVDISCARD_NONREF, AVDISCARD_DEFAULT},
    {AVDISCARD_BIDIR, AVDISCARD_DEFAULT},   {AVDISCARD_NONKEY, AVDISCARD_DEFAULT},
    {AVDISCARD_ALL, AVDISCARD_DEFAULT},     {AVDISCARD_ALL, AVDISCARD_NONREF},
    {AVDISCARD_ALL, AVDISCARD_BIDIR},       {AVDISCARD_ALL, AVDISCARD_NONINTRA},
    {AVDISCARD_ALL, AVDISCARD_NONKEY},
};

// The colour format a library format leaves in as it is; 0 when it must be converted.
int32_t DirectColorFormat(AVPixelFormat f)
{
    switch (f) {
    case AV_PIX_FMT_YUV420P: return kCodecColorYUV420;
    case AV_PIX_FMT_YUVA420P: return kCodecColorYUV420A;
    case AV_PIX_FMT_YUV422P: return kCodecColorYUV422;
    case AV_PIX_FMT_YUVA422P: return kCodecColorYUV422A;
    case AV_PIX_FMT_YUV444P: return kCodecColorYUV444;
    case AV_PIX_FMT_YUVA444P: return kCodecColorYUV444A;
    case AV_PIX_FMT_YUYV422: return kCodecColorYUY2;
    case AV_PIX_FMT_BGR24: return kCodecColorRGB24;
    case AV_PIX_FMT_BGRA: return kCodecColorRGB32;
    default: return 0;
    }
}

bool IsYuvFormat(AVPixelFormat f)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}

// The nearest format with a colour format for one that has none: full-range, NV12,
// 4:1:1, high-depth and grey pictures keep their chroma detail in the mapped planar
// formats, RGB orders become BGR.
AVPixelFormat NearestMapped(AVPixelFormat f)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    if (!d) return AV_PIX_FMT_NONE;
    if (d->flags & AV_PIX_FMT_FLAG_RGB) {
        const bool alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) || d->comp[0].depth > 8 || d->nb_components == 4;
        return alpha || d->flags & AV_PIX_FMT_FLAG_PAL ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    }
    if (d->nb_components < 3) return AV_PIX_FMT_YUV420P;  // grey
    if (d->log2_chroma_w == 0) return AV_PIX_FMT_YUV444P;
    if (d->log2_chroma_h == 0) return AV_PIX_FMT_YUV422P;  // 4:2:2 and 4:1:1
    return AV_PIX_FMT_YUV420P;
}

}  // namespace

struct VideoDecoder::Impl {
    ~Impl() { Close(); }
    void Close();
    bool ResetParser();
    void Flush();
    // A sequence number that stands for the packet's times in the library; none when
    // the packet has neither time.
    int64_t RegisterTimes(double presentation, double decode);
    // The picture's time: its own presentation time, else the decode time of the packet
    // that let it out (pictures leave in display order, so that is when it is shown),
    // else one frame after the last picture.
    double TimeOf(int64_t pts, int64_t packetDts);
    // Sends one picture's bytes; false when the library refused them.
    bool Send(const uint8_t* data, int32_t size, int64_t pts, int64_t dts, int pictureType);
    // Hands the next finished picture to the post-processing stage; false when none.
    bool ReceiveOne();
    void Deliver(const AVFrame& f);
    void ApplySpeedLevel();
    static int GetBuffer(AVCodecContext* c, AVFrame* f, int flags);
    static void FreeBuffer(void* opaque, uint8_t* data);

    VideoDecoderParams params;
    CodecChoice codec;
    std::vector<uint8_t> initData;
    AVCodecContext* context = nullptr;
    AVCodecParserContext* parser = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* held = nullptr;  // a picture taken out early to make room for input
    bool holding = false;
    bool endPending = false;  // the end mark still to be given
    AVFrame* converted = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> tail;  // the last bytes of a packet, padded for the parser
    bool draining = false;
    int32_t speedLevel = 0;
    int32_t skipPending = 0;
    int32_t skipped = 0;
    int64_t nextSequence = 0;
    int64_t slotSequence[kTimeSlots] = {};
    double slotTime[kTimeSlots] = {};
    double slotDecodeTime[kTimeSlots] = {};
    double lastTime = -1.0;
};

void VideoDecoder::Impl::Close()
{
    if (parser) av_parser_close(parser);
    parser = nullptr;
    avcodec_free_context(&context);  // gives every frame back to the allocator
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&held);
    holding = false;
    av_frame_free(&converted);
    sws_freeContext(scaler);
    scaler = nullptr;
    if (params.allocator) params.allocator->Close();
}

bool VideoDecoder::Impl::ResetParser()
{
    if (parser) av_parser_close(parser);
    parser = nullptr;
    if (!codec.parse) return true;
    parser = av_parser_init(codec.id);
    return parser != nullptr;
}

void VideoDecoder::Impl::Flush()
{
    if (context) avcodec_flush_buffers(context);
    if (held) av_frame_unref(held);
    holding = false;
    ResetParser();
    draining = false;
    endPending = false;
    skipPending = 0;
    lastTime = -1.0;
    for (int64_t& s : slotSequence) s = -1;
}

int64_t VideoDecoder::Impl::RegisterTimes(double presentation, double decode)
{
    if (presentation < 0.0 && decode < 0.0) return AV_NOPTS_VALUE;
    const int64_t sequence = nextSequence++;
    slotSequence[sequence % kTimeSlots] = sequence;
    slotTime[sequence % kTimeSlots] = presentation;
    slotDecodeTime[sequence % kTimeSlots] = decode;
    return sequence;
}

double VideoDecoder::Impl::TimeOf(int64_t pts, int64_t packetDts)
{
    auto known = [this](int64_t s) { return s != AV_NOPTS_VALUE && s >= 0 && slotSequence[s % kTimeSlots] == s; };
    double time = -1.0;
    if (known(pts) && slotTime[pts % kTimeSlots] >= 0.0) time = slotTime[pts % kTimeSlots];
    else if (known(packetDts) && slotDecodeTime[packetDts % kTimeSlots] >= 0.0) time = slotDecodeTime[packetDts % kTimeSlots];
    else if (lastTime >= 0.0 && params.frameRate > 0.0) time = lastTime + 1.0 / params.frameRate;
    lastTime = time;
    return time;
}

void VideoDecoder::Impl::ApplySpeedLevel()
{
    context->skip_loop_filter = kSpeedLevels[speedLevel].loopFilter;
    context->skip_frame = kSpeedLevels[speedLevel].frames;
}

// Frame memory from the program's allocator: one block per picture, planes 64-byte
// aligned, released to the allocator by index when the library lets go of it.
int VideoDecoder::Impl::GetBuffer(AVCodecContext* c, AVFrame* f, int flags)
{
    auto* self = static_cast<Impl*>(c->opaque);
    FrameAllocator* allocator = self->params.allocator;
    const auto format = AVPixelFormat(f->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const int planes = av_pix_fmt_count_planes(format);
    if (!allocator || !d || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
        planes < 1 || planes > kFrameMaxPlanes || f->width < 1 || f->height < 1)
        return avcodec_default_get_buffer2(c, f, flags);

    int w = f->width, h = f->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(c, &w, &h, align);
    int steps[4] = {};
    av_image_fill_max_pixsteps(steps, nullptr, d);
    VideoDataInfo info;
    info.width = w;
    info.height = h;
    info.planeCount = planes;
    for (int p = 0; p < planes; ++p) {
        const bool chroma = p == 1 || p == 2;
        info.planes[p].widthShift = chroma ? d->log2_chroma_w : 0;
        info.planes[p].heightShift = chroma ? d->log2_chroma_h : 0;
        info.planes[p].sampleBytes = std::max(steps[p], 1);
    }
    int32_t index = -1;
    if (allocator->Alloc(&index, &info, uint32_t(flags)) != 0) return avcodec_default_get_buffer2(c, f, flags);
    const FrameData* data = allocator->Lock(index);
    bool fits = data != nullptr;
    for (int p = 0; fits && p < planes; ++p) fits = data->planes[p] && align[p] > 0 && data->pitches[p] % align[p] == 0;
    if (data) allocator->Unlock(index);
    size_t bytes = 0;
    for (int p = 0; fits && p < planes; ++p)
        bytes += size_t(data->pitches[p]) * size_t((h + (1 << info.planes[p].heightShift) - 1) >> info.planes[p].heightShift);
    AVBufferRef* buffer =
        fits ? av_buffer_create(data->planes[0], bytes, FreeBuffer, const_cast<FrameData*>(data), 0) : nullptr;
    if (!buffer) {
        allocator->Unlock(index);
        return avcodec_default_get_buffer2(c, f, flags);
    }
    f->buf[0] = buffer;
    for (int p = 0; p < planes; ++p) {
        f->data[p] = data->planes[p];
        f->linesize[p] = data->pitches[p];
    }
    f->extended_data = f->data;
    return 0;
}

void VideoDecoder::Impl::FreeBuffer(void* opaque, uint8_t*)
{
    const auto* data = static_cast<const FrameData*>(opaque);
    data->owner->Unlock(data->index);
}

bool VideoDecoder::Impl::Send(const uint8_t* data, int32_t size, int64_t pts, int64_t dts, int pictureType)
{
    if (skipPending > 0 && pictureType == AV_PICTURE_TYPE_B) {
        // No other picture refers to it, so leaving it out costs only itself.
        --skipPending;
        ++skipped;
        return true;
    }
    // The packet does not own the bytes: the library copies them, padded, before use.
    packet->data = const_cast<uint8_t*>(data);
    packet->size = size;
    packet->pts = pts;
    packet->dts = dts;
    int sent = avcodec_send_packet(context, packet);
    if (sent == AVERROR(EAGAIN) && !holding && avcodec_receive_frame(context, held) == 0) {
        // A finished picture blocks the input: it waits for the next call.
        holding = true;
        sent = avcodec_send_packet(context, packet);
    }
    packet->data = nullptr;
    packet->size = 0;
    return sent >= 0;
}

bool VideoDecoder::Impl::ReceiveOne()
{
    if (holding) {
        holding = false;
        Deliver(*held);
        av_frame_unref(held);
        return true;
    }
    if (avcodec_receive_frame(context, frame) != 0) return false;
    Deliver(*frame);
    av_frame_unref(frame);
    return true;
}

void VideoDecoder::Impl::Deliver(const AVFrame& f)
{
    CodecPicture picture;
    picture.width = f.width;
    picture.height = f.height;
    picture.time = TimeOf(f.pts, f.pkt_dts);
    const auto format = AVPixelFormat(f.format);
    const bool fullRange = f.color_range == AVCOL_RANGE_JPEG && IsYuvFormat(format);
    const int32_t direct = fullRange ? 0 : DirectColorFormat(format);
    if (direct) {
        picture.colorFormat = direct;
        picture.planeCount = av_pix_fmt_count_planes(format);
        for (int p = 0; p < picture.planeCount && p < 4; ++p) {
            picture.planes[p] = f.data[p];
            picture.pitches[p] = f.linesize[p];
        }
    } else {
        // Converted into the nearest mapped format at the same size; full-range YUV
        // becomes limited range, the range the frame buffer's conversions assume.
        const AVPixelFormat target = NearestMapped(format);
        const bool canConvert =
            target != AV_PIX_FMT_NONE && sws_isSupportedInput(format) && sws_isSupportedOutput(target);
        if (canConvert && (!converted || converted->width != f.width || converted->height != f.height ||
                           converted->format != target)) {
            av_frame_free(&converted);
            converted = av_frame_alloc();
            if (converted) {
                converted->width = f.width;
                converted->height = f.height;
                converted->format = target;
                if (av_frame_get_buffer(converted, 64) < 0) av_frame_free(&converted);
            }
        }
        scaler = canConvert && converted ? sws_getCachedContext(scaler, f.width, f.height, format, f.width, f.height,
                                                                target, SWS_BICUBIC, nullptr, nullptr, nullptr)
                                         : nullptr;
        bool done = false;
        if (scaler) {
            if (fullRange || IsYuvFormat(target)) {
                const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
                sws_setColorspaceDetails(scaler, table, fullRange ? 1 : 0, table, 0, 0, 1 << 16, 1 << 16);
            }
            done = av_frame_make_writable(converted) >= 0 &&
                   sws_scale(scaler, f.data, f.linesize, 0, f.height, converted->data, converted->linesize) == f.height;
        }
        if (done) {
            picture.colorFormat = DirectColorFormat(target);
            picture.planeCount = av_pix_fmt_count_planes(target);
            for (int p = 0; p < picture.planeCount && p < 4; ++p) {
                picture.planes[p] = converted->data[p];
                picture.pitches[p] = converted->linesize[p];
            }
        }
        // Otherwise the picture goes out without a colour format, and is refused.
    }
    if (params.postProcessing) params.postProcessing->ProcessFrame(picture);
}

// ---- VideoDecoder --------------------------------------------------------------

VideoDecoder::VideoDecoder() : m_impl(std::make_unique<Impl>()) {}
VideoDecoder::~VideoDecoder() = default;

int32_t VideoDecoder::Init(const VideoDecoderParams& params)
{
    QuietLibraryLog();
    Impl& d = *m_impl;
    d.Close();
    d.params = params;
    d.codec = ChooseCodec(params.streamType, params.subType);
    if (params.initData && params.initSize > 0) d.initData.assign(params.initData, params.initData + params.initSize);
    else d.initData.clear();
    d.params.initData = nullptr;
    d.params.initSize = 0;

    const AVCodec* codec = d.codec.id != AV_CODEC_ID_NONE ? avcodec_find_decoder(d.codec.id) : nullptr;
    if (!codec) return kCodecFailed;
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    d.held = av_frame_alloc();
    d.context = avcodec_alloc_context3(codec);
    if (!d.packet || !d.frame || !d.held || !d.context) return kCodecFailed;
    AVCodecContext& c = *d.context;
    c.opaque = &d;
    c.thread_count = std::max(params.threads, 0);
    if (params.width > 0 && params.height > 0) {
        c.width = params.width;
        c.height = params.height;
    }
    if (d.params.allocator && (codec->capabilities & AV_CODEC_CAP_DR1)) c.get_buffer2 = Impl::GetBuffer;
    if (!d.initData.empty()) {
        c.extradata = static_cast<uint8_t*>(av_mallocz(d.initData.size() + kPad));
        if (!c.extradata) return kCodecFailed;
        std::memcpy(c.extradata, d.initData.data(), d.initData.size());
        c.extradata_size = int(d.initData.size());
    }
    d.ApplySpeedLevel();
    if (avcodec_open2(&c, codec, nullptr) < 0) return kCodecFailed;
    d.Flush();
    return d.codec.parse && !d.parser ? kCodecFailed : kCodecOk;
}

int32_t VideoDecoder::Reset()
{
    m_impl->Flush();
    return kCodecOk;
}

int32_t VideoDecoder::ChangeSpeedLevel(int32_t delta, int32_t* level)
{
    Impl& d = *m_impl;
    d.speedLevel = std::clamp(d.speedLevel + delta, 0, kVideoSpeedLevels - 1);
    if (d.context) d.ApplySpeedLevel();
    if (level) *level = d.speedLevel;
    return kCodecOk;
}

void VideoDecoder::SkipFrames(int32_t count) { m_impl->skipPending = std::max(count, 0); }

int32_t VideoDecoder::GetSkippedFrames() const { return m_impl->skipped; }

int32_t VideoDecoder::GetFrame(CodecPacket* packet)
{
    Impl& d = *m_impl;
    if (!d.context) return kCodecNotInitialised;

    if (!packet) {
        if (!d.draining) {
            // The parser's last picture, then the end mark, once.
            if (d.parser) {
                uint8_t* out = nullptr;
                int outSize = 0;
                av_parser_parse2(d.parser, d.context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                if (outSize > 0) d.Send(out, outSize, d.parser->pts, d.parser->dts, d.parser->pict_type);
            }
            d.draining = true;
            d.endPending = true;
        }
        // The end mark waits while finished pictures block the decoder's input.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (d.endPending && avcodec_send_packet(d.context, nullptr) != AVERROR(EAGAIN)) d.endPending = false;
            if (d.ReceiveOne()) return kCodecOk;
        }
        return kCodecNotEnoughData;
    }

    packet->consumed = 0;
    if (d.draining) {
        // Data after the end: a new stream begins.
        d.Flush();
    }
    // A picture the last packet already finished goes first.
    if (d.ReceiveOne()) return kCodecOk;

    const uint8_t* bytes = packet->data;
    const int32_t count = bytes ? std::max(packet->size, 0) : 0;
    if (count == 0) return kCodecNotEnoughData;
    const int64_t sequence = d.RegisterTimes(packet->startTime, packet->decodeTime);
    int64_t pts = packet->startTime >= 0.0 ? sequence : AV_NOPTS_VALUE;
    int64_t dts = packet->decodeTime >= 0.0 ? sequence : AV_NOPTS_VALUE;
    // The times go with the packet's first picture; the rest is timed by the decoder.
    packet->startTime = -1.0;
    packet->decodeTime = -1.0;

    if (!d.parser) {
        int32_t frameBytes = count;
        if (d.codec.id == AV_CODEC_ID_DVVIDEO && count >= 4) {
            const int32_t need = (bytes[3] & 0x80) ? kDvFrame625 : kDvFrame525;
            frameBytes = std::min(count, need);
        }
        packet->consumed = frameBytes;
        if (!d.Send(bytes, frameBytes, pts, dts, AV_PICTURE_TYPE_NONE)) return kCodecFailed;
        return d.ReceiveOne() ? kCodecOk : kCodecNotEnoughData;
    }

    int32_t pos = 0;
    while (pos < count) {
        // The parser reads a little past what it is given: the packet's own bytes
        // serve for that until its last few, which go through a padded copy.
        const int32_t left = count - pos;
        const uint8_t* feed = bytes + pos;
        int32_t feedSize = left > kPad ? left - kPad : left;
        if (left <= kPad) {
            d.tail.assign(feed, feed + left);
            d.tail.resize(size_t(left) + kPad, 0);
            feed = d.tail.data();
        }
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(d.parser, d.context, &out, &outSize, feed, feedSize, pts, dts, 0);
        pts = dts = AV_NOPTS_VALUE;
        if (used < 0 || (used == 0 && outSize <= 0)) break;
        pos += std::min(used, feedSize);
        if (outSize > 0) {
            const bool sent = d.Send(out, outSize, d.parser->pts, d.parser->dts, d.parser->pict_type);
            if (d.ReceiveOne()) {
                packet->consumed = pos;
                return kCodecOk;
            }
            if (!sent) {
                packet->consumed = pos;
                return kCodecFailed;
            }
        }
    }
    packet->consumed = count;
    return kCodecNotEnoughData;
}

}  // namespace velmor
