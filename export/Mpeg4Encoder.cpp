/*
 * Supplies the MPEG-4 presets and turns the chosen level into a bit rate; the base class runs the
 * stream.
 */
#include "export/Mpeg4Encoder.h"

#include "media/VideoFormat.h"

namespace velmor {

CMpeg4Encoder::CMpeg4Encoder() : CVideoCodecEncoder(kEncodeMpeg4)
{
    AddVideoPreset(5, CStr(u"MPEG4: Level 5 (High Quality)"), 0);
    AddVideoPreset(4, CStr(u"MPEG4: Level 4               "), 0);
    AddVideoPreset(3, CStr(u"MPEG4: Level 3               "), 1);
    AddVideoPreset(2, CStr(u"MPEG4: Level 2               "), 0);
    AddVideoPreset(1, CStr(u"MPEG4: Level 1               "), 0);
}

CMpeg4Encoder::~CMpeg4Encoder() = default;

void CMpeg4Encoder::SetUp(const CVideoFormat& format, VideoEncodeParams& params, VideoEncoderSetup&)
{
    const int32_t size[2] = {format.GetWidth(), format.GetHeight()};
    // The rate is fixed when the codec opens, so a preset selected later counts from the next
    // InitVideo. With none selected, the default row gives level 3.
    params.bitRate = ComputeVideoBitRate(GetVideoValue(), size, format.GetFrameRate());
}

}  // namespace velmor
