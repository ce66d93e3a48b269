// VideoEncoder: the codec layer's H.264, MPEG-4 visual, MPEG-2 video and Windows Media
// Video 8 encoder (libavcodec; libx264 for H.264). It lends the caller a YUV 4:2:0 picture to draw the
// next frame into, encodes it under a stamp and hands out packets in stream order.
// Streams carry their own headers (no out-of-band configuration) and no B pictures.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/codec/CodecData.h"
#include "platform/codec/EncodeData.h"

struct AVFrame;

namespace velmor {

class AvEncoder;

class VideoEncoder {
public:
    VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;
    ~VideoEncoder();

    // kCodecOk when the codec accepted the parameters; closes what was open first.
    int32_t Open(const VideoEncodeParams& params);
    void Close();
    bool IsOpen() const;

    // H.264: profile_idc and level_idc of the stream's sequence parameter set; 0 otherwise.
    int32_t GetProfile() const { return m_profile; }
    int32_t GetLevel() const { return m_level; }

    // The picture the next frame is written into (kCodecColorYUV420, the stream's size,
    // rows top first); null when not open or out of memory. Valid until SendPicture.
    CodecPicture* LendPicture();
    // Encodes the lent picture under the stamp. kCodecOk or kCodecFailed.
    int32_t SendPicture(int64_t stamp);
    // Ends the input; later pictures are refused.
    int32_t SendEnd();
    // See AvEncoder::Receive.
    int32_t ReceivePacket(EncodedPacket& out);

    // The codec itself, for the codec layer's multiplexer.
    const AvEncoder* GetCodec() const { return m_impl.get(); }

private:
    std::unique_ptr<AvEncoder> m_impl;
    AVFrame* m_frame = nullptr;
    CodecPicture m_picture;
    int32_t m_profile = 0;
    int32_t m_level = 0;
};

}  // namespace velmor
