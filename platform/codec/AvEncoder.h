// AvEncoder: the libavcodec side shared by the codec layer's video and audio encoders:
// opening a context, sending frames (never refused for want of room: packets ready
// first are queued) and handing out packets one at a time. Private to the codec layer.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/codec/EncodeData.h"

struct AVCodecContext;
struct AVDictionary;
struct AVFrame;
struct AVPacket;

namespace velmor {

class AvEncoder {
public:
    AvEncoder() = default;
    AvEncoder(const AvEncoder&) = delete;
    AvEncoder& operator=(const AvEncoder&) = delete;
    ~AvEncoder();

    // Takes the context (freed on failure) and opens it with the options; false when the
    // library refuses them.
    bool Open(AVCodecContext* context, AVDictionary** options);
    void Close();
    bool IsOpen() const { return m_context != nullptr; }
    AVCodecContext* Context() const { return m_context; }

    // A frame, or null for the end of input (once; later ends are ignored). kCodecOk or
    // kCodecFailed.
    int32_t Send(const AVFrame* frame);
    // The next packet: kCodecOk, kCodecNotEnoughData when the codec needs more input,
    // kEncodeDrained after the end, kCodecFailed. Stamps are the packet's pts plus
    // stampShift.
    int32_t Receive(EncodedPacket& out, int64_t stampShift);
    bool HasEnded() const { return m_ended; }

private:
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;  // the one handed out
    std::deque<AVPacket*> m_queue;  // taken from the codec to make room for a frame
    bool m_ended = false;
};

// Silences the library's log once for the process.
void AvEncoder_QuietLog();

}  // namespace velmor
