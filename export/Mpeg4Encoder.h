// CMpeg4Encoder: MPEG-4 visual (Part 2) video for the MP4 writer, at the bit rate of
// the selected quality level.
#pragma once

#include "export/VideoCodecEncoder.h"

namespace velmor {

class CMpeg4Encoder : public CVideoCodecEncoder {
public:
    CMpeg4Encoder();
    ~CMpeg4Encoder() override;

protected:
    void SetUp(const CVideoFormat& format, VideoEncodeParams& params, VideoEncoderSetup& setup) override;
};

}  // namespace velmor
