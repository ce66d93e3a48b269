/*
 * Applies an encoding to a writer by looking up its presets and selecting those found.
 */
#include "export/wav/MediaWriter.h"

namespace velmor {

CMediaWriter::~CMediaWriter() = default;

int SelectTargetPresets(CMediaWriter& writer, int32_t audioEncoder, int32_t audioBitRate, int32_t videoEncoder,
                        int32_t level)
{
    const int32_t audio = writer.FindAudioPreset(audioEncoder, audioBitRate);
    // Passing on -1 would clear the selection of a CAudioPresetWriter.
    if (audio >= 0) writer.SelectPreset(kPresetAudio, audio);
    const int32_t video = writer.FindVideoPreset(videoEncoder, &level);
    if (video >= 0) writer.SelectPreset(kPresetVideo, video);
    return 1;
}

}  // namespace velmor
