/*
 * Supplies the MP3 bit-rate presets and a flush limit for each; the encoding itself is left to the
 * base class.
 */
#include "export/Mp3Encoder.h"

namespace velmor {

CMp3Encoder::CMp3Encoder() : CAudioCodecEncoder(kEncodeMp3)
{
    AddAudioPreset(320000, CStr(u"MP3: 320 kbps (High Quality)"), 0);
    AddAudioPreset(256000, CStr(u"MP3: 256 kbps               "), 0);
    AddAudioPreset(128000, CStr(u"MP3: 128 kbps (CD Quality)  "), 1);
    AddAudioPreset(64000, CStr(u"MP3:  64 kbps               "), 0);
    AddAudioPreset(32000, CStr(u"MP3:  32 kbps               "), 0);
}

CMp3Encoder::~CMp3Encoder() = default;

int32_t CMp3Encoder::GetFlushLimit(int32_t bitRate) const
{
    // The cases repeat the preset rates of the constructor, so a new preset needs one here or its
    // limit is 0.
    switch (bitRate) {
    case 32000: return 11520;
    case 64000: return 6912;
    case 128000: return 4608;
    case 256000:
    case 320000: return 3456;
    default: return 0;
    }
}

}  // namespace velmor
