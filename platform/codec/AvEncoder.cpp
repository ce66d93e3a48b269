/*
 * Runs a libavcodec encoder with frames going in through Send and packets coming out through
 * Receive. When the codec refuses a frame until its output is taken, Send moves packets into
 * m_queue and tries again. Receive empties that queue before it asks the codec, which keeps the
 * packets in the order they were produced. Close brings everything back to the unopened state.
 */
#include "platform/codec/AvEncoder.h"

#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "platform/codec/CodecData.h"

namespace velmor {

void AvEncoder_QuietLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

AvEncoder::~AvEncoder() { Close(); }

bool AvEncoder::Open(AVCodecContext* context, AVDictionary** options)
{
    Close();
    if (!context) return false;
    m_packet = av_packet_alloc();
    if (!m_packet || avcodec_open2(context, context->codec, options) < 0) {
        // Only the argument and the new packet need releasing here; m_context is still null from
        // the Close above, so IsOpen stays false.
        avcodec_free_context(&context);
        av_packet_free(&m_packet);
        return false;
    }
    m_context = context;
    return true;
}

void AvEncoder::Close()
{
    for (AVPacket* p : m_queue) av_packet_free(&p);
    m_queue.clear();
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
    m_ended = false;
}

int32_t AvEncoder::Send(const AVFrame* frame)
{
    if (!m_context) return kCodecFailed;
    // The codec would answer a second end with an error, so it is taken as done here.
    if (!frame && m_ended) return kCodecOk;
    for (;;) {
        const int r = avcodec_send_frame(m_context, frame);
        if (r == 0) break;
        if (r != AVERROR(EAGAIN)) return kCodecFailed;
        // The codec holds packets it wants taken first: keep them in order.
        AVPacket* p = av_packet_alloc();
        if (!p) return kCodecFailed;
        if (avcodec_receive_packet(m_context, p) != 0) {
            av_packet_free(&p);
            return kCodecFailed;
        }
        m_queue.push_back(p);
    }
    if (!frame) m_ended = true;
    return kCodecOk;
}

int32_t AvEncoder::Receive(EncodedPacket& out, int64_t stampShift)
{
    out = EncodedPacket();
    if (!m_context) return kCodecFailed;
    // out.data points into m_packet, so the bytes handed out by the previous call stop being valid
    // here; a caller that needs them longer must copy them first.
    av_packet_unref(m_packet);
    if (!m_queue.empty()) {
        av_packet_move_ref(m_packet, m_queue.front());
        av_packet_free(&m_queue.front());
        m_queue.pop_front();
    } else {
        const int r = avcodec_receive_packet(m_context, m_packet);
        if (r == AVERROR(EAGAIN)) return m_ended ? kEncodeDrained : kCodecNotEnoughData;
        if (r == AVERROR_EOF) return kEncodeDrained;
        if (r < 0) return kCodecFailed;
    }
    out.data = m_packet->data;
    out.size = m_packet->size;
    out.stamp = (m_packet->pts == AV_NOPTS_VALUE ? 0 : m_packet->pts) + stampShift;
    out.duration = int32_t(m_packet->duration);
    out.key = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
    return kCodecOk;
}

}  // namespace velmor
