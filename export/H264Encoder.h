// CH264Encoder: H.264 video for the MP4 writer, at the bit rate of the selected quality
// level, with the profile and level of the target's device family.
#pragma once

#include "export/VideoCodecEncoder.h"

namespace velmor {

// profile_idc values.
inline constexpr int32_t kH264Baseline = 66;
inline constexpr int32_t kH264Main = 77;
inline constexpr int32_t kH264High = 100;

class CH264Encoder : public CVideoCodecEncoder {
public:
    CH264Encoder();
    ~CH264Encoder() override;

    // Frames encoded since the codec opened.
    int64_t GetFrameCount() const { return m_frameCount; }

protected:
    void SetUp(const CVideoFormat& format, VideoEncodeParams& params, VideoEncoderSetup& setup) override;
    void Opened(const VideoEncoder& codec, VideoEncoderSetup& setup) override;
    void FrameEncoded() override { ++m_frameCount; }

private:
    int64_t m_frameCount = 0;
};

}  // namespace velmor
