// CAdpcmAdapter: the decoder adapter of the three ADPCM forms (QuickTime IMA, Microsoft
// ADPCM and IMA in the Intel DVI layout), in mono or stereo, decoded block by block into
// interleaved 16-bit PCM. A partial block is kept and joined to the next packet.
#pragma once

#include <cstdint>

#include "media/DecoderAdapter.h"

namespace velmor {

class CAdpcmAdapter : public CDecoderAdapter {
public:
    // codecId selects the form: 13 QuickTime IMA, 14 Microsoft, 15 IMA (DVI).
    explicit CAdpcmAdapter(int32_t codecId);

    // 1 for one or two channels whose blocks hold more than their headers; else 0.
    int Init(const StreamInfo& info) override;
    int Reset() override;
    // Decodes the whole blocks held, as many as the block takes; kDecodeNeedInput while
    // less than one block is held, kDecodeError when not one fits the block.
    int DecodeAudio(CAudioBuffer& buffer) override;

    // Bytes of one block (for QuickTime IMA, one block of each channel) and the frames it
    // gives, for the form, channels and block align; 0 when no whole block can be made.
    static int32_t BlockBytes(int32_t codecId, int32_t channels, int32_t blockAlign);
    static int32_t BlockFrames(int32_t codecId, int32_t channels, int32_t blockAlign);

private:
    struct ImaState {
        int32_t predictor = 0;
        int32_t stepIndex = 0;
    };
    struct MsState {
        int32_t coefficient1 = 0;
        int32_t coefficient2 = 0;
        int32_t delta = 0;
        int16_t sample1 = 0;
        int16_t sample2 = 0;
    };

    // The last block, cut short by the end of the stream: the whole sample groups it holds.
    int DecodeShortBlock(CAudioBuffer& buffer, int32_t blockBytes, int32_t blockFrames);
    // One block into out, interleaved over the stream's channels.
    void DecodeQtBlock(const uint8_t* block, int16_t* out);
    void DecodeImaBlock(const uint8_t* block, int16_t* out);
    void DecodeMsBlock(const uint8_t* block, int16_t* out);

    CAudioFormat m_format;
    ImaState m_ima[2];
    MsState m_ms[2];
};

}  // namespace velmor
