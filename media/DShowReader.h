// CDShowReader: the media source of last resort, for files no reader of the program's own
// takes: the first audio and video streams of whatever container the demultiplexing layer
// recognises, audio as 16-bit stereo 44100 Hz and video as RGB24 frames of the file's size,
// or, for the codings the program decodes itself, the packets through its own adapters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/WaveFormat.h"
#include "media/MediaSource.h"
#include "platform/codec/AvStreamDecoder.h"
#include "platform/codec/Demuxer.h"

namespace velmor {

class CAudioSampleClock;
class CDecoderAdapter;
class CXBuffer;

// A video form offered to the reader: the bitmap header's compression code (four
// characters in file order; 0 uncompressed RGB), bits per pixel and size, the height
// negative for rows stored top-down.
struct DShowVideoType {
    uint32_t compression = 0;
    int32_t bitCount = 0;
    int32_t width = 0;
    int32_t height = 0;
};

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
    bool HasFrameDelay() const override;

    // Describes the streams and reads the tags; false when the file holds no audio or
    // video this reader can give.
    bool ProbeFile();
    // The display name of a video compression code: the bitmap codes by name, any other
    // as its four characters.
    static CStr VideoCodecName(uint32_t compression);
    // The codec ids of the program's decoders for a compression FourCC (all upper or all
    // lower case) and for a WAVE format tag; 0 for codings left to the general decoder.
    static int32_t VideoCodecIdOf(uint32_t fourcc);
    static int32_t AudioCodecIdOf(uint16_t formatTag);

    // Whether the reader takes the form: plain RGB24 of the file's width, or a coding of
    // the program's own decoders (made and started with create). Plain RGB24 sets the
    // row stride and the row order (positive heights are stored bottom-up).
    int CheckVideoType(const DShowVideoType& type, bool create);
    // Plain 16-bit stereo 44100 Hz PCM, or a format tag of the program's own decoders.
    int CheckAudioType(const WaveFormat& format, bool create);
    // Drop the decoder held; 1 when the code has a decoder of the program's own. With
    // create that decoder is made and the answer is whether it starts on the stream.
    int SelectVideoDecoder(uint32_t fourcc, bool create);
    int SelectAudioDecoder(uint16_t formatTag, bool create);

    // The program's own decoder of the open stream; null while the general one decodes.
    const CDecoderAdapter* GetDecoder() const { return m_adapter.get(); }
    // 1 when delivered frames hold their rows top-down.
    int32_t GetRowOrder() const { return m_rowOrder; }
    int32_t GetRowStride() const { return m_rowStride; }

private:
    bool FeedNext();
    int32_t OpenStreamIndex() const;
    // The next packet of the open stream, starting with the one a seek found.
    bool NextPacket(DemuxPacket& packet);
    // One packet into the adapter; false at the end of the stream, after the adapter
    // was told it ended.
    bool FeedAdapter();
    CAudioBuffer* ReadAdapterAudio();
    bool ReadAdapterVideo(CSampleRequest& request);

    std::unique_ptr<CDecoderAdapter> m_adapter;
    // Extra bytes of the audio stream's format (1 to 2000), for the program's decoders.
    std::vector<uint8_t> m_codecData;
    int32_t m_rowOrder = 1;
    int32_t m_rowStride = 0;
    // Packets FeedAdapter may still put; -1 for no limit.
    int32_t m_feedBudget = -1;

    CDemuxer m_demux;
    CAvStreamDecoder m_decoder;
    int32_t m_audioStream = -1;
    int32_t m_videoStream = -1;
    bool m_opened = false;
    bool m_inputEnded = false;
    std::vector<int16_t> m_pcm;
    // Where the general decoder's audio time stamps are coarser than a sample.
    std::unique_ptr<CAudioSampleClock> m_clock;
    DemuxPacket m_seekPacket;
    bool m_hasSeekPacket = false;
    // The time a seek asked for until the first sample at it is read; -1 when none.
    double m_seekTarget = -1.0;
};

}  // namespace velmor
