// AacDecoder: the codec layer's AAC decoder (libavcodec; LC, HE-AAC and its parametric
// stereo), configured by an AudioSpecificConfig or finding ADTS frames in the data
// itself, one frame per call into interleaved 16-bit PCM.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/codec/CodecData.h"

namespace velmor {

class AvAudioDecoder;

class AacDecoder {
public:
    AacDecoder();
    AacDecoder(const AacDecoder&) = delete;
    AacDecoder& operator=(const AacDecoder&) = delete;
    ~AacDecoder();

    // With an AudioSpecificConfig every packet is one raw frame; without one (null),
    // packets hold ADTS frames, found wherever they start. kCodecOk when ready.
    int32_t Init(const uint8_t* config, int32_t size);
    // Starts the decoder again with the configuration (after a Reset).
    int32_t SetConfig(const uint8_t* config, int32_t size);

    // Decodes the next frame of the packet, as MpegAudioDecoder::GetFrame does; a frame
    // that does not fit the output is kept for the next call (kCodecOutputTooSmall).
    int32_t GetFrame(CodecPacket& packet, CodecAudioOutput& output);

    // Forgets the decoding state (after a seek).
    int32_t Reset();

private:
    std::unique_ptr<AvAudioDecoder> m_impl;
};

}  // namespace velmor
