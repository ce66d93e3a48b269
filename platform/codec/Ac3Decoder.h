// Ac3Decoder: the codec layer's AC-3 decoder (libavcodec), finding the frames in the
// bytes it is given with the library's parser, one frame per call into interleaved
// 16-bit PCM. Packets may split frames anywhere.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/codec/CodecData.h"

namespace velmor {

class AvAudioDecoder;

class Ac3Decoder {
public:
    Ac3Decoder();
    Ac3Decoder(const Ac3Decoder&) = delete;
    Ac3Decoder& operator=(const Ac3Decoder&) = delete;
    ~Ac3Decoder();

    // kCodecOk when the decoder is ready.
    int32_t Init();

    // Decodes the first whole frame of the packet into the output. The packet reports
    // the bytes used (anything before the frame, and the frame) and, when its time was
    // known, the time of the bytes after the frame. kCodecNotEnoughData when no whole
    // frame is there (the bytes that may still begin one are left unused); a frame that
    // does not fit the output is kept for the next call (kCodecOutputTooSmall).
    int32_t GetFrame(CodecPacket& packet, CodecAudioOutput& output);

    // Forgets the decoding state (after a seek).
    int32_t Reset();

private:
    std::unique_ptr<AvAudioDecoder> m_impl;
};

}  // namespace velmor
