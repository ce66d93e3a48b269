// CVideoCodecEncoder: what the MPEG-2, MPEG-4 and H.264 wrappers share: the codec
// layer's encoder, the colour conversion of each frame straight into the picture the
// codec lends, and the frame times looked up again when the frame's packet comes out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "export/Encoder.h"
#include "platform/codec/EncodeData.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

class VideoEncoder;

class CVideoCodecEncoder : public CEncoder {
public:
    ~CVideoCodecEncoder() override;

    // Closes, then opens the codec for the stream; 0 for an invalid description or
    // parameters the codec refuses.
    int InitVideo(const CVideoFormat& format, VideoEncoderSetup& setup) override;
    int Close() override;
    // A frame (any format that converts to YUV 4:2:0, of the stream's size): encoded,
    // then a packet handed out when one is ready; 1 when the codec took the frame and
    // any packet fitted out. Null: ends the input on the first call; each call hands out
    // one held packet (1) until none is left (0).
    int EncodeVideo(CVideoBuffer* frame, EncodedSample& out) override;

protected:
    explicit CVideoCodecEncoder(int32_t codec);
    // The codec settings for the stream; the codec, size and frame rate are filled in.
    virtual void SetUp(const CVideoFormat& format, VideoEncodeParams& params, VideoEncoderSetup& setup) = 0;
    // After the codec opened: what the stream carries.
    virtual void Opened(const VideoEncoder& /*codec*/, VideoEncoderSetup& /*setup*/) {}
    virtual void FrameEncoded() {}

private:
    struct FrameTimes {
        int64_t stamp;
        double start;
        double end;
    };

    // Copies the next packet into out: 1 when one was handed out, 0 when none is ready
    // or it does not fit (it is kept for the next call), -1 when the codec failed.
    int Deliver(EncodedSample& out);
    bool ConvertFrame(const CVideoBuffer& frame);

    int32_t m_codecId;
    std::unique_ptr<VideoEncoder> m_codec;
    CPointV m_size;
    int64_t m_nextStamp = 0;
    std::deque<FrameTimes> m_times;
    bool m_havePacket = false;
    EncodedPacket m_packet;
};

}  // namespace velmor
