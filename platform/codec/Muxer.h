// CMuxer: writes a container file (AVI, ASF) from packets of its streams through the
// caller's own output: raw BGR24 video, 16-bit PCM, or the packets of the codec layer's
// encoders with their configuration. Metadata keys are written under the exact names
// given, in the order given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmor {

class AudioEncoder;
class VideoEncoder;

// Where the multiplexer's bytes go. Called on the thread that writes packets.
class MuxOutput {
public:
    // False when the bytes could not all be written.
    virtual bool Write(const uint8_t* data, int32_t size) = 0;
    // Moves to an absolute position; false when it cannot.
    virtual bool SeekTo(int64_t position) = 0;

protected:
    ~MuxOutput() = default;
};

class CMuxer {
public:
    CMuxer();
    ~CMuxer();
    CMuxer(const CMuxer&) = delete;
    CMuxer& operator=(const CMuxer&) = delete;

    // A container by the library's short name ("avi", "asf") over the output, which must
    // outlive the muxer. False for an unknown name.
    bool Open(const char* format, MuxOutput& output);
    // Leaves out the library's own name and version, so the caller's texts stand.
    void SetBitExact(bool bitExact);
    // Packets of the streams are put in time order across streams before they are
    // written (containers whose readers expect it); else written as they arrive.
    void SetInterleaved(bool interleaved) { m_interleaved = interleaved; }
    // Before WriteHeader. A later value of the same key replaces the earlier; empty
    // values are kept.
    void SetTag(const std::string& key, const std::string& utf8Value);

    // Streams, before WriteHeader; each answers its index, -1 when refused.
    // Rows top first, 3 bytes a pixel; packets are timed in frames.
    int32_t AddRawVideo(int32_t width, int32_t height, double frameRate);
    // Interleaved little-endian 16-bit samples; packets are timed in samples.
    int32_t AddPcm16(int32_t channels, int32_t sampleRate);
    // The stream of an open encoder; audio packets are timed in samples at its rate,
    // video packets in frames at the rate given.
    int32_t AddAudio(const AudioEncoder& encoder);
    int32_t AddVideo(const VideoEncoder& encoder, double frameRate);

    bool WriteHeader();
    // One packet (as it arrives unless interleaved). stamp and duration are in the stream's
    // units; stamps must increase within a stream.
    bool WritePacket(int32_t stream, const uint8_t* data, int32_t size, int64_t stamp, int64_t duration, bool key);
    // Completes the file (indexes, sizes); false when a write failed.
    bool WriteTrailer();
    // Releases everything; the output is no longer used.
    void Close();

    bool IsOpen() const;
    bool HeaderWritten() const { return m_headerWritten; }
    // Bytes given to the output so far.
    int64_t GetBytesWritten() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_headerWritten = false;
    bool m_trailerWritten = false;
    bool m_interleaved = false;
};

}  // namespace velmor
