// CAacEncoder: AAC audio for the MP4 writer; each encoded frame carries an ADTS header.
#pragma once

#include <cstdint>

#include "export/AudioCodecEncoder.h"

namespace velmor {

class CAacEncoder : public CAudioCodecEncoder {
public:
    CAacEncoder();
    ~CAacEncoder() override;

protected:
    int32_t GetFlushLimit(int32_t /*bitRate*/) const override { return 3072; }
    bool Opened(const AudioEncoder& codec) override;
    bool WritePacket(const EncodedPacket& packet, EncodedSample& out) override;

private:
    // Profile, sampling frequency index and channel configuration of the ADTS header.
    int32_t m_profile = 0;
    int32_t m_rateIndex = 0;
    int32_t m_channelConfig = 0;
};

}  // namespace velmor
