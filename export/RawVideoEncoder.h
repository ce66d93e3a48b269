// CRawVideoEncoder: the uncompressed video "encoder" of the AVI writer: it passes the
// frame's pixel bytes through with its times.
#pragma once

#include "export/Encoder.h"

namespace velmor {

class CRawVideoEncoder : public CEncoder {
public:
    CRawVideoEncoder();
    ~CRawVideoEncoder() override;

    int InitVideo(const CVideoFormat& format, VideoEncoderSetup& setup) override;
    int Close() override;
    // The frame's planes one after the other, cut at the capacity.
    int EncodeVideo(CVideoBuffer* frame, EncodedSample& out) override;

private:
    bool m_open = false;
};

}  // namespace velmor
