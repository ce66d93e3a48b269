/*
 * Turns decoder output into one timed, pooled block. The loop alternates between receiving samples
 * and feeding packets until a block reaches the seek target; only then are the target cleared and
 * the position moved, so a failed read leaves both as they were.
 */
#include "media/AvAudioBlock.h"

#include <cmath>

#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "platform/codec/AvStreamDecoder.h"

namespace velmor {

CAudioBuffer* AvAudio_ReadBlock(CAvStreamDecoder& decoder, std::vector<int16_t>& pcm, double& seekTarget, double& position,
                                AvBlockPosition moveTo, const std::function<bool()>& feed)
{
    double start = -1.0;
    size_t skip = 0;
    for (;;) {
        const int r = decoder.ReceiveAudio(pcm, start);
        if (r < 0) return nullptr;
        if (r == 1 && !pcm.empty()) {
            if (seekTarget < 0.0 || start < 0.0) break;
            // After a seek the samples before the target go.
            const double before = std::round((seekTarget - start) * 44100.0);
            // Counted in stereo frames, hence the halved pcm size below. With a target of 2.0 and
            // a start of 1.99, 441 frames go; a block of 441 frames or fewer is dropped whole and
            // the next one is taken.
            skip = before > 0.0 ? size_t(before) : 0;
            if (skip < pcm.size() / 2) break;
            continue;
        }
        if (r == 0 && !feed()) return nullptr;
    }
    if (skip > 0) start += double(skip) / 44100.0;
    seekTarget = -1.0;
    const auto frames = int32_t(pcm.size() / 2 - skip);
    CAudioBuffer* block = MemMgr_GetAudioBuffer(2, 44100, frames, true);
    if (!block) return nullptr;
    // A frame is two 16-bit samples: two values in pcm, four bytes here.
    block->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(pcm.data() + skip * 2), frames * 4);
    // Untimed blocks follow the one before.
    const double begin = start >= 0.0 ? start : position;
    block->SetStartTime(begin);
    block->SetEndTime(begin + double(frames) / 44100.0);
    position = moveTo == AvBlockPosition::Start ? begin : block->GetEndTime();
    return block;
}

}  // namespace velmor
