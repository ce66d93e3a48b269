/*
 * Passes the AC-3 calls on to an AvAudioDecoder it owns.
 */
#include "platform/codec/Ac3Decoder.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "platform/codec/AvAudioDecoder.h"

namespace velmor {

Ac3Decoder::Ac3Decoder() : m_impl(std::make_unique<AvAudioDecoder>()) {}
Ac3Decoder::~Ac3Decoder() = default;

// AC-3 needs no configuration from outside, so Open gets null and 0, and Init takes no arguments.
int32_t Ac3Decoder::Init() { return m_impl->Open(AV_CODEC_ID_AC3, nullptr, 0, false, 16); }

int32_t Ac3Decoder::GetFrame(CodecPacket& packet, CodecAudioOutput& output) { return m_impl->GetFrame(packet, output); }

int32_t Ac3Decoder::Reset()
{
    m_impl->Flush();
    return kCodecOk;
}

}  // namespace velmor
