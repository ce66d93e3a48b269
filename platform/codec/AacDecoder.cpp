/*
 * Passes the AAC calls on to an AvAudioDecoder, choosing between raw frames and ADTS.
 */
#include "platform/codec/AacDecoder.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "platform/codec/AvAudioDecoder.h"

namespace velmor {

AacDecoder::AacDecoder() : m_impl(std::make_unique<AvAudioDecoder>()) {}
// Defaulted here because the header only declares AvAudioDecoder, and unique_ptr needs the whole
// type to delete it.
AacDecoder::~AacDecoder() = default;

int32_t AacDecoder::Init(const uint8_t* config, int32_t size) { return SetConfig(config, size); }

int32_t AacDecoder::SetConfig(const uint8_t* config, int32_t size)
{
    // A null pointer or a size of 0 or less counts as no configuration.
    const bool raw = config && size > 0;
    return m_impl->Open(AV_CODEC_ID_AAC, raw ? config : nullptr, raw ? size : 0, !raw, 16);
}

int32_t AacDecoder::GetFrame(CodecPacket& packet, CodecAudioOutput& output) { return m_impl->GetFrame(packet, output); }

int32_t AacDecoder::Reset()
{
    m_impl->Flush();
    return kCodecOk;
}

}  // namespace velmor
