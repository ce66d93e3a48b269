// CAacAdapter: the decoder adapter of AAC over the codec layer's AAC decoder. Streams
// with codec data carry raw frames configured by their AudioSpecificConfig, which is
// given to the decoder again after every reset; others carry ADTS frames.
#pragma once

#include <memory>

#include "media/DecoderAdapter.h"

namespace velmor {

class AacDecoder;

class CAacAdapter : public CDecoderAdapter {
public:
    CAacAdapter();
    ~CAacAdapter() override;

    // Creates and starts the decoder; 0 when it cannot start (the decoder stays).
    int Init(const StreamInfo& info) override;
    int Reset() override;
    // Decodes one frame into the caller's block as interleaved 16-bit PCM. The rest of
    // the packet stays for the next call until the next packet replaces it.
    int DecodeAudio(CAudioBuffer& buffer) override;

private:
    std::unique_ptr<AacDecoder> m_decoder;
    CAudioFormat m_format;
    // A copy of the stream's AudioSpecificConfig; null when it has none.
    CXBuffer* m_codecData = nullptr;
};

}  // namespace velmor
