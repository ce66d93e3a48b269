// MpegAudioDecoder: the codec layer's decoder of MPEG-1, MPEG-2 and MPEG-2.5 audio,
// layers 1 to 3 (libavcodec), one frame per call into interleaved 16-bit PCM. It finds
// the frames in the bytes it is given itself, so packets may split frames anywhere.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/codec/CodecData.h"

namespace velmor {

class MpegAudioDecoder {
public:
    MpegAudioDecoder();
    MpegAudioDecoder(const MpegAudioDecoder&) = delete;
    MpegAudioDecoder& operator=(const MpegAudioDecoder&) = delete;
    ~MpegAudioDecoder();

    // kCodecOk when the decoder is ready.
    int32_t Init();

    // Decodes the first whole frame of the packet into the output. The packet reports
    // the bytes used (anything before the frame that is not a frame header, and the
    // frame) and, when its time was known, the time of the bytes after the frame.
    // kCodecNotEnoughData when no whole frame is there (the bytes that may still begin
    // one are left unused); kCodecOutputTooSmall when the frame's PCM would not fit.
    int32_t GetFrame(CodecPacket& packet, CodecAudioOutput& output);

    // Forgets the decoding state (after a seek).
    int32_t Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace velmor
