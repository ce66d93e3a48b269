// AlacDecoder: the codec layer's Apple Lossless decoder (libavcodec), one packet (one
// frame) per call into interleaved PCM of the stream's own sample width (16, 20 in 3
// bytes, 24 or 32 bits).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/codec/CodecData.h"

namespace velmor {

class AvAudioDecoder;

// The configuration record of a QuickTime ALAC sample description, from its frame
// length on.
inline constexpr int32_t kAlacConfigBytes = 24;

class AlacDecoder {
public:
    AlacDecoder();
    AlacDecoder(const AlacDecoder&) = delete;
    AlacDecoder& operator=(const AlacDecoder&) = delete;
    ~AlacDecoder();

    // config: the configuration record (at least kAlacConfigBytes). kCodecFailed for a
    // missing or unusable record.
    int32_t Init(const uint8_t* config, int32_t size);
    // Frame length, sample width and channels of the record; 0 before Init.
    int32_t GetFrameLength() const { return m_frameLength; }
    int32_t GetBitsPerSample() const { return m_bits; }
    int32_t GetChannels() const { return m_channels; }

    // Decodes the packet as one frame; the whole packet counts as used. A frame that
    // does not fit the output is kept for the next call (kCodecOutputTooSmall).
    int32_t GetFrame(CodecPacket& packet, CodecAudioOutput& output);

    int32_t Reset();

private:
    std::unique_ptr<AvAudioDecoder> m_impl;
    int32_t m_frameLength = 0;
    int32_t m_bits = 0;
    int32_t m_channels = 0;
};

}  // namespace velmor
