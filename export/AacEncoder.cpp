#include "export/AacEncoder.h"

#include <cstring>

#include "platform/codec/AudioEncoder.h"

namespace velmor {
namespace {

constexpr int32_t kAdtsHeaderBytes = 7;
constexpr int32_t kAdtsMaxFrameBytes = 0x1FFF;

}  // namespace

CAacEncoder::CAacEncoder() : CAudioCodecEncoder(kEncodeAac)
{
    AddAudioPreset(320000, CStr(u"AAC: 320 kbps (High Quality)"), 0);
    AddAudioPreset(256000, CStr(u"AAC: 256 kbps               "), 0);
    AddAudioPreset(128000, CStr(u"AAC: 128 kbps (CD Quality)  "), 1);
    AddAudioPreset(64000, CStr(u"AAC:  64 kbps               "), 0);
    AddAudioPreset(31000, CStr(u"AAC:  32 kbps               "), 0);
}

CAacEncoder::~CAacEncoder() = default;

bool CAacEncoder::Opened(const AudioEncoder& codec)
{
    // The header's fields come from the AudioSpecificConfig: a 5-bit object type, a
    // 4-bit frequency index and a 4-bit channel configuration.
    const std::vector<uint8_t>& config = codec.GetConfig();
    if (config.size() < 2) return false;
    const int32_t objectType = config[0] >> 3;
    m_rateIndex = (config[0] & 7) << 1 | config[1] >> 7;
    m_channelConfig = (config[1] >> 3) & 15;
    m_profile = objectType - 1;
    // ADTS carries object types 1 to 4, a tabled rate and a channel configuration
    // below 8.
    return objectType >= 1 && objectType <= 4 && m_rateIndex < 13 && m_channelConfig < 8;
}

bool CAacEncoder::WritePacket(const EncodedPacket& packet, EncodedSample& out)
{
    const int32_t length = kAdtsHeaderBytes + packet.size;
    if (!out.data || length > out.capacity || length > kAdtsMaxFrameBytes) return false;
    uint8_t* h = out.data;
    h[0] = 0xFF;
    h[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    h[2] = uint8_t(m_profile << 6 | m_rateIndex << 2 | m_channelConfig >> 2);
    h[3] = uint8_t((m_channelConfig & 3) << 6 | length >> 11);
    h[4] = uint8_t(length >> 3);
    h[5] = uint8_t((length & 7) << 5 | 0x1F);  // buffer fullness 0x7FF: variable rate
    h[6] = 0xFC;                               // one raw data block
    std::memcpy(h + kAdtsHeaderBytes, packet.data, size_t(packet.size));
    out.size = length;
    return true;
}

}  // namespace velmor
