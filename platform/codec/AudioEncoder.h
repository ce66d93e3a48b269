// AudioEncoder: the codec layer's AAC (raw frames, with the AudioSpecificConfig), MPEG-1
// Layer III and Windows Media Audio 2 encoder (libavcodec's "aac", "libmp3lame", "wmav2"). It lends the caller
// the planes of one codec frame, encodes them under a stamp and hands out packets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/codec/CodecData.h"
#include "platform/codec/EncodeData.h"

struct AVFrame;

namespace velmor {

class AvEncoder;

class AudioEncoder {
public:
    AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;
    ~AudioEncoder();

    // kCodecOk when the codec accepted the parameters; closes what was open first.
    int32_t Open(const AudioEncodeParams& params);
    void Close();
    bool IsOpen() const;

    // Samples a channel in one codec frame; 0 when not open.
    int32_t GetFrameSize() const { return m_frameSize; }
    // kEncodePlanarFloat or kEncodePlanar16.
    int32_t GetSampleLayout() const { return m_layout; }
    // The samples of start-up delay the codec puts before the input.
    int32_t GetInitialPadding() const { return m_padding; }
    // AAC: the AudioSpecificConfig; empty otherwise.
    const std::vector<uint8_t>& GetConfig() const { return m_config; }

    // One plane per channel for the next frame's samples (GetFrameSize of them); null
    // when not open or out of memory. Valid until SendPlanes.
    uint8_t* const* LendPlanes();
    // Encodes the first samples of the lent planes under the stamp; fewer than a frame
    // only as the last before SendEnd. kCodecOk or kCodecFailed.
    int32_t SendPlanes(int32_t samples, int64_t stamp);
    int32_t SendEnd();
    // See AvEncoder::Receive.
    int32_t ReceivePacket(EncodedPacket& out);

    // The codec itself, for the codec layer's multiplexer.
    const AvEncoder* GetCodec() const { return m_impl.get(); }

private:
    std::unique_ptr<AvEncoder> m_impl;
    AVFrame* m_frame = nullptr;
    int32_t m_frameSize = 0;
    int32_t m_layout = 0;
    int32_t m_padding = 0;
    std::vector<uint8_t> m_config;
};

}  // namespace velmor
