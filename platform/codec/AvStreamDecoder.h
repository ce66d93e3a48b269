// CAvStreamDecoder: decodes one demultiplexed stream with the codec library: audio as
// interleaved 16-bit stereo at 44100 Hz, video as B, G, R pixels at a chosen size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmor {

class CDemuxer;
struct DemuxPacket;

class CAvStreamDecoder {
public:
    CAvStreamDecoder();
    ~CAvStreamDecoder();
    CAvStreamDecoder(const CAvStreamDecoder&) = delete;
    CAvStreamDecoder& operator=(const CAvStreamDecoder&) = delete;

    // A decoder for the demuxer's stream; false when the codec has none.
    bool Open(const CDemuxer& demux, int32_t stream);
    // Forgets what the decoder holds (after a seek).
    void Flush();
    // One packet in; null marks the end of the stream. False when the decoder refuses it.
    bool Send(const DemuxPacket* packet);
    // 1 with the next decoded audio in 16-bit stereo 44100 Hz frames (start in seconds,
    // -1 when unknown), 0 when the decoder needs a packet, -1 at the end.
    int ReceiveAudio(std::vector<int16_t>& pcm, double& start);
    // The same for a picture written as B, G, R rows of width × height with the pitch.
    int ReceiveVideo(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, double& start);

private:
    int Receive(double& start);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace velmor
