// CMp3Encoder: MPEG-1 Layer III audio for the MP3 writer.
#pragma once

#include <cstdint>

#include "export/AudioCodecEncoder.h"

namespace velmor {

class CMp3Encoder : public CAudioCodecEncoder {
public:
    CMp3Encoder();
    ~CMp3Encoder() override;

protected:
    int32_t GetFlushLimit(int32_t bitRate) const override;
};

}  // namespace velmor
