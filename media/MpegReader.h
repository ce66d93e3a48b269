// CMpegReader: the media source of MPEG program and transport streams, DVD video objects
// and MPEG elementary video and audio files: the first audio and the first video track,
// decoded packet by packet through the decoder adapters, with lazy seeking that decodes
// forward from the key frame before the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/MediaSource.h"
#include "platform/codec/Demuxer.h"

namespace velmor {

class CDecoderAdapter;

// System-stream kinds of the files this reader accepts.
inline constexpr int32_t kMpegSystemAudio = 0x1020;
inline constexpr int32_t kMpegSystemVideo1 = 0x1110;
inline constexpr int32_t kMpegSystemProgram1 = 0x1180;
inline constexpr int32_t kMpegSystemVideo2 = 0x1210;
inline constexpr int32_t kMpegSystemProgram2 = 0x1280;
inline constexpr int32_t kMpegSystemTransport = 0x12C0;
inline constexpr int32_t kMpegSystemTransport192 = 0x12C1;

class CMpegReader : public CMediaSource {
public:
    CMpegReader(const CStr& path, bool& ok);
    // An MPEG stream held in the caller's bytes, which must outlive the reader.
    CMpegReader(const uint8_t* bytes, size_t size, bool& ok);
    ~CMpegReader() override;

    bool CanOpenStream(int32_t kind) const override;
    // Recorded only; applied at the next read.
    bool Seek(double seconds) override;
    bool OpenStream(const StreamRequest& request) override;
    bool CloseStream() override;
    CAudioBuffer* ReadAudio() override;
    bool ReadVideo(CSampleRequest& request) override;
    bool HasFrameDelay() const override;

    int32_t GetSystemStream() const { return m_system; }
    // Stream-type codes of the tracks taken; 0 without the track.
    int32_t GetAudioStreamType() const { return m_audioType; }
    int32_t GetVideoStreamType() const { return m_videoType; }

private:
    bool Parse(const uint8_t* head, size_t headSize);
    int32_t CodecIdOf(int32_t kind) const;
    // Hands one packet to the decoder; false for a packet without data.
    bool Feed(const DemuxPacket& packet);
    // The next packet of the open track into the decoder; at the end of the file the
    // decoder is told once, so it gives up the frames it still holds. False after that.
    bool FeedNext();
    // Places the demultiplexer and decoder for the pending audio seek.
    void SeekAudio();
    // Applies a pending video seek; true when it left a frame in the request.
    bool SeekVideo(CSampleRequest& request);
    bool Pending() const;

    CDemuxer m_demux;
    int32_t m_system = 0;
    int32_t m_audioTrack = -1;
    int32_t m_videoTrack = -1;
    int32_t m_audioType = 0;
    int32_t m_videoType = 0;
    std::unique_ptr<CDecoderAdapter> m_decoder;
    double m_pendingSeek = -1.0;
    // An audio seek's target: the samples decoded before it are dropped.
    double m_outputFrom = 0.0;
    bool m_inputEnded = false;
};

}  // namespace velmor
