// CMpegAudioAdapter: the decoder adapter of MPEG-1/2 audio, layers 1 to 3, over the
// codec layer's MPEG audio decoder. Frames may straddle packets: the bytes of a frame
// not yet complete are joined to the next packet.
#pragma once

#include <memory>

#include "media/DecoderAdapter.h"

namespace velmor {

class MpegAudioDecoder;

class CMpegAudioAdapter : public CDecoderAdapter {
public:
    CMpegAudioAdapter();
    ~CMpegAudioAdapter() override;

    // Creates and starts the decoder; 0 when it cannot start (the decoder stays).
    int Init(const StreamInfo& info) override;
    int Reset() override;
    // Decodes one frame into the caller's block as interleaved 16-bit PCM. The block
    // takes the decoder's channels and rate and the time of the frame's bytes.
    int DecodeAudio(CAudioBuffer& buffer) override;

private:
    std::unique_ptr<MpegAudioDecoder> m_decoder;
};

}  // namespace velmor
