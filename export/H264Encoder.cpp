/*
 * Supplies the H.264 presets and codec parameters for the base class, which runs the stream.
 * InitVideo there calls SetUp before the codec opens and Opened after it succeeds, so choices go
 * in first and the codec's actual values come back.
 */
#include "export/H264Encoder.h"

#include "media/VideoFormat.h"
#include "platform/codec/VideoEncoder.h"

namespace velmor {

CH264Encoder::CH264Encoder() : CVideoCodecEncoder(kEncodeH264)
{
    AddVideoPreset(5, CStr(u"H264: Level 5 (High Quality)"), 0);
    AddVideoPreset(4, CStr(u"H264: Level 4 "), 0);
    // The default row: with no preset selected, the bit rate is computed for level 3.
    AddVideoPreset(3, CStr(u"H264: Level 3 "), 1);
    AddVideoPreset(2, CStr(u"H264: Level 2 "), 0);
    AddVideoPreset(1, CStr(u"H264: Level 1 "), 0);
}

CH264Encoder::~CH264Encoder() = default;

void CH264Encoder::SetUp(const CVideoFormat& format, VideoEncodeParams& params, VideoEncoderSetup& setup)
{
    // Counting restarts with each stream, as SetUp runs on every opening.
    m_frameCount = 0;
    const int32_t size[2] = {format.GetWidth(), format.GetHeight()};
    params.bitRate = ComputeVideoBitRate(GetVideoValue(), size, format.GetFrameRate());
    // Families 1 to 4 get a fixed profile and level, 30 standing for level 3.0 and 41 for 4.1.
    switch (setup.deviceFamily) {
    case 1:
    case 2:
        params.profile = kH264Baseline;
        params.level = 30;
        break;
    case 3:
        params.profile = kH264High;
        params.level = 41;
        break;
    case 4:
        // Main at 3.0 already holds the family's limits; no further codec switch.
        params.profile = kH264Main;
        params.level = 30;
        break;
    default:
        params.profile = kH264Main;
        params.level = 0;  // the codec's choice, read back from the stream
        break;
    }
}

void CH264Encoder::Opened(const VideoEncoder& codec, VideoEncoderSetup& setup)
{
    // Needed above all for the default family, where level 0 left the choice to the codec.
    setup.profile = codec.GetProfile();
    setup.level = codec.GetLevel();
}

}  // namespace velmor
