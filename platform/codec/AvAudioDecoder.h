// AvAudioDecoder: the libavcodec side shared by the codec layer's AAC, AC-3 and ALAC
// decoders: one frame per call, found by the library's parser (ADTS) or by the
// library's AC-3 header reader when the packets do not carry whole frames, written as
// interleaved PCM into the caller's memory. Private to the codec layer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/codec/CodecData.h"

struct AVCodecContext;
struct AVCodecParserContext;
struct AVPacket;
struct AVFrame;

namespace velmor {

class AvAudioDecoder {
public:
    AvAudioDecoder() = default;
    AvAudioDecoder(const AvAudioDecoder&) = delete;
    AvAudioDecoder& operator=(const AvAudioDecoder&) = delete;
    ~AvAudioDecoder();

    // Opens the decoder of the libavcodec codec id with its configuration bytes (none
    // when null). AC-3 frames are found by their headers; otherwise with parse, frames
    // are found by the library's parser, and without, every packet is one frame. Float output becomes 16-bit; integer output
    // keeps outBits bits a sample (0: 16). kCodecOk or kCodecFailed.
    int32_t Open(int codecId, const uint8_t* config, int32_t configSize, bool parse, int32_t outBits);
    bool IsOpen() const { return m_context != nullptr; }
    // Forgets the decoding state and any frame not yet handed out.
    void Flush();

    // The next frame into the output. The packet reports the bytes used and, when its
    // time was known, the time of the bytes after them. kCodecNotEnoughData when no
    // whole frame is there (bytes that may begin one are left unused);
    // kCodecOutputTooSmall when the frame does not fit: it is kept, its bytes unused,
    // and handed out by the next call that presents the same bytes.
    int32_t GetFrame(CodecPacket& packet, CodecAudioOutput& output);

private:
    void Close();
    bool ResetParser();
    // Decodes one frame's bytes into m_frame; false when the library refuses them.
    bool Decode(const uint8_t* bytes, int32_t count);
    // The held frame into the output.
    int32_t Deliver(CodecAudioOutput& output);

    int m_codecId = 0;
    std::vector<uint8_t> m_config;
    bool m_parse = false;
    int32_t m_outBits = 16;
    AVCodecContext* m_context = nullptr;
    AVCodecParserContext* m_parser = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    // A decoded frame that did not fit the caller's memory, the bytes it came from and
    // how many of them it used.
    bool m_pending = false;
    const uint8_t* m_pendingData = nullptr;
    int32_t m_pendingUsed = 0;
};

}  // namespace velmor
