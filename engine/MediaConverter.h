// CMediaConverter: feeds one media file, decoded by the media readers, into a conversion
// job's encoder manager at the job's frame size and frame rate. No thread of its own: the
// job calls the audio step and the video step in turn on the render job chain, and the
// encoder manager's pacing keeps the two streams together.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/CritSection.h"
#include "foundation/Str.h"

namespace velmor {

class CAudioBuffer;
class CEncoderMgr;
class CMediaReader;
class CVideoBuffer;

class CMediaConverter {
public:
    explicit CMediaConverter(CEncoderMgr* encoder);
    // Ends both streams at the encoder manager.
    ~CMediaConverter();
    CMediaConverter(const CMediaConverter&) = delete;
    CMediaConverter& operator=(const CMediaConverter&) = delete;

    // Opens the readers of the streams the job writes; false when none is left.
    bool Open(const CStr& sourcePath);
    void AudioThreadProc();
    void VideoThreadProc();
    bool IsDone();
    bool IsAudioEnded();
    bool IsVideoEnded();
    // Seconds written: the further of the two sides.
    double GetPosition();
    double GetDuration() const { return m_duration; }
    bool HasAudioReader() const { return m_audioReader != nullptr; }
    bool HasVideoReader() const { return m_videoReader != nullptr; }
    void Reset();
    void ResetAudio();
    void ResetVideo();

    // The frame at the frame size: the same frame when it fits, else a new frame with
    // the picture centred on opaque black. The given frame is never changed: readers
    // may keep it.
    static CVideoBuffer* FitFrame(CVideoBuffer* frame, int32_t width, int32_t height);

private:
    CAudioBuffer* ReadAudioChunk();
    void ReleaseHeld();

    CCritSection m_lock;
    CEncoderMgr* m_encoder;
    std::unique_ptr<CMediaReader> m_audioReader;
    std::unique_ptr<CMediaReader> m_videoReader;
    int32_t m_width = 0;
    int32_t m_height = 0;
    CStr m_sourceName;
    double m_duration = 0.0;
    double m_audioPosition = 0.0;
    double m_videoPosition = 0.0;
    int32_t m_audioEnded = 1;
    int32_t m_videoEnded = 1;
    int32_t m_frameCount = 0;
    CVideoBuffer* m_held = nullptr;
    double m_heldEnd = 0.0;  // output time at which the held frame gives way
    double m_nextFrameTime = 0.0;
    double m_timeOffset = 0.0;
};

// Whether the browser may offer conversion: the file is media with sound or moving
// pictures.
bool Convert_CanConvert(const CStr& path);

}  // namespace velmor
