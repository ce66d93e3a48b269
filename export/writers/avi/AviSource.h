// CAviSource: the push source of the AVI writer's graph ("Source Filter"): an audio pin
// when the render has audio and a video pin when it has video.
#pragma once

#include "export/writers/avi/AviSourcePin.h"
#include "foundation/MediaGraph.h"

namespace velmor {

class CAudioFormat;
class CVideoFormat;

class CAviSource : public CGraphFilter {
public:
    // Pins for the valid formats, audio first.
    CAviSource(const CAudioFormat& audio, const CVideoFormat& video);
    ~CAviSource() override;

    CGraphPin* GetPin(int32_t index) override;
    // Null when the render has no such stream.
    CAviSourcePin* GetAudioPin() const { return m_audio; }
    CAviSourcePin* GetVideoPin() const { return m_video; }

    // Ends the streams: every waiting hand-over returns.
    void SignalEnd();
    // Starts the streaming threads of the connected pins; false, with none left running,
    // when one cannot start.
    bool Run();
    // Ends the streams and joins the streaming threads.
    void Stop();

    static MediaType AudioType(const CAudioFormat& audio);
    // Rows from the top, 24 bits a pixel, of the format's size.
    static MediaType VideoType(const CVideoFormat& video);

private:
    CAviSourcePin* m_audio = nullptr;
    CAviSourcePin* m_video = nullptr;
};

}  // namespace velmor
