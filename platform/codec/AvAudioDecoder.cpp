#include "platform/codec/AvAudioDecoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/ac3_parser.h>
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "qirn/QirnSignal.h"

namespace velmor {
namespace {

// The longest frame a parsed stream may have (an ADTS frame's length field is 13 bits);
// bytes that may still begin one are left with the caller.
constexpr int32_t kMaxFrameBytes = 8192;
// The bytes looked through for a frame in one call.
constexpr int32_t kSearchBytes = 4 * kMaxFrameBytes;
constexpr float kFullScale = 32768.0f;

void QuietLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The length of the AC-3 frame whose header starts at p (n bytes there); 0 when no
// header starts there. The header is read from a padded copy.
int32_t Ac3FrameBytes(const uint8_t* p, int32_t n)
{
    if (n < 7 || p[0] != 0x0B || p[1] != 0x77) return 0;
    uint8_t header[64 + AV_INPUT_BUFFER_PADDING_SIZE] = {};
    const int32_t copied = std::min<int32_t>(n, 64);
    std::memcpy(header, p, size_t(copied));
    uint8_t bitstreamId = 0;
    uint16_t frameBytes = 0;
    if (av_ac3_parse_header(header, size_t(copied), &bitstreamId, &frameBytes) < 0) return 0;
    return frameBytes >= 7 ? frameBytes : 0;
}

bool IsFloat(AVSampleFormat f) { return f == AV_SAMPLE_FMT_FLT || f == AV_SAMPLE_FMT_FLTP; }
bool Is16(AVSampleFormat f) { return f == AV_SAMPLE_FMT_S16 || f == AV_SAMPLE_FMT_S16P; }
bool Is32(AVSampleFormat f) { return f == AV_SAMPLE_FMT_S32 || f == AV_SAMPLE_FMT_S32P; }

}  // namespace

AvAudioDecoder::~AvAudioDecoder()
{
    Close();
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
}

void AvAudioDecoder::Close()
{
    if (m_parser) av_parser_close(m_parser);
    m_parser = nullptr;
    avcodec_free_context(&m_context);
    if (m_frame) av_frame_unref(m_frame);
    m_pending = false;
}

int32_t AvAudioDecoder::Open(int codecId, const uint8_t* config, int32_t configSize, bool parse, int32_t outBits)
{
    QuietLibraryLog();
    Close();
    m_codecId = codecId;
    m_parse = parse;
    m_outBits = outBits > 0 ? std::min(outBits, 32) : 16;
    if (config && configSize > 0) m_config.assign(config, config + configSize);
    else m_config.clear();

    if (!m_packet) m_packet = av_packet_alloc();
    if (!m_frame) m_frame = av_frame_alloc();
    const AVCodec* codec = avcodec_find_decoder(AVCodecID(codecId));
    if (!m_packet || !m_frame || !codec) return kCodecFailed;
    m_context = avcodec_alloc_context3(codec);
    if (!m_context) return kCodecFailed;
    m_context->thread_count = 1;
    if (!m_config.empty()) {
        m_context->extradata = static_cast<uint8_t*>(av_mallocz(m_config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!m_context->extradata) {
            Close();
            return kCodecFailed;
        }
        std::memcpy(m_context->extradata, m_config.data(), m_config.size());
        m_context->extradata_size = int(m_config.size());
    }
    if (avcodec_open2(m_context, codec, nullptr) < 0 || (m_parse && !ResetParser())) {
        Close();
        return kCodecFailed;
    }
    return kCodecOk;
}

bool AvAudioDecoder::ResetParser()
{
    if (m_parser) av_parser_close(m_parser);
    m_parser = av_parser_init(m_codecId);
    return m_parser != nullptr;
}

void AvAudioDecoder::Flush()
{
    if (!m_context) return;
    // Opened anew rather than flushed: the library's flush leaves some decoders' state
    // behind (AC-3 keeps its transform overlap and dither sequence), which would mix
    // the audio before a seek into the first frame after it.
    const std::vector<uint8_t> config = m_config;
    Open(m_codecId, config.empty() ? nullptr : config.data(), int32_t(config.size()), m_parse, m_outBits);
}

bool AvAudioDecoder::Decode(const uint8_t* bytes, int32_t count)
{
    // The packet does not own the bytes: the library copies them, padded, before use.
    m_packet->data = const_cast<uint8_t*>(bytes);
    m_packet->size = count;
    int sent = avcodec_send_packet(m_context, m_packet);
    if (sent == AVERROR(EAGAIN)) {
        // A frame of an earlier packet is still waiting: it is stale, drop it.
        while (avcodec_receive_frame(m_context, m_frame) == 0) av_frame_unref(m_frame);
        sent = avcodec_send_packet(m_context, m_packet);
    }
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0) return false;
    if (avcodec_receive_frame(m_context, m_frame) != 0) return false;
    const auto format = AVSampleFormat(m_frame->format);
    const int channels = m_frame->ch_layout.nb_channels;
    if (channels < 1 || m_frame->sample_rate <= 0 || m_frame->nb_samples < 0 ||
        !(IsFloat(format) || Is16(format) || Is32(format))) {
        av_frame_unref(m_frame);
        return false;
    }
    return true;
}

int32_t AvAudioDecoder::Deliver(CodecAudioOutput& output)
{
    const AVFrame& f = *m_frame;
    const auto format = AVSampleFormat(f.format);
    const int32_t channels = f.ch_layout.nb_channels;
    const int32_t n = f.nb_samples;
    const int32_t bits = Is32(format) ? m_outBits : 16;
    const int32_t sampleBytes = (bits + 7) / 8;
    const int64_t bytesOut = int64_t(n) * channels * sampleBytes;
    if (!output.data || bytesOut > output.capacity) return kCodecOutputTooSmall;

    auto* out16 = reinterpret_cast<int16_t*>(output.data);
    switch (format) {
    case AV_SAMPLE_FMT_FLTP:
        Qirn_JoinScaled32f16s(reinterpret_cast<const float* const*>(f.extended_data), channels, n, out16, kFullScale);
        break;
    case AV_SAMPLE_FMT_FLT:
        Qirn_Convert32f16s(reinterpret_cast<const float*>(f.extended_data[0]), out16, n * channels, kFullScale);
        break;
    case AV_SAMPLE_FMT_S16P:
        Qirn_Interleave16s(reinterpret_cast<const int16_t* const*>(f.extended_data), channels, n, out16);
        break;
    case AV_SAMPLE_FMT_S16: std::memcpy(out16, f.extended_data[0], size_t(bytesOut)); break;
    default: {
        // 32-bit containers, the samples in their top bits: keep the top sampleBytes.
        const int shift = 32 - 8 * sampleBytes;
        const bool planar = format == AV_SAMPLE_FMT_S32P;
        uint8_t* to = output.data;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t c = 0; c < channels; ++c) {
                const auto* src = reinterpret_cast<const int32_t*>(f.extended_data[planar ? c : 0]);
                const uint32_t v = uint32_t(src[planar ? i : int64_t(i) * channels + c]) >> shift;
                for (int32_t b = 0; b < sampleBytes; ++b) *to++ = uint8_t(v >> (8 * b));
            }
        }
        break;
    }
    }
    output.size = int32_t(bytesOut);
    output.channels = channels;
    output.sampleRate = f.sample_rate;
    output.bitsPerSample = bits;
    return kCodecOk;
}

int32_t AvAudioDecoder::GetFrame(CodecPacket& packet, CodecAudioOutput& output)
{
    packet.consumed = 0;
    output.size = 0;
    if (!m_context) return kCodecNotInitialised;

    const uint8_t* bytes = packet.data;
    const int32_t count = bytes ? std::max(packet.size, 0) : 0;

    if (m_pending) {
        m_pending = false;
        if (bytes == m_pendingData && count >= m_pendingUsed) {
            // The same bytes again: their frame is decoded already.
            const int32_t r = Deliver(output);
            if (r != kCodecOk) {
                m_pending = true;
                return r;
            }
            packet.consumed = m_pendingUsed;
            output.time = packet.startTime;
            if (packet.startTime >= 0.0) packet.startTime += double(m_frame->nb_samples) / m_frame->sample_rate;
            av_frame_unref(m_frame);
            return kCodecOk;
        }
        // The caller moved on to other bytes: the frame goes, with the parser's state.
        av_frame_unref(m_frame);
        if (m_parser) ResetParser();
    }
    if (count == 0) return kCodecNotEnoughData;

    int32_t pos = 0;
    if (m_codecId == AV_CODEC_ID_AC3) {
        // Frames are found by their headers, so a frame is decoded as soon as its bytes
        // are there (the library's parser would wait for the next frame's header).
        for (;;) {
            int32_t frameBytes = 0;
            while (pos + 7 <= count && (frameBytes = Ac3FrameBytes(bytes + pos, count - pos)) == 0) ++pos;
            if (pos + 7 > count) {
                packet.consumed = std::max(pos, count - 6);
                return kCodecNotEnoughData;
            }
            if (frameBytes > count - pos) {
                packet.consumed = pos;
                return kCodecNotEnoughData;
            }
            if (Decode(bytes + pos, frameBytes)) {
                pos += frameBytes;
                break;
            }
            // Not a frame after all, or a damaged one: look for the next header.
            ++pos;
        }
        packet.consumed = pos;
    } else if (!m_parse) {
        // One frame a packet.
        pos = count;
        packet.consumed = count;
        if (!Decode(bytes, count)) return kCodecFailed;
    } else {
        // The parser keeps partial frames to itself; they are left with the caller
        // instead, so a fresh parser looks at each call's bytes, through a padded copy.
        std::vector<uint8_t> window;
        for (;;) {
            const int32_t look = std::min(count - pos, kSearchBytes);
            if (look <= 0) {
                packet.consumed = pos;
                return kCodecNotEnoughData;
            }
            window.assign(bytes + pos, bytes + pos + look);
            window.resize(size_t(look) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            const uint8_t* frameData = nullptr;
            int frameSize = 0;
            const int used = av_parser_parse2(m_parser, m_context, const_cast<uint8_t**>(&frameData), &frameSize,
                                              window.data(), look, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (frameSize <= 0 || used <= 0) {
                ResetParser();
                // No whole frame: one can only begin in the window's last bytes.
                const int32_t keepFrom = pos + look - kMaxFrameBytes;
                if (pos + look < count) {
                    pos = std::max(pos + 1, keepFrom);
                    continue;
                }
                packet.consumed = std::max(pos, keepFrom);
                return kCodecNotEnoughData;
            }
            const bool decoded = Decode(frameData, frameSize);
            pos += std::min(used, look);
            if (decoded) break;
            // Not a frame after all, or a damaged one: go on after it.
        }
        packet.consumed = pos;
    }

    const int32_t r = Deliver(output);
    if (r == kCodecOutputTooSmall) {
        // Kept, with its bytes left unused, until a call with those bytes can take it.
        m_pending = true;
        m_pendingData = bytes;
        m_pendingUsed = pos;
        packet.consumed = 0;
        return r;
    }
    output.time = packet.startTime;
    if (packet.startTime >= 0.0) packet.startTime += double(m_frame->nb_samples) / m_frame->sample_rate;
    av_frame_unref(m_frame);
    return r;
}

}  // namespace velmor
