// CWmReader: the media source of Windows Media (wma, wmv, asf) and MP3 files: streams,
// duration and tags of the file, audio decoded to 16-bit stereo 44100 Hz and video to
// RGB24 frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaSource.h"
#include "platform/codec/AvStreamDecoder.h"
#include "platform/codec/Demuxer.h"

namespace velmor {

class CWmReader : public CMediaSource {
public:
    CWmReader(const CStr& path, bool& ok);
    // A file held in the caller's bytes, which must outlive the reader.
    CWmReader(const uint8_t* bytes, size_t size, bool& ok);
    ~CWmReader() override;

    bool CanOpenStream(int32_t kind) const override;
    bool Seek(double seconds) override;
    bool OpenStream(const StreamRequest& request) override;
    bool CloseStream() override { return true; }
    CAudioBuffer* ReadAudio() override;
    bool ReadVideo(CSampleRequest& request) override;
    bool HasFrameDelay() const override { return false; }

    // A tempo text as the tags keep it: outside 30 to 300 beats per minute, -1.
    static float ParseTempo(const std::string& text);
    // The frame rate of a time per frame in 100-ns units: 0 when the file gives none.
    static float FrameRateOf(int64_t timePerFrame);

private:
    bool Parse();
    // The next packet of the open stream into the decoder; the end is put once.
    bool FeedNext();

    CDemuxer m_demux;
    CAvStreamDecoder m_decoder;
    int32_t m_audioStream = -1;
    int32_t m_videoStream = -1;
    bool m_inputEnded = false;
    std::vector<int16_t> m_pcm;  // decoded audio, kept for its storage
    // The packet a seek read to find where it landed, fed before the next one.
    DemuxPacket m_seekPacket;
    bool m_hasSeekPacket = false;
    // The time a seek asked for, until the first sample at it is read; -1 when none.
    // Decoding starts at the key frame before it, so what comes first is passed over.
    double m_seekTarget = -1.0;
};

}  // namespace velmor
