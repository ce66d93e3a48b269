/*
 * Supplies the MPEG-2 presets and leaves the stream to the base class.
 */
#include "export/Mpeg2Encoder.h"

namespace velmor {

CMpeg2Encoder::CMpeg2Encoder() : CVideoCodecEncoder(kEncodeMpeg2)
{
    AddVideoPreset(5, CStr(u"MPEG2: Level 5 (High Quality)"), 0);
    AddVideoPreset(4, CStr(u"MPEG2: Level 4               "), 0);
    AddVideoPreset(3, CStr(u"MPEG2: Level 3               "), 1);
    AddVideoPreset(2, CStr(u"MPEG2: Level 2               "), 0);
    AddVideoPreset(1, CStr(u"MPEG2: Level 1               "), 0);
}

CMpeg2Encoder::~CMpeg2Encoder() = default;

// Adds nothing to the codec, size and frame rate that InitVideo has filled in, so the selected
// level does not alter the codec parameters.
void CMpeg2Encoder::SetUp(const CVideoFormat&, VideoEncodeParams&, VideoEncoderSetup&) {}

}  // namespace velmor
