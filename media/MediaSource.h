// CMediaSource: the abstract reader of one media file. It holds what every container
// reader describes the same way (path, stream descriptions, tags, the open stream and
// the read position); each container's subclass does the reading.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "media/VideoFormat.h"

namespace velmor {

class CAudioBuffer;
struct CSampleRequest;

// Stream kinds of OpenStream and CanOpenStream.
inline constexpr int32_t kStreamNone = -1;
inline constexpr int32_t kStreamAudio = 0;
inline constexpr int32_t kStreamVideo = 1;

struct StreamRequest {
    int32_t kind = kStreamNone;
    // Video: whether the decoder may use several threads (passed on to the decoder
    // adapter); 0 for audio.
    int32_t value = 0;
};

class CMediaSource {
public:
    // fallback is 1 only for the reader of last resort, 0 for every container reader.
    CMediaSource(const CStr& path, int32_t fallback);
    CMediaSource(const CMediaSource&) = delete;
    CMediaSource& operator=(const CMediaSource&) = delete;
    // The subclass closes its file first; the records go afterwards.
    virtual ~CMediaSource();

    // Reading. One thread at a time: the media reader that owns the source serialises
    // every call. Failures are 0 or null results, never exceptions of their own.
    //
    // Whether the file holds a stream of that kind this source can decode.
    virtual bool CanOpenStream(int32_t kind) const = 0;
    // Moves the next read to the time; a source may act on it only at the next read.
    virtual bool Seek(double seconds) = 0;
    // The read position as a percentage of the duration; 0 while either is 0.
    virtual double GetProgress() const;
    // Records the request as the open stream and prepares its decoding.
    virtual bool OpenStream(const StreamRequest& request) = 0;
    // Ends decoding of the open stream; true when nothing was open.
    virtual bool CloseStream() = 0;
    // The next decoded block from the memory manager with one reference for the caller,
    // its times set and the position at its start; null at the end or on an error.
    virtual CAudioBuffer* ReadAudio() = 0;
    // The next decoded frame, delivered into the request.
    virtual bool ReadVideo(CSampleRequest& request) = 0;
    // Whether the stream's decoder delivers frames later than it takes their input.
    virtual bool HasFrameDelay() const = 0;

    // The larger of the audio and video durations, seconds.
    double GetDuration() const;
    bool HasAudio() const { return m_audioFormat.IsValid(); }
    // A valid video stream that is not a still picture.
    bool HasMovingVideo() const { return m_videoFormat.IsValid() && !m_videoFormat.IsStill(); }

    const CAudioFormat& GetAudioFormat() const { return m_audioFormat; }
    const CVideoFormat& GetVideoFormat() const { return m_videoFormat; }
    const CMediaTags& GetTags() const { return m_tags; }
    // The media reader may replace the records after opening.
    void SetAudioFormat(const CAudioFormat& format) { m_audioFormat.Copy(format); }
    void SetVideoFormat(const CVideoFormat& format) { m_videoFormat.Copy(format); }
    void SetTags(const CMediaTags& tags) { m_tags.Assign(tags); }

    const CStr& GetPath() const { return m_path; }
    int32_t IsFallback() const { return m_fallback; }
    int32_t GetOpenStreamKind() const { return m_openKind; }
    int32_t GetOpenStreamValue() const { return m_openValue; }
    double GetPosition() const { return m_position; }

protected:
    int32_t m_fallback;
    int32_t m_openKind = kStreamNone;
    int32_t m_openValue = 0;
    // Start time of the last block or frame read, seconds.
    double m_position = 0.0;
    CStr m_path;
    CAudioFormat m_audioFormat;
    CVideoFormat m_videoFormat;
    CMediaTags m_tags;
};

}  // namespace velmor
