// CMediaReader: the one door to a media file. It picks the container reader, opens one
// stream and hands out audio as 16-bit stereo 44100 Hz blocks trimmed to the tags'
// lead-in and length, and video frames at a requested size and pixel format.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "media/VideoFormat.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

class CAudioBuffer;
class CMediaSource;
class CResampleStage;
class CVideoBuffer;

// Replaces the slot's source by a reader of the file-type code's class; returns whether
// it opened the file. A code without a reader leaves the slot empty and returns 0; a
// reader that failed stays in the slot.
int CreateMediaSource(const CStr& path, std::unique_ptr<CMediaSource>& slot, int32_t fileType);
// The file-type code that the first 20 bytes suggest; 0 when the file cannot be read,
// is shorter than 20 bytes or is not recognised.
int32_t SniffMediaType(const CStr& path);
// The same test on bytes already read; at most the first 20 are looked at.
int32_t SniffMediaTypeBytes(const uint8_t* bytes, size_t size);

class CMediaReader {
public:
    CMediaReader(const CStr& path, bool& ok);
    // A reader over a source the caller opened already.
    CMediaReader(std::unique_ptr<CMediaSource> source, bool& ok);
    ~CMediaReader();
    CMediaReader(const CMediaReader&) = delete;
    CMediaReader& operator=(const CMediaReader&) = delete;

    int Open(const CStr& path);
    // Whether the source can deliver the stream kind (kStreamAudio, kStreamVideo).
    int SelectStream(int32_t kind);
    int OpenAudio();
    // A width of -1 asks for the display size; threaded lets the decoder use threads.
    int OpenVideo(const CPointV& size, int32_t threaded, int32_t pixelFormat);
    // New references, or null at the end.
    CAudioBuffer* ReadAudio();
    CVideoBuffer* ReadVideoFrame(int32_t quality);
    void Seek(double seconds);
    float GetProgress() const;

    int GetAudioFormat(CAudioFormat& format) const;
    int GetVideoFormat(CVideoFormat& format) const;
    int GetTags(CMediaTags& tags) const;
    bool IsAtEnd() const { return m_end != 0; }
    const CAudioFormat& GetOutputFormat() const { return m_outputFormat; }
    bool HasFrameDelay() const;
    void ResetPosition();
    double GetPosition() const { return m_position; }
    CMediaSource* GetSource() const { return m_source.get(); }

private:
    void CopyRecords();
    void CloseStream();
    // The block in the output's channels and 16-bit samples, trimmed and at the output rate.
    // Takes the caller's reference on every way out, a throw included.
    CAudioBuffer* ConvertBlock(CAudioBuffer* block);

    std::unique_ptr<CMediaSource> m_source;
    CAudioFormat m_audioFormat;
    CVideoFormat m_videoFormat;
    CMediaTags m_tags;
    CAudioFormat m_outputFormat;
    CPointV m_targetSize{0, 0};
    int32_t m_targetPixelFormat = 0;
    std::atomic<int32_t> m_end{0};  // written by the reading thread, asked by a player's owner
    double m_position = 0.0;
    std::unique_ptr<CResampleStage> m_resampler;
};

}  // namespace velmor
