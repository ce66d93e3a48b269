/*
 * Describes the pushed audio and video as media types and offers one output pin for each valid
 * format. The types state what the pins deliver, 16-bit PCM and RGB24, rather than the depth of
 * the given formats. Run, Stop and SignalEnd pass on to whichever pins exist.
 */
#include "export/writers/avi/AviSource.h"

#include <cmath>

#include "media/AudioFormat.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"

namespace velmor {

MediaType CAviSource::AudioType(const CAudioFormat& audio)
{
    MediaType t;
    t.majorType = kMajorTypeAudio;
    t.subtype = kSubtypePcm;
    t.sampleSize = 4;
    // Blocks reach the pin as interleaved 16-bit PCM whatever width the format states.
    t.formatTag = 1;
    t.channels = audio.GetChannels();
    t.sampleRate = audio.GetSampleRate();
    t.bitsPerSample = 16;
    // Bytes per sample frame: stereo gives 2 * 16 / 8 = 4.
    t.blockAlign = t.channels * t.bitsPerSample / 8;
    return t;
}

MediaType CAviSource::VideoType(const CVideoFormat& video)
{
    MediaType t;
    t.majorType = kMajorTypeVideo;
    // Frames reach the writer as RGB24 whatever the format's depth says.
    t.subtype = kSubtypeRgb24;
    const CPointV size(video.GetWidth(), video.GetHeight());
    t.sampleSize = size.y * CVideoBuffer::GetPitchFor(size, kPixelRgb24);
    t.width = size.x;
    // A negative height marks rows stored top-down, by the Windows bitmap convention.
    t.height = -size.y;
    t.bitCount = 24;
    const double rate = video.GetFrameRate();
    // In 100 ns units: 25 frames a second give 400000, and 30 give 333333, which the multiplexer
    // rounds back to 30. Without a rate it is 0.
    t.timePerFrame = rate > 0.0 ? int64_t(std::llround(10000000.0 / rate)) : 0;
    return t;
}

CAviSource::CAviSource(const CAudioFormat& audio, const CVideoFormat& video)
{
    if (audio.IsValid()) m_audio = new CAviSourcePin(*this, AudioType(audio), false);
    if (video.IsValid()) m_video = new CAviSourcePin(*this, VideoType(video), true);
}

CAviSource::~CAviSource()
{
    Stop();
    RefPtr_Release(m_audio);
    RefPtr_Release(m_video);
}

CGraphPin* CAviSource::GetPin(int32_t index)
{
    CAviSourcePin* pins[2] = {m_audio, m_video};
    int32_t n = 0;
    for (CAviSourcePin* pin : pins) {
        if (!pin) continue;
        // Only existing pins are counted, so with video alone index 0 is the video pin and index 1
        // gives null.
        if (n++ == index) {
            pin->AddRef();
            return pin;
        }
    }
    return nullptr;
}

void CAviSource::SignalEnd()
{
    if (m_audio) m_audio->SignalEnd();
    if (m_video) m_video->SignalEnd();
}

bool CAviSource::Run()
{
    for (CAviSourcePin* pin : {m_audio, m_video}) {
        if (pin && !pin->Activate()) {
            // If the video pin fails after the audio pin has started, this deactivates the audio
            // pin too, so no stream is left running.
            Stop();
            return false;
        }
    }
    return true;
}

void CAviSource::Stop()
{
    if (m_audio) m_audio->Deactivate();
    if (m_video) m_video->Deactivate();
}

}  // namespace velmor
