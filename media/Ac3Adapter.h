// CAc3Adapter: the decoder adapter of AC-3 over the codec layer's AC-3 decoder. Frames
// may straddle packets: the bytes of a frame not yet complete are joined to the next
// packet.
#pragma once

#include <memory>

#include "media/DecoderAdapter.h"

namespace velmor {

class Ac3Decoder;

class CAc3Adapter : public CDecoderAdapter {
public:
    CAc3Adapter();
    ~CAc3Adapter() override;

    // Creates and starts the decoder; 0 when it cannot start (the decoder stays).
    int Init(const StreamInfo& info) override;
    int Reset() override;
    // Decodes one frame into the caller's block as interleaved 16-bit PCM, timed by its
    // bytes.
    int DecodeAudio(CAudioBuffer& buffer) override;

private:
    std::unique_ptr<Ac3Decoder> m_decoder;
    CAudioFormat m_format;
};

}  // namespace velmor
