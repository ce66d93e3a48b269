/*
 * Wraps libavformat to turn a container, read from a path or from the caller's memory, into a list
 * of stream descriptions and then into packets with times in seconds. Both ways of opening meet in
 * Finish, which checks the format's name, probes the streams and fills the list. ReadPacket and
 * the seeks then work on the same format context, so each seek decides what the next read returns.
 * Times handed out count from the file's first time stamp, and SeekToTime adds that stamp back. A
 * failure inside Finish drops the whole context.
 */
#include "platform/codec/Demuxer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

namespace velmor {

namespace {

// Only the starting size: the library may replace the buffer with another, which is why ~Impl
// frees io->buffer and not the pointer first allocated.
constexpr int kIoBufferSize = 1 << 16;
// Bytes the format probe may look at: enough for any MPEG stream's start, never the
// whole of a large file that is something else.
constexpr int64_t kProbeBytes = 1 << 20;

// The caller's bytes and a read position. The position never exceeds size, which ReadMemory's
// unsigned subtraction relies on and SeekMemory's range check keeps.
struct MemoryInput {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// Read callback of the AVIO context. It may return fewer bytes than asked; at the end it must
// return AVERROR_EOF, since the library does not take 0 as the end.
int ReadMemory(void* opaque, uint8_t* to, int n)
{
    auto* in = static_cast<MemoryInput*>(opaque);
    const size_t left = in->size - in->position;
    const size_t take = std::min(left, size_t(std::max(n, 0)));
    if (take == 0) return AVERROR_EOF;
    std::memcpy(to, in->bytes + in->position, take);
    in->position += take;
    return int(take);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence)
{
    auto* in = static_cast<MemoryInput*>(opaque);
    // A question, not a move: the library asks for the total size and the position stays.
    if (whence == AVSEEK_SIZE) return int64_t(in->size);
    int64_t base = 0;
    // AVSEEK_FORCE is a flag that may be combined with the origin, so it is masked off before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = int64_t(in->position); break;
    case SEEK_END: base = int64_t(in->size); break;
    default: return -1;
    }
    // Comparing with the room left avoids overflow in base + offset. With size 100 and position
    // 40, SEEK_CUR by 60 lands on 100, the end, which is allowed; 61 is refused and the position
    // stays.
    if (offset > int64_t(in->size) - base || base + offset < 0) return -1;
    in->position = size_t(base + offset);
    return int64_t(in->position);
}

// Time stamp units to seconds: 180000 at a base of 1/90000 gives 2.0.
double Seconds(int64_t ts, AVRational base) { return double(ts) * av_q2d(base); }

}  // namespace

struct CDemuxer::Impl {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    MemoryInput memory;
    int64_t firstTime = AV_NOPTS_VALUE;  // AV_TIME_BASE units
    AVPacket* packet = nullptr;

    // The format goes first because it may still use io while closing. It does not free an AVIO
    // context that was supplied to it, so buffer and context are freed here; for a file opened by
    // path io is null and the library closes its own.
    ~Impl()
    {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        av_packet_free(&packet);
    }
};

CDemuxer::CDemuxer() = default;
// Defined here, where Impl is complete, as unique_ptr needs for deleting it.
CDemuxer::~CDemuxer() = default;

void CDemuxer::Close()
{
    m_impl.reset();
    m_format.clear();
    m_streams.clear();
}

bool CDemuxer::Open(const std::string& utf8Path, const std::vector<std::string>& accepted)
{
    return OpenPath(utf8Path, accepted, false);
}

bool CDemuxer::OpenAnyBut(const std::string& utf8Path, const std::vector<std::string>& refused)
{
    return OpenPath(utf8Path, refused, true);
}

// Common part of Open and OpenAnyBut; refuse tells whether names lists the formats to take or
// those to turn away.
bool CDemuxer::OpenPath(const std::string& utf8Path, const std::vector<std::string>& names, bool refuse)
{
    Close();
    m_impl = std::make_unique<Impl>();
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "probesize", kProbeBytes, 0);
    m_impl->format = avformat_alloc_context();
    if (!m_impl->format) return false;
    // The path names a file: no protocol prefix or playlist in it may send us elsewhere.
    const std::string url = "file:" + utf8Path;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // On failure the library frees the context and nulls the pointer, so the reset below does not
    // close it twice. Options it did not use stay in the dictionary, which is freed either way.
    const int r = avformat_open_input(&m_impl->format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (r < 0) {
        m_impl.reset();
        return false;
    }
    return Finish(names, refuse);
}

bool CDemuxer::OpenBuffer(const uint8_t* bytes, size_t size, const std::vector<std::string>& accepted)
{
    Close();
    if (!bytes || size == 0) return false;
    m_impl = std::make_unique<Impl>();
    // The bytes are not copied; ReadMemory goes back to them for as long as the demuxer is open.
    m_impl->memory = {bytes, size, 0};
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return false;
    m_impl->io = avio_alloc_context(buffer, kIoBufferSize, 0, &m_impl->memory, ReadMemory, nullptr, SeekMemory);
    m_impl->format = avformat_alloc_context();
    if (!m_impl->io || !m_impl->format) {
        // Without an AVIO context nobody else owns the buffer; once there is one, ~Impl frees
        // both.
        if (!m_impl->io) av_free(buffer);
        m_impl.reset();
        return false;
    }
    m_impl->format->pb = m_impl->io;
    // Tells the library that pb belongs to the caller and must not be closed with the format.
    m_impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "probesize", kProbeBytes, 0);
    const int r = avformat_open_input(&m_impl->format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (r < 0) {
        m_impl.reset();
        return false;
    }
    return Finish(accepted);
}

// Ends both ways of opening: accepts or refuses the format, then fills m_format and m_streams.
// Every failure resets m_impl, so later calls see a closed demuxer.
bool CDemuxer::Finish(const std::vector<std::string>& names, bool refuse)
{
    AVFormatContext* f = m_impl->format;
    const std::string name = f->iformat && f->iformat->name ? f->iformat->name : "";
    // A demuxer may answer to several names ("mov,mp4,..."): any of them counts.
    bool ok = false;
    // Walks the comma-separated names: for "mov,mp4", from is 0, then 4, then 8, which is past the
    // size of 7 and ends the loop.
    size_t from = 0;
    while (!ok && from <= name.size()) {
        const size_t comma = std::min(name.find(',', from), name.size());
        ok = std::find(names.begin(), names.end(), name.substr(from, comma - from)) != names.end();
        from = comma + 1;
    }
    // With a list of refused formats, a format without a name is turned away too.
    if (refuse) ok = !ok && !name.empty();
    // The order matters: stream probing reads packets and is skipped for a format that is not
    // wanted.
    if (!ok || avformat_find_stream_info(f, nullptr) < 0) {
        m_impl.reset();
        return false;
    }
    m_impl->packet = av_packet_alloc();
    if (!m_impl->packet) {
        m_impl.reset();
        return false;
    }
    // Only the first of several names is kept, "mov" for "mov,mp4"; SeekTo compares against it.
    m_format = name.substr(0, name.find(','));
    m_impl->firstTime = f->start_time;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVStream* s = f->streams[i];
        const AVCodecParameters* p = s->codecpar;
        DemuxStream d;
        d.kind = p->codec_type == AVMEDIA_TYPE_AUDIO   ? kDemuxAudio
                 : p->codec_type == AVMEDIA_TYPE_VIDEO ? kDemuxVideo
                                                       : kDemuxOther;
        d.codec = avcodec_get_name(p->codec_id);
        d.profile = p->profile;
        d.bitRate = p->bit_rate;
        // The stream's own duration comes first, then the whole file's; with neither it stays 0.
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
            d.duration = Seconds(s->duration, s->time_base);
        else if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
            d.duration = double(f->duration) / AV_TIME_BASE;
        d.channels = p->ch_layout.nb_channels;
        d.sampleRate = p->sample_rate;
        d.bitsPerSample = p->bits_per_raw_sample > 0 ? p->bits_per_raw_sample : 16;
        d.blockAlign = std::max(p->block_align, 0);
        d.codedBits = std::max(p->bits_per_coded_sample, 0);
        d.timeBase = s->time_base.num > 0 && s->time_base.den > 0 ? av_q2d(s->time_base) : 0.0;
        d.width = p->width;
        d.height = p->height;
        const AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
        d.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
        d.averageFrameRate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? av_q2d(s->avg_frame_rate) : 0.0;
        d.interlaced = p->field_order == AV_FIELD_TT || p->field_order == AV_FIELD_TB   ? 2
                       : p->field_order == AV_FIELD_BB || p->field_order == AV_FIELD_BT ? 3
                                                                                         : 0;
        AVRational sar = p->sample_aspect_ratio;
        if (sar.num > 0 && sar.den > 0 && d.width > 0 && d.height > 0) {
            AVRational dar;
            // Pixel shape times picture size gives the picture's shape: 720 x 576 with pixels of
            // 16:15 is 11520:8640, reduced to 4:3. The products are 64-bit, and the reduced terms
            // are held to 1 << 20.
            av_reduce(&dar.num, &dar.den, int64_t(d.width) * sar.num, int64_t(d.height) * sar.den, 1 << 20);
            d.aspectX = dar.num;
            d.aspectY = dar.den;
        }
        d.codecTag = p->codec_tag;
        if (p->extradata && p->extradata_size > 0) d.config.assign(p->extradata, p->extradata + p->extradata_size);
        m_streams.push_back(std::move(d));
    }
    return true;
}

// File-level tags win over those of a stream; among streams the first with the key counts.
std::string CDemuxer::GetTag(const char* key) const
{
    if (!m_impl || !key) return {};
    const AVDictionaryEntry* e = av_dict_get(m_impl->format->metadata, key, nullptr, 0);
    if (!e) {
        // Formats that keep their tags with the stream (the single stream of an MP3).
        for (unsigned i = 0; !e && i < m_impl->format->nb_streams; ++i)
            e = av_dict_get(m_impl->format->streams[i]->metadata, key, nullptr, 0);
    }
    return e && e->value ? e->value : "";
}

// The result points into the format context, so it is valid only until Close or the next opening.
const void* CDemuxer::GetParameters(int32_t index) const
{
    if (!m_impl || index < 0 || index >= int32_t(m_impl->format->nb_streams)) return nullptr;
    return m_impl->format->streams[index]->codecpar;
}

// An index that matches no stream discards them all.
void CDemuxer::SelectStream(int32_t index)
{
    if (!m_impl) return;
    for (unsigned i = 0; i < m_impl->format->nb_streams; ++i)
        m_impl->format->streams[i]->discard = int32_t(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

// Reads until a packet of the wanted stream turns up, releasing the others on the way. The bytes
// are copied into out, so they outlive the library's packet, which is reused by each call.
int CDemuxer::ReadPacket(int32_t index, bool keyOnly, DemuxPacket& out)
{
    if (!m_impl || index < 0 || index >= int32_t(m_streams.size())) return -1;
    AVPacket* p = m_impl->packet;
    for (;;) {
        const int r = av_read_frame(m_impl->format, p);
        if (r == AVERROR_EOF) return 0;
        // A source with nothing ready for now is reported like the end, not as an error.
        if (r < 0) return r == AVERROR(EAGAIN) ? 0 : -1;
        if (p->stream_index != index || (keyOnly && !(p->flags & AV_PKT_FLAG_KEY))) {
            av_packet_unref(p);
            continue;
        }
        const AVStream* s = m_impl->format->streams[index];
        // Stamps often start above zero. With a first time of 1400000 (1.4 s), a stamp of 216000
        // at 1/90000 (2.4 s) becomes 1.0.
        const double first = m_impl->firstTime != AV_NOPTS_VALUE ? double(m_impl->firstTime) / AV_TIME_BASE : 0.0;
        out.presentTime = p->pts != AV_NOPTS_VALUE ? Seconds(p->pts, s->time_base) - first : -1.0;
        out.decodeTime = p->dts != AV_NOPTS_VALUE ? Seconds(p->dts, s->time_base) - first : -1.0;
        const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        out.data.assign(p->data, p->data + p->size);
        out.key = (p->flags & AV_PKT_FLAG_KEY) != 0;
        size_t skipSize = 0;
        const uint8_t* skip = av_packet_get_side_data(p, AV_PKT_DATA_SKIP_SAMPLES, &skipSize);
        // skip is null when the packet has no such data; the empty range then clears what out held
        // from an earlier packet.
        out.skipSamples.assign(skip, skip ? skip + skipSize : skip);
        if (ts == AV_NOPTS_VALUE) {
            out.start = out.end = -1.0;
        } else {
            out.start = Seconds(ts, s->time_base) - first;
            // Without a duration, end equals start.
            out.end = out.start + (p->duration > 0 ? Seconds(p->duration, s->time_base) : 0.0);
        }
        av_packet_unref(p);
        return 1;
    }
}

// Zero and negative times rewind to byte 0, except for "asf"; the rest goes through SeekToTime.
bool CDemuxer::SeekTo(double seconds)
{
    if (!m_impl) return false;
    // The start by bytes: time stamps near the start of MPEG streams are not reliable.
    // Formats with a header object before their packets seek by time.
    if (!(seconds > 0.0) && m_format != "asf") return av_seek_frame(m_impl->format, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
    return SeekToTime(seconds);
}

bool CDemuxer::SeekToTime(double seconds)
{
    if (!m_impl) return false;
    const int64_t first = m_impl->firstTime != AV_NOPTS_VALUE ? m_impl->firstTime : 0;
    // The upper bound keeps the product in range: 1e9 seconds are 1e15 units, well inside 64 bits.
    const double clamped = std::clamp(seconds, 0.0, 1e9);
    const int64_t target = first + int64_t(clamped * AV_TIME_BASE);
    // The first try allows nothing later than the target, the second nothing earlier. Stream -1
    // means the times are in AV_TIME_BASE units: 2.5 s after a first time of 1400000 is 3900000.
    return avformat_seek_file(m_impl->format, -1, INT64_MIN, target, target, 0) >= 0 ||
           avformat_seek_file(m_impl->format, -1, target, target, INT64_MAX, 0) >= 0;
}

}  // namespace velmor
