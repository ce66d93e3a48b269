// CDShowReader: the media source of last resort, for files no reader of the program's own
// takes: the first audio and video streams of whatever container the demultiplexing layer
// recognises, audio as 16-bit stereo 44100 Hz and video as RGB24 frames of the file's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/MediaSource.h"
#include "platform/codec/AvStreamDecoder.h"
#include "platform/codec/Demuxer.h"

namespace velmor {

class CDShowReader : public CMediaSource {
public:
    CDShowReader(const CStr& path, bool& ok);
    ~CDShowReader() override;

    bool CanOpenStream(int32_t kind) const override;
    bool Seek(double seconds) override;
    bool OpenStream(const StreamRequest& request) override;
    bool CloseStream() override;
    CAudioBuffer* ReadAudio() override;
    bool ReadVideo(CSampleRequest& request) override;
    bool HasFrameDelay() const override { return false; }

    // Describes the streams and reads the tags; false when the file holds no audio or
    // video this reader can give.
    bool ProbeFile();
    // The display name of a video compression code: the bitmap codes by name, any other
    // as its four characters.
    static CStr VideoCodecName(uint32_t compression);

private:
    bool FeedNext();
    int32_t OpenStreamIndex() const;

    CDemuxer m_demux;
    CAvStreamDecoder m_decoder;
    int32_t m_audioStream = -1;
    int32_t m_videoStream = -1;
    bool m_opened = false;
    bool m_inputEnded = false;
    std::vector<int16_t> m_pcm;
    DemuxPacket m_seekPacket;
    bool m_hasSeekPacket = false;
    // The time a seek asked for until the first sample at it is read; -1 when none.
    double m_seekTarget = -1.0;
};

}  // namespace velmor
