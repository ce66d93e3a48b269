/*
 * Builds a container with libavformat and passes its bytes to the caller's MuxOutput through a
 * custom I/O context. The calls go in order: Open, then tags and streams, WriteHeader, WritePacket
 * for the data, WriteTrailer and Close. When a stream is added, the unit of the caller's stamps is
 * recorded, and WritePacket converts from it to the unit the container settled on. A failed write
 * to the output sets a flag that makes header, packet and trailer calls report failure until Close
 * clears it.
 */
#include "platform/codec/Muxer.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "platform/codec/AudioEncoder.h"
#include "platform/codec/AvEncoder.h"
#include "platform/codec/VideoEncoder.h"

namespace velmor {

namespace {

constexpr int kIoBufferSize = 1 << 16;

// Snaps rounded decimal rates to the exact NTSC fractions: 29.97 is within 0.002 of 30000/1001 and
// becomes that, while 30 is 0.03 away and stays 30/1. Without this, stamps would drift slowly
// against the sound.
AVRational RateOf(double frameRate)
{
    for (int n : {24000, 30000, 60000}) {
        const AVRational r{n, 1001};
        if (std::fabs(frameRate - av_q2d(r)) < 0.002) return r;
    }
    return av_d2q(frameRate, 65535);
}

}  // namespace

// Owns the library objects but not output, which belongs to the caller. Its address is handed to
// the I/O callbacks, so it must stay in place while a container is open.
struct CMuxer::Impl {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    MuxOutput* output = nullptr;
    AVDictionary* tags = nullptr;
    // Keys in the order they were first set, kept apart so that the file's order does not depend
    // on the dictionary's.
    std::vector<std::string> tagOrder;
    // The units the caller's stamps are in, per stream; the container may choose its own.
    std::vector<AVRational> stampBase;
    AVPacket* packet = nullptr;
    int64_t position = 0;
    int64_t size = 0;
    bool failed = false;

    static int Write(void* opaque, uint8_t* data, int n)
    {
        auto* self = static_cast<Impl*>(opaque);
        if (n <= 0) return 0;
        if (!self->output->Write(data, n)) {
            self->failed = true;
            return AVERROR(EIO);
        }
        self->position += n;
        // Rewriting earlier bytes, as when sizes are filled in after a seek back, moves position
        // but leaves size at the furthest byte reached.
        self->size = std::max(self->size, self->position);
        return n;
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<Impl*>(opaque);
        int64_t target;
        // AVSEEK_FORCE is a flag added to the mode and must be masked off for the cases to match.
        // AVSEEK_SIZE only asks for the size and moves nothing.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return self->size;
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = self->position + offset; break;
        case SEEK_END: target = self->size + offset; break;
        default: return -1;
        }
        if (target < 0 || !self->output->SeekTo(target)) return AVERROR(EIO);
        self->position = target;
        return target;
    }

    AVStream* NewStream()
    {
        // A non-null format has its pb attached, since Open either completes both or closes
        // everything. No stream is added once the output has reported an error.
        return format && !format->pb->error ? avformat_new_stream(format, nullptr) : nullptr;
    }
    // Call this after time_base is set and before the header is written: the value at that moment
    // is the caller's unit, which the container may then replace.
    int32_t Added(AVStream* s)
    {
        stampBase.push_back(s->time_base);
        return s->index;
    }
};

CMuxer::CMuxer() : m_impl(std::make_unique<Impl>()) {}

// Closing does not write the trailer or flush the I/O buffer, so WriteTrailer must have run for
// the file to be complete.
CMuxer::~CMuxer() { Close(); }

bool CMuxer::IsOpen() const { return m_impl->format != nullptr; }

// The furthest position reached, so rewritten bytes are not counted twice and bytes still in the
// I/O buffer are not counted yet.
int64_t CMuxer::GetBytesWritten() const { return m_impl->size; }

bool CMuxer::Open(const char* format, MuxOutput& output)
{
    // This also drops tags already set, so SetTag belongs after Open.
    Close();
    AvEncoder_QuietLog();
    Impl& d = *m_impl;
    if (avformat_alloc_output_context2(&d.format, nullptr, format, nullptr) < 0 || !d.format) return false;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    d.output = &output;
    d.io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, &d, nullptr, &Impl::Write, &Impl::Seek) : nullptr;
    d.packet = av_packet_alloc();
    if (!d.io || !d.packet) {
        // Once the I/O context exists it holds the buffer and Close frees it from there; only
        // without a context must it be freed here.
        if (!d.io) av_free(buffer);
        Close();
        return false;
    }
    // Large writes (whole pictures) go straight to the output, not through the buffer.
    d.io->direct = 1;
    d.format->pb = d.io;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

void CMuxer::SetBitExact(bool bitExact)
{
    if (!m_impl->format) return;
    if (bitExact)
        m_impl->format->flags |= AVFMT_FLAG_BITEXACT;
    else
        m_impl->format->flags &= ~AVFMT_FLAG_BITEXACT;
}

// Keys are case-sensitive. Setting A, B and then A again keeps the order A, B with the new value
// for A.
void CMuxer::SetTag(const std::string& key, const std::string& utf8Value)
{
    if (key.empty()) return;
    Impl& d = *m_impl;
    if (std::find(d.tagOrder.begin(), d.tagOrder.end(), key) == d.tagOrder.end()) d.tagOrder.push_back(key);
    av_dict_set(&d.tags, key.c_str(), utf8Value.c_str(), AV_DICT_MATCH_CASE);
}

int32_t CMuxer::AddRawVideo(int32_t width, int32_t height, double frameRate)
{
    // Written as a negated comparison so that a NaN frame rate is refused too.
    if (m_headerWritten || width <= 0 || height <= 0 || !(frameRate > 0.0)) return -1;
    AVStream* s = m_impl->NewStream();
    if (!s) return -1;
    AVCodecParameters* p = s->codecpar;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_RAWVIDEO;
    p->format = AV_PIX_FMT_BGR24;
    p->width = width;
    p->height = height;
    p->bits_per_coded_sample = 24;
    // No tag: the container marks the rows as stored top first.
    p->codec_tag = 0;
    // One unit is one frame: 29.97 gives 1001/30000 of a second.
    s->time_base = av_inv_q(RateOf(frameRate));
    s->avg_frame_rate = RateOf(frameRate);
    return m_impl->Added(s);
}

int32_t CMuxer::AddPcm16(int32_t channels, int32_t sampleRate)
{
    if (m_headerWritten || channels < 1 || channels > 8 || sampleRate <= 0) return -1;
    AVStream* s = m_impl->NewStream();
    if (!s) return -1;
    AVCodecParameters* p = s->codecpar;
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = AV_CODEC_ID_PCM_S16LE;
    p->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&p->ch_layout, channels);
    p->sample_rate = sampleRate;
    p->bits_per_coded_sample = 16;
    p->block_align = channels * 2;
    p->bit_rate = int64_t(sampleRate) * channels * 16;
    s->time_base = AVRational{1, sampleRate};
    return m_impl->Added(s);
}

// The encoder must already be open, because its configuration is copied from the codec context
// here.
int32_t CMuxer::AddAudio(const AudioEncoder& encoder)
{
    const AvEncoder* codec = encoder.GetCodec();
    if (m_headerWritten || !codec || !codec->IsOpen()) return -1;
    AVStream* s = m_impl->NewStream();
    if (!s || avcodec_parameters_from_context(s->codecpar, codec->Context()) < 0) return -1;
    s->time_base = AVRational{1, codec->Context()->sample_rate};
    return m_impl->Added(s);
}

int32_t CMuxer::AddVideo(const VideoEncoder& encoder, double frameRate)
{
    const AvEncoder* codec = encoder.GetCodec();
    if (m_headerWritten || !codec || !codec->IsOpen() || !(frameRate > 0.0)) return -1;
    AVStream* s = m_impl->NewStream();
    if (!s || avcodec_parameters_from_context(s->codecpar, codec->Context()) < 0) return -1;
    s->time_base = av_inv_q(RateOf(frameRate));
    s->avg_frame_rate = RateOf(frameRate);
    return m_impl->Added(s);
}

bool CMuxer::WriteHeader()
{
    Impl& d = *m_impl;
    if (!d.format || m_headerWritten || d.format->nb_streams == 0) return false;
    // The tags in the order they were set.
    for (const std::string& key : d.tagOrder)
        if (const AVDictionaryEntry* e = av_dict_get(d.tags, key.c_str(), nullptr, AV_DICT_MATCH_CASE))
            av_dict_set(&d.format->metadata, e->key, e->value, AV_DICT_MATCH_CASE);
    // The library may change the streams' time_base in this call, so packets can only be rescaled
    // after it.
    if (avformat_write_header(d.format, nullptr) < 0 || d.failed) return false;
    m_headerWritten = true;
    return true;
}

bool CMuxer::WritePacket(int32_t stream, const uint8_t* data, int32_t size, int64_t stamp, int64_t duration, bool key)
{
    Impl& d = *m_impl;
    if (!m_headerWritten || m_trailerWritten || stream < 0 || stream >= int32_t(d.format->nb_streams) || !data ||
        size <= 0)
        return false;
    AVPacket* p = d.packet;
    av_packet_unref(p);
    p->data = const_cast<uint8_t*>(data);
    p->size = size;
    p->stream_index = stream;
    // Both stamps are equal, so packets must arrive in display order.
    p->pts = p->dts = stamp;
    p->duration = duration;
    p->flags = key ? AV_PKT_FLAG_KEY : 0;
    // Frame 30 in units of 1001/30000 becomes stamp 1001 in a container that counts milliseconds.
    av_packet_rescale_ts(p, d.stampBase[size_t(stream)], d.format->streams[stream]->time_base);
    p->time_base = d.format->streams[stream]->time_base;
    // Interleaving keeps a copy of the bytes; otherwise they are written during the call.
    const int r = m_interleaved ? av_interleaved_write_frame(d.format, p) : av_write_frame(d.format, p);
    p->data = nullptr;
    p->size = 0;
    return r >= 0 && !d.failed;
}

bool CMuxer::WriteTrailer()
{
    Impl& d = *m_impl;
    if (!m_headerWritten || m_trailerWritten) return false;
    // Set before the attempt, so that even after a failure no second trailer or further packet is
    // written.
    m_trailerWritten = true;
    const int r = av_write_trailer(d.format);
    // Pushes out the buffered bytes now, so that a failure in this last write still shows in the
    // result.
    avio_flush(d.io);
    return r >= 0 && !d.failed;
}

void CMuxer::Close()
{
    Impl& d = *m_impl;
    if (d.format) {
        // Detached first because the I/O context is released separately below.
        d.format->pb = nullptr;
        avformat_free_context(d.format);
        d.format = nullptr;
    }
    if (d.io) {
        // Freed through the context, since the library may have replaced the buffer allocated in
        // Open.
        av_freep(&d.io->buffer);
        avio_context_free(&d.io);
    }
    av_packet_free(&d.packet);
    av_dict_free(&d.tags);
    d.tagOrder.clear();
    d.stampBase.clear();
    d.output = nullptr;
    d.position = d.size = 0;
    d.failed = false;
    // The interleaving choice is not reset and carries over to the next Open.
    m_headerWritten = m_trailerWritten = false;
}

}  // namespace velmor
