// CMpeg2Encoder: MPEG-2 video for the AVI writer; the codec keeps its own rate settings.
#pragma once

#include "export/VideoCodecEncoder.h"

namespace velmor {

class CMpeg2Encoder : public CVideoCodecEncoder {
public:
    CMpeg2Encoder();
    ~CMpeg2Encoder() override;

protected:
    void SetUp(const CVideoFormat& format, VideoEncodeParams& params, VideoEncoderSetup& setup) override;
};

}  // namespace velmor
