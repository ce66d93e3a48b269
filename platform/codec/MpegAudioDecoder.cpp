/*
 * Cuts a byte stream into MPEG audio frames by reading their headers, and decodes one frame per
 * call into 16-bit PCM. GetFrame scans for a header that ParseHeader accepts, checks that the
 * whole frame is present and its samples fit, opens a codec context for its layer if needed, and
 * has the library decode it. No input bytes are kept between calls: the caller must offer again
 * whatever lies beyond packet.consumed, followed by new data. Init must succeed before GetFrame
 * does any work; Reset drops the decoding history only.
 */
#include "platform/codec/MpegAudioDecoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "qirn/QirnSignal.h"

namespace velmor {
namespace {

// The bytes of a frame header.
constexpr int32_t kHeaderBytes = 4;

// Filled from the four header bytes alone. GetFrame relies on it for the frame's length and PCM
// size, while the rate and channels it reports come from the decoded frame.
struct FrameHeader {
    int32_t layer;       // 1 to 3
    int32_t frameBytes;  // header included
    int32_t samples;     // per channel
    int32_t channels;
    int32_t sampleRate;
};

// Kilobits per second by [MPEG-1 or not][layer - 1][index].
constexpr int16_t kBitRates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr int32_t kSampleRates[3] = {44100, 48000, 32000};

// A frame header at p. Free-format frames (no bit rate) are not accepted: their length
// cannot be known from the header.
bool ParseHeader(const uint8_t* p, FrameHeader& h)
{
    // The sync pattern is eleven set bits: the whole first byte and the top three of the second.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version = (p[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    const int layerBits = (p[1] >> 1) & 3;
    const int rateIndex = p[2] >> 4;
    const int srIndex = (p[2] >> 2) & 3;
    // Reserved values are refused, which weeds out chance sync patterns and keeps the table
    // lookups below in range: rate index 15, sample rate index 3 and layer bits 0 (a layer 4)
    // would all read past an array.
    if (version == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || srIndex == 3 || (p[3] & 3) == 2)
        return false;
    const bool mpeg1 = version == 3;
    h.layer = 4 - layerBits;
    // The lower versions use halves and quarters of the MPEG-1 rates: 44100 becomes 22050 for
    // MPEG-2 and 11025 for MPEG-2.5.
    h.sampleRate = kSampleRates[srIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    const int32_t bitRate = kBitRates[mpeg1 ? 0 : 1][h.layer - 1][rateIndex] * 1000;
    const int32_t padding = (p[2] >> 1) & 1;
    if (h.layer == 1) {
        h.samples = 384;
        // Layer 1 counts in slots of four bytes, so the division must round down before the
        // multiplication: 384 kbit/s at 44100 Hz gives 104 slots, 416 bytes, or 420 with padding.
        h.frameBytes = (12 * bitRate / h.sampleRate + padding) * 4;
    } else {
        h.samples = (h.layer == 3 && !mpeg1) ? 576 : 1152;
        // For MPEG-1 layer 3 at 128 kbit/s and 44100 Hz this is 144 * 128000 / 44100 = 417 bytes,
        // 418 with padding.
        h.frameBytes = h.samples / 8 * bitRate / h.sampleRate + padding;
    }
    return h.frameBytes > kHeaderBytes;
}

// Writes the frame's samples as interleaved 16-bit PCM; float samples at full scale
// (×32768, halves away from zero, saturated).
bool WriteInterleaved16(const AVFrame& frame, int16_t* out)
{
    const int channels = frame.ch_layout.nb_channels;
    const int n = frame.nb_samples;
    switch (AVSampleFormat(frame.format)) {
    case AV_SAMPLE_FMT_FLTP:
        // Planar formats have one pointer per channel in extended_data; packed ones hold all
        // channels in the first plane, hence the n * channels count below.
        return Qirn_JoinScaled32f16s(reinterpret_cast<const float* const*>(frame.extended_data), channels, n, out,
                                     32768.0f) == kQirnOk;
    case AV_SAMPLE_FMT_FLT:
        return Qirn_Convert32f16s(reinterpret_cast<const float*>(frame.extended_data[0]), out, n * channels,
                                  32768.0f) == kQirnOk;
    case AV_SAMPLE_FMT_S16P:
        return Qirn_Interleave16s(reinterpret_cast<const int16_t* const*>(frame.extended_data), channels, n, out) ==
               kQirnOk;
    case AV_SAMPLE_FMT_S16: std::memcpy(out, frame.extended_data[0], size_t(n) * size_t(channels) * 2); return true;
    default: return false;
    }
}

// Damaged frames are reported through the status; the library's own messages would
// only reach stderr.
void QuietLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

struct MpegAudioDecoder::Impl {
    bool ready = false;
    int32_t layer = 0;  // of the open codec context
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~Impl()
    {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // A codec context for the layer; a stream changes layers only when it is damaged.
    bool OpenFor(int32_t wanted)
    {
        // Keeping the context open carries the decoder's history from frame to frame, which layer
        // 3 needs because a frame may use bits stored in earlier ones.
        if (context && layer == wanted) return true;
        avcodec_free_context(&context);
        layer = 0;
        const AVCodecID id = wanted == 1 ? AV_CODEC_ID_MP1 : wanted == 2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3;
        const AVCodec* codec = avcodec_find_decoder(id);
        if (!codec) return false;
        context = avcodec_alloc_context3(codec);
        if (!context || avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
            return false;
        }
        layer = wanted;
        return true;
    }

    // Decodes one whole frame; false when the library refuses it.
    bool Decode(const uint8_t* bytes, int32_t count)
    {
        // The packet only borrows the bytes. The library copies data that has no buffer reference,
        // so the pointer can be cleared straight after sending.
        packet->data = const_cast<uint8_t*>(bytes);
        packet->size = count;
        const int sent = avcodec_send_packet(context, packet);
        packet->data = nullptr;
        packet->size = 0;
        if (sent < 0) return false;
        return avcodec_receive_frame(context, frame) == 0;
    }
};

MpegAudioDecoder::MpegAudioDecoder() : m_impl(std::make_unique<Impl>()) {}

MpegAudioDecoder::~MpegAudioDecoder() = default;

int32_t MpegAudioDecoder::Init()
{
    QuietLibraryLog();
    if (!m_impl->packet) m_impl->packet = av_packet_alloc();
    if (!m_impl->frame) m_impl->frame = av_frame_alloc();
    // GetFrame tests this flag alone before it uses the packet and the frame, so it must stand for
    // both.
    m_impl->ready = m_impl->packet && m_impl->frame;
    return m_impl->ready ? kCodecOk : kCodecFailed;
}

int32_t MpegAudioDecoder::Reset()
{
    if (m_impl->context) avcodec_flush_buffers(m_impl->context);
    return kCodecOk;
}

int32_t MpegAudioDecoder::GetFrame(CodecPacket& packet, CodecAudioOutput& output)
{
    packet.consumed = 0;
    output.size = 0;
    if (!m_impl->ready) return kCodecNotInitialised;
    const uint8_t* bytes = packet.data;
    const int32_t count = bytes ? packet.size : 0;

    int32_t pos = 0;
    FrameHeader header{};
    for (;;) {
        while (pos + kHeaderBytes <= count && !ParseHeader(bytes + pos, header)) ++pos;
        // Ten bytes without a header stop the scan at 7: seven are consumed and the last three are
        // left for the next call.
        if (pos + kHeaderBytes > count) {
            // The last bytes may begin a header that the next packet completes.
            packet.consumed = std::max(pos, count - (kHeaderBytes - 1));
            packet.consumed = std::max(packet.consumed, 0);
            return kCodecNotEnoughData;
        }
        if (header.frameBytes > count - pos) {
            packet.consumed = pos;
            return kCodecNotEnoughData;
        }
        // Checked from the header before decoding, so the caller can retry the same bytes with a
        // larger buffer and the decoder's history is untouched. A stereo frame of 1152 samples
        // needs 4608 bytes.
        if (int64_t(header.samples) * header.channels * 2 > output.capacity || !output.data) {
            packet.consumed = pos;
            return kCodecOutputTooSmall;
        }
        if (!m_impl->OpenFor(header.layer)) {
            packet.consumed = pos;
            return kCodecFailed;
        }
        // After a refusal the scan moves on by one byte, not by frameBytes, since a real header
        // may lie inside the supposed frame.
        if (m_impl->Decode(bytes + pos, header.frameBytes)) break;
        // Not a frame after all, or a damaged one: look for the next header.
        ++pos;
    }

    const AVFrame& frame = *m_impl->frame;
    const int32_t channels = frame.ch_layout.nb_channels;
    const int64_t bytesOut = int64_t(frame.nb_samples) * channels * 2;
    // Set before the checks below, so a frame that decodes but cannot be delivered is still passed
    // over and the caller does not meet it again.
    packet.consumed = pos + header.frameBytes;
    // The size is checked again with the decoded frame's own counts, because these, not the
    // header's, decide how much is written.
    if (channels < 1 || frame.sample_rate <= 0 || bytesOut > output.capacity ||
        !WriteInterleaved16(frame, reinterpret_cast<int16_t*>(output.data))) {
        av_frame_unref(m_impl->frame);
        return kCodecFailed;
    }
    output.size = int32_t(bytesOut);
    output.channels = channels;
    output.sampleRate = frame.sample_rate;
    output.bitsPerSample = 16;
    output.time = packet.startTime;
    // A negative time means unknown and stays so. Otherwise 1152 samples at 48000 Hz move a start
    // of 1.0 to 1.024.
    if (packet.startTime >= 0.0) packet.startTime += double(frame.nb_samples) / frame.sample_rate;
    av_frame_unref(m_impl->frame);
    return kCodecOk;
}

}  // namespace velmor
