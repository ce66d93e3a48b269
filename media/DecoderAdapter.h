// CDecoderAdapter: the stage that turns the compressed packets of one stream into
// decoded audio blocks or video frames, behind one interface for every reader that
// demultiplexes a container itself; StreamInfo, what an adapter is initialised with.
#pragma once

#include <cstdint>

#include "media/AudioFormat.h"
#include "media/VideoFormat.h"
#include "platform/codec/CodecData.h"

namespace velmor {

class CAudioBuffer;
class CXBuffer;
struct CSampleRequest;

// Results of DecodeVideo and DecodeAudio.
inline constexpr int kDecodeError = 0;
inline constexpr int kDecodeNeedInput = 1;
inline constexpr int kDecodeDelivered = 2;

// How far before a seek's target audio decoding starts: the frames an audio decoder
// needs before it gives true samples (overlapped transforms, an MP3 bit reservoir). The
// samples before the target are decoded and dropped.
inline constexpr double kAudioSeekPreroll = 0.25;

// Built by the reader just before Init and dropped after it; adapters copy what they need.
struct StreamInfo {
    CAudioFormat audio;
    CVideoFormat video;
    // Decoder configuration bytes of the stream, not owned; null when none.
    const uint8_t* codecData = nullptr;
    int32_t codecDataSize = 0;
    // Whether the video decoder may use several threads.
    int32_t multiThreaded = 0;
};

// The decode result of a codec layer status: delivered for kCodecOk, more input needed
// for too little data, a lost synchronisation or a warning, else an error.
int CodecStatusToResult(int32_t status);

// Used by one thread at a time, the thread of the reader that owns it.
class CDecoderAdapter {
public:
    CDecoderAdapter(const CDecoderAdapter&) = delete;
    CDecoderAdapter& operator=(const CDecoderAdapter&) = delete;
    virtual ~CDecoderAdapter();

    // Nonzero when the stream can be decoded. Called once, before the first Reset.
    virtual int Init(const StreamInfo& info) = 0;
    // Back to the state after Init (the readers call it on every seek): the held input
    // and the end of input are dropped. Subclasses reset their decoder after this.
    virtual int Reset();

    // Holds the buffer with one more reference; the caller releases its own. Null marks
    // the end of the stream. An adapter that keeps remainders joins the next buffer
    // behind the bytes its decoder left unread, timed so that the joined buffer starts
    // where those bytes were. Returns 1.
    int PutInput(CXBuffer* buffer);

    // kDecodeDelivered with a frame in the request's result or a block in the caller's
    // buffer, kDecodeNeedInput when more input must be put first, kDecodeError.
    virtual int DecodeVideo(CSampleRequest& request);
    virtual int DecodeAudio(CAudioBuffer& buffer);
    // Whether pictures come out one or more packets after the packet that carried them.
    virtual bool HasFrameDelay() const;

    bool IsEndOfInput() const { return m_endOfInput != 0; }
    int32_t GetCodecId() const { return m_codecId; }
    bool KeepsRemainder() const { return m_keepRemainder != 0; }
    // The compressed bytes not decoded yet; null when none are held.
    const CXBuffer* GetHeldInput() const { return m_input; }

protected:
    // codecId only for classes that serve several ids, else 0.
    CDecoderAdapter(int32_t codecId, bool keepRemainder);

    // The held input (there must be one) presented to the codec layer for one decoding
    // call. When it goes, what the decoder used is dropped from the held input, whose
    // start time becomes the time the decoder reports for the rest.
    class CInputPacket {
    public:
        explicit CInputPacket(CDecoderAdapter& adapter);
        CInputPacket(const CInputPacket&) = delete;
        CInputPacket& operator=(const CInputPacket&) = delete;
        ~CInputPacket();
        CodecPacket& Get() { return m_packet; }

    private:
        CDecoderAdapter& m_adapter;
        CodecPacket m_packet;
    };

    // Releases the held input (a decoder that used all of it).
    void DropInput() { HoldInput(nullptr); }

    // One GetFrame call of a codec-layer audio decoder over the held input (there must be
    // one), writing at most capacity bytes (the whole block when negative) into the block.
    template <class Decoder>
    int DecodeCodecFrame(Decoder& decoder, CAudioBuffer& buffer, int32_t capacity = -1)
    {
        return DecodeCodecFrame(buffer, capacity, &decoder, [](void* d, CodecPacket& packet, CodecAudioOutput& output) {
            return static_cast<Decoder*>(d)->GetFrame(packet, output);
        });
    }
    int DecodeCodecFrame(CAudioBuffer& buffer, int32_t capacity, void* decoder,
                         int32_t (*getFrame)(void*, CodecPacket&, CodecAudioOutput&));

    CXBuffer* m_input = nullptr;
    int32_t m_codecId;
    int32_t m_keepRemainder;
    int32_t m_endOfInput = 0;

private:
    void HoldInput(CXBuffer* buffer);
    void JoinInput(const CXBuffer& next);

    // Whether the held input's start time is that of its first unread byte (a decoder
    // reported it) rather than that of its first stored byte.
    bool m_timeAtUnread = false;
};

}  // namespace velmor
