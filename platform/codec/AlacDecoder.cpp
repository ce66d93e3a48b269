/*
 * Checks a raw ALAC configuration record, wraps it in the atom the library wants and opens the
 * shared decoder on it without a parser, so a packet is taken as one frame. The values behind the
 * getters are cleared first and set only once the open has succeeded. Decoding and resetting go
 * straight to that shared decoder.
 */
#include "platform/codec/AlacDecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "platform/codec/AvAudioDecoder.h"

namespace velmor {

AlacDecoder::AlacDecoder() : m_impl(std::make_unique<AvAudioDecoder>()) {}
AlacDecoder::~AlacDecoder() = default;

int32_t AlacDecoder::Init(const uint8_t* config, int32_t size)
{
    m_frameLength = m_bits = m_channels = 0;
    if (!config || size < kAlacConfigBytes) return kCodecFailed;
    // Big-endian: the bytes 00 00 10 00 give 4096.
    const uint32_t frameLength = uint32_t(config[0]) << 24 | config[1] << 16 | config[2] << 8 | config[3];
    const int32_t bits = config[5];
    const int32_t channels = config[9];
    if (frameLength == 0 || frameLength > 65536 || (bits != 16 && bits != 20 && bits != 24 && bits != 32) ||
        channels < 1 || channels > 8)
        return kCodecFailed;
    // The library takes the whole "alac" atom: its size, type, version and flags come
    // before the record.
    uint8_t atom[12 + kAlacConfigBytes] = {0, 0, 0, sizeof(atom), 'a', 'l', 'a', 'c', 0, 0, 0, 0};
    // The atom is 12 + 24 = 36 bytes, which is also its size byte; config bytes past the first 24
    // are ignored.
    std::memcpy(atom + 12, config, kAlacConfigBytes);
    const int32_t r = m_impl->Open(AV_CODEC_ID_ALAC, atom, int32_t(sizeof(atom)), false, bits);
    if (r == kCodecOk) {
        m_frameLength = int32_t(frameLength);
        m_bits = bits;
        m_channels = channels;
    }
    return r;
}

int32_t AlacDecoder::GetFrame(CodecPacket& packet, CodecAudioOutput& output) { return m_impl->GetFrame(packet, output); }

int32_t AlacDecoder::Reset()
{
    m_impl->Flush();
    return kCodecOk;
}

}  // namespace velmor
