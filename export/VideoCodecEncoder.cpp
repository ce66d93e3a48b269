/*
 * Drives a platform video codec: each frame is converted into a picture lent by the codec, sent
 * with a running stamp, and answered with at most one packet. Since packets can come later than
 * their frames, the frame times wait in a queue and are matched by stamp. Derived classes adjust
 * the parameters before the codec opens and are told when it has opened and when it takes a frame.
 */
#include "export/VideoCodecEncoder.h"

#include <cstring>

#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"
#include "platform/codec/VideoEncoder.h"
#include "qirn/QirnImage.h"

namespace velmor {

CVideoCodecEncoder::CVideoCodecEncoder(int32_t codec) : m_codecId(codec), m_codec(std::make_unique<VideoEncoder>()) {}

// Names the class because a virtual call from a destructor no longer reaches a derived override.
CVideoCodecEncoder::~CVideoCodecEncoder() { CVideoCodecEncoder::Close(); }

int CVideoCodecEncoder::Close()
{
    m_codec->Close();
    m_times.clear();
    m_nextStamp = 0;
    m_havePacket = false;
    m_packet = EncodedPacket();
    return 1;
}

int CVideoCodecEncoder::InitVideo(const CVideoFormat& format, VideoEncoderSetup& setup)
{
    Close();
    setup.profile = setup.level = 0;
    if (!format.IsValid()) return 0;
    VideoEncodeParams params;
    params.codec = m_codecId;
    params.width = format.GetWidth();
    params.height = format.GetHeight();
    params.frameRate = format.GetFrameRate();
    // Runs after the common fields are set, so a derived class can add to them or override them.
    SetUp(format, params, setup);
    if (m_codec->Open(params) != kCodecOk) return 0;
    m_size = format.GetSize();
    Opened(*m_codec, setup);
    return 1;
}

bool CVideoCodecEncoder::ConvertFrame(const CVideoBuffer& frame)
{
    // No scaling is done here; a frame of another size is refused before a picture is borrowed.
    if (frame.GetSize().Differs(m_size.x, m_size.y)) return false;
    CodecPicture* picture = m_codec->LendPicture();
    if (!picture || picture->colorFormat != kCodecColorYUV420) return false;
    // Wraps the codec's own planes, so the conversion writes straight into the codec's picture
    // without another copy.
    CVideoBufferWrap input(false, m_size, kPixelYuv420, std::span(picture->planes, 3),
                           std::span<const int32_t>(picture->pitches, 3));
    if (!frame.ConvertInto(&input)) return false;
    if (!frame.IsTopDown()) {
        // The rows came over in memory order; the codec wants the top row first.
        for (int32_t i = 0; i < 3; ++i) {
            // Flips in place, plane by plane, since each plane has its own size and pitch.
            const VideoPlane* p = input.GetPlaneInfo(i);
            if (Qirn_ImageMirror(p->data, p->pitch, p->data, p->pitch, QirnSize{p->width, p->height}, 1,
                                 kQirnFlipRows) != kQirnOk)
                return false;
        }
    }
    return true;
}

int CVideoCodecEncoder::Deliver(EncodedSample& out)
{
    if (!m_havePacket) {
        const int32_t r = m_codec->ReceivePacket(m_packet);
        // Neither result is an error: the codec needs more frames or has no packets left.
        if (r == kCodecNotEnoughData || r == kEncodeDrained) return 0;
        if (r != kCodecOk) return -1;
        m_havePacket = true;
    }
    // A packet that does not fit stays pending, and the next call offers it again before asking
    // the codec for another.
    if (!out.data || m_packet.size > out.capacity) return 0;
    std::memcpy(out.data, m_packet.data, size_t(m_packet.size));
    out.size = m_packet.size;
    out.pictureType = m_packet.key ? kPictureKey : kPictureOther;
    // Times stay at -1.0 if no queued frame matches. With stamps 0, 1 and 2 queued, a packet
    // stamped 1 drops entry 0 and takes the times of entry 1, so packets are expected in rising
    // stamp order.
    out.startTime = out.endTime = -1.0;
    while (!m_times.empty() && m_times.front().stamp < m_packet.stamp) m_times.pop_front();
    if (!m_times.empty() && m_times.front().stamp == m_packet.stamp) {
        out.startTime = m_times.front().start;
        out.endTime = m_times.front().end;
        m_times.pop_front();
    }
    m_havePacket = false;
    return 1;
}

int CVideoCodecEncoder::EncodeVideo(CVideoBuffer* frame, EncodedSample& out)
{
    out.size = 0;
    if (!m_codec->IsOpen()) return 0;
    if (!frame) {
        // Each null call hands out at most one packet, so the caller repeats it until it returns
        // 0.
        if (m_codec->SendEnd() != kCodecOk) return 0;
        return Deliver(out) == 1 ? 1 : 0;
    }
    if (!ConvertFrame(*frame)) return 0;
    const int64_t stamp = m_nextStamp;
    if (m_codec->SendPicture(stamp) != kCodecOk) return 0;
    // Stamp, queue and frame count move only after the codec took the picture, which keeps one
    // queue entry per accepted frame.
    ++m_nextStamp;
    m_times.push_back({stamp, frame->GetStartTime(), frame->GetEndTime()});
    FrameEncoded();
    // A result of 1 with size 0 means the frame was accepted but no packet is ready yet; 0 also
    // covers a packet too large for the buffer.
    return Deliver(out) >= 0 && !m_havePacket ? 1 : 0;
}

}  // namespace velmor
