// CDemuxer: splits a container file into the packets of its streams, with their times
// and key flags, and seeks; the layer the container readers without a parser of their
// own stand on. Only the container formats a caller accepts are opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

inline constexpr int32_t kDemuxAudio = 0;
inline constexpr int32_t kDemuxVideo = 1;
inline constexpr int32_t kDemuxOther = -1;

struct DemuxStream {
    int32_t kind = kDemuxOther;
    std::string codec;  // the decoder's short name, such as "mpeg2video" or "mp2"
    int32_t profile = -1;
    int64_t bitRate = 0;
    double duration = 0.0;  // seconds, 0 when unknown
    // Audio.
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int32_t blockAlign = 0;  // bytes of one coded block, 0 when the container gives none
    // Bits of one coded sample or pixel as the container's header states it; 0 when none.
    int32_t codedBits = 0;
    // Video.
    int32_t width = 0;
    int32_t height = 0;
    double frameRate = 0.0;         // the average rate, else the library's guess; 0 when neither
    double averageFrameRate = 0.0;  // the average rate alone; 0 when the file gives none
    int32_t interlaced = 0;  // 0 progressive or unknown, 2 top field first, 3 bottom field first
    int32_t aspectX = 0;     // picture aspect ratio, 0 when unknown
    int32_t aspectY = 0;
    std::vector<uint8_t> config;  // decoder configuration bytes
    uint32_t codecTag = 0;        // the container's FourCC or format tag, 0 when none
    double timeBase = 0.0;        // seconds of one unit of the stream's time stamps
};

struct DemuxPacket {
    std::vector<uint8_t> data;
    // Seconds from the file's first time stamp: the presentation time, or the decode
    // time when the packet has none; -1 when it has neither.
    double start = -1.0;
    double end = -1.0;
    // The two stamps apart, -1 each when missing: pictures that are reordered take
    // their presentation time from the decoder, not from the decode time.
    double presentTime = -1.0;
    double decodeTime = -1.0;
    bool key = false;
    // Samples the decoder drops at the start and end of this packet (an encoder's delay
    // and padding), as the container states them; empty when none.
    std::vector<uint8_t> skipSamples;
};

class CDemuxer {
public:
    CDemuxer();
    ~CDemuxer();
    CDemuxer(const CDemuxer&) = delete;
    CDemuxer& operator=(const CDemuxer&) = delete;

    // Opens the file when its content is one of the accepted formats (the demultiplexer's
    // short names); any other content is refused after the format probe alone.
    bool Open(const std::string& utf8Path, const std::vector<std::string>& accepted);
    // Opens any content except the refused formats (short names).
    bool OpenAnyBut(const std::string& utf8Path, const std::vector<std::string>& refused);
    // The same over bytes held by the caller, which must outlive the demuxer.
    bool OpenBuffer(const uint8_t* bytes, size_t size, const std::vector<std::string>& accepted);
    void Close();

    // The format's short name; empty before a successful open.
    const std::string& GetFormat() const { return m_format; }
    const std::vector<DemuxStream>& GetStreams() const { return m_streams; }
    // A text of the file's metadata by the demultiplexer's key, case ignored; empty
    // when missing.
    std::string GetTag(const char* key) const;
    // The library's description of a stream, for a decoder of the codec layer; null
    // outside the streams.
    const void* GetParameters(int32_t index) const;
    // Packets of the other streams are dropped from now on.
    void SelectStream(int32_t index);
    // The next packet of the stream (of a key frame only, when asked): 1, 0 at the end,
    // -1 on an error.
    int ReadPacket(int32_t index, bool keyOnly, DemuxPacket& packet);
    // Moves to the last key frame at or before the time, or the first after it when none.
    bool SeekTo(double seconds);
    // The same by time stamps alone, also at the start (for containers that cannot seek
    // by bytes).
    bool SeekToTime(double seconds);

private:
    bool Finish(const std::vector<std::string>& names, bool refuse = false);
    bool OpenPath(const std::string& utf8Path, const std::vector<std::string>& names, bool refuse);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_format;
    std::vector<DemuxStream> m_streams;
};

}  // namespace velmor
