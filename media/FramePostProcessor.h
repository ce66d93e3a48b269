// CFramePostProcessor: the post-processing stage that a video adapter gives its decoder,
// so that every finished picture goes straight into the request of the decoding call.
#pragma once

#include "platform/codec/VideoDecoder.h"

namespace velmor {

struct CSampleRequest;

class CFramePostProcessor : public VideoProcessing {
public:
    // Delivers the picture into the current request, if any; success to the decoder in
    // every case (a refused picture is remembered instead).
    int32_t ProcessFrame(const CodecPicture& picture) override;

protected:
    // Set for one decoding call.
    void BeginCall(CSampleRequest* request)
    {
        m_request = request;
        m_refused = false;
    }
    // Whether a picture of the call could not be delivered (no mapped colour format).
    bool WasRefused() const { return m_refused; }

    CSampleRequest* m_request = nullptr;

private:
    bool m_refused = false;
};

}  // namespace velmor
