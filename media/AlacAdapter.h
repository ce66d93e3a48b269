// CAlacAdapter: the decoder adapter of Apple Lossless over the codec layer's ALAC
// decoder, one packet (one frame) at a time, configured by the stream's ALAC record.
#pragma once

#include <memory>

#include "media/DecoderAdapter.h"

namespace velmor {

class AlacDecoder;

class CAlacAdapter : public CDecoderAdapter {
public:
    CAlacAdapter();
    ~CAlacAdapter() override;

    // The stream's codec data is the ALAC record from its frame-length field on; 0
    // without it or when the decoder refuses it.
    int Init(const StreamInfo& info) override;
    int Reset() override;
    // One frame into the caller's block as interleaved PCM of the stream's width; a
    // frame larger than the block is an error and is kept until a block holds it.
    int DecodeAudio(CAudioBuffer& buffer) override;

private:
    std::unique_ptr<AlacDecoder> m_decoder;
    CAudioFormat m_format;
    int32_t m_bytesPerSample = 0;
    int32_t m_channels = 0;
    int32_t m_bytesPerFrame = 0;
};

}  // namespace velmor
