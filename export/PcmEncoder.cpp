/*
 * Copies audio samples unchanged into encoded samples, as many whole frames per call as fit, and
 * takes them off the block. InitAudio must come first, since the sample period it sets also marks
 * the encoder as open.
 */
#include "export/PcmEncoder.h"

#include <algorithm>
#include <cstring>

#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"

namespace velmor {

CPcmEncoder::CPcmEncoder() { AddAudioPreset(176400, CStr(u"Uncompressed Audio"), 1); }

CPcmEncoder::~CPcmEncoder() { Close(); }

int CPcmEncoder::InitAudio(const CAudioFormat& format)
{
    Close();
    if (!format.IsValid() || format.GetSampleRate() <= 0) return 0;
    m_secondsPerSample = 1.0 / format.GetSampleRate();
    return 1;
}

int CPcmEncoder::Close()
{
    m_secondsPerSample = 0.0;
    return 1;
}

int CPcmEncoder::EncodeAudio(CAudioBuffer* block, EncodedSample& out)
{
    out.size = 0;
    // Nothing is held back between calls, so null input at the end of the stream has nothing to
    // hand out.
    if (!block || m_secondsPerSample <= 0.0 || block->IsEmpty() || !out.data) return 0;
    const int32_t layout = block->GetLayout();
    if (layout != kLayoutInterleaved16 && layout != kLayoutRawPcm && !block->ConvertLayout(kLayoutInterleaved16))
        return 0;
    // Read after the conversion, which may change the frame size.
    const int32_t frameBytes = block->GetBytesPerFrame();
    if (frameBytes <= 0) return 0;
    // Integer division keeps frames whole: a capacity of 4096 with 4-byte frames takes 1024 of
    // 1500, leaving 476 for the next call.
    const int32_t frames = std::min(block->GetValidFrames(), out.capacity / frameBytes);
    if (frames <= 0) return 0;
    std::memcpy(out.data, block->GetDataPtr(), size_t(frames) * size_t(frameBytes));
    out.size = frames * frameBytes;
    // Worked out before Consume changes the block. At 44100 Hz, a block time of 2.0 with start
    // frame 441 gives 2.01, and 441 frames end at 2.02.
    out.startTime = block->GetStartTime() + block->GetStartFrame() * m_secondsPerSample;
    out.endTime = out.startTime + frames * m_secondsPerSample;
    out.pictureType = kPictureKey;
    block->Consume(frames);
    return 1;
}

}  // namespace velmor
