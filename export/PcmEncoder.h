// CPcmEncoder: the uncompressed audio "encoder" of the AVI writer: it passes the block's
// interleaved samples through with their times.
#pragma once

#include "export/Encoder.h"

namespace velmor {

class CPcmEncoder : public CEncoder {
public:
    CPcmEncoder();
    ~CPcmEncoder() override;

    int InitAudio(const CAudioFormat& format) override;
    int Close() override;
    // Moves as many whole frames as fit from the block's front into out; 1 when any did.
    int EncodeAudio(CAudioBuffer* block, EncodedSample& out) override;

private:
    double m_secondsPerSample = 0.0;
};

}  // namespace velmor
