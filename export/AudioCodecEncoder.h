// CAudioCodecEncoder: what the AAC and MP3 wrappers share: blocks cut into codec frames
// (a block's tail kept as the start of the next frame), the flush with its silence
// limit, and the frame times looked up again when a frame's packet comes out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "export/Encoder.h"
#include "platform/codec/EncodeData.h"

namespace velmor {

class AudioEncoder;

class CAudioCodecEncoder : public CEncoder {
public:
    ~CAudioCodecEncoder() override;

    // Closes, then opens the codec with the format's channels and rate at the selected
    // bit rate; 0 for an invalid description or parameters the codec refuses.
    int InitAudio(const CAudioFormat& format) override;
    int Close() override;
    // One packet per call: a packet the codec already holds, else codec frames from the
    // block's front until one comes out (1); 0 once the block is used up, its tail of
    // less than a frame kept for the next block. Null: the partial frame is completed
    // with silence (at most the flush limit) and the input ended; each call then hands
    // out one held packet until none is left (0).
    int EncodeAudio(CAudioBuffer* block, EncodedSample& out) override;
    // The codec's start-up delay; 0 before the first open.
    double GetLeadIn() const override { return m_leadIn; }

    // Samples a channel in one codec frame; 0 when closed.
    int32_t GetFrameSize() const { return m_frameSize; }
    // Samples held for the next frame, and the silence the flush added.
    int32_t GetHeldSamples() const;
    int32_t GetFlushedSilence() const { return m_flushed; }

protected:
    explicit CAudioCodecEncoder(int32_t codec);
    // The most silence a flush may add at a bit rate.
    virtual int32_t GetFlushLimit(int32_t bitRate) const = 0;
    // Called after the codec opened; false refuses the stream.
    virtual bool Opened(const AudioEncoder& /*codec*/) { return true; }
    // Writes one packet into out (size set); false when it does not fit.
    virtual bool WritePacket(const EncodedPacket& packet, EncodedSample& out);

private:
    struct FrameTimes {
        int64_t stamp;
        double start;
    };

    // Sends count samples from the planes of a block in the codec's layout, from frame.
    bool SendFrom(const CAudioBuffer& source, int32_t frame, int32_t count, double start);
    // 1 when a packet was handed out, 0 when none is ready or it does not fit (kept), -1
    // when the codec failed.
    int Deliver(EncodedSample& out);
    int Flush(EncodedSample& out);

    int32_t m_codecId;
    std::unique_ptr<AudioEncoder> m_codec;
    CAudioBuffer* m_held = nullptr;  // the partial frame, in the codec's layout
    double m_heldStart = 0.0;
    int32_t m_layout = 0;
    int32_t m_sampleBytes = 0;
    int32_t m_frameSize = 0;
    int32_t m_channels = 0;
    int32_t m_rate = 0;
    int32_t m_flushLimit = 0;
    int32_t m_flushed = 0;
    int64_t m_nextStamp = 0;
    bool m_ended = false;
    double m_leadIn = 0.0;
    std::deque<FrameTimes> m_times;
    bool m_havePacket = false;
    EncodedPacket m_packet;
};

}  // namespace velmor
