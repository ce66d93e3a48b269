// CAviMux: the AVI multiplexer of the AVI writer's graph ("Avi MUX"). Every connection
// to an input pin adds a stream (and a new free input pin); while the graph runs each
// sample is written as it arrives, through the container layer, into the file writer
// connected to its output. Files past 1 GB take the OpenDML form.
#pragma once

#include <mutex>
#include <vector>

#include "media/MediaPin.h"
#include "foundation/MediaGraph.h"
#include "platform/codec/Muxer.h"

namespace velmor {

class CMediaPropertyBag;

class CAviMux : public CGraphFilter {
public:
    CAviMux();
    ~CAviMux() override;

    // Input pins in the order of their connection, then the output pin.
    CGraphPin* GetPin(int32_t index) override;

    // The RIFF INFO texts: properties named "INFO/" and a four-letter chunk code.
    // Properties of other names are not for this filter. True.
    bool LoadProperties(const CMediaPropertyBag& bag);

    // Graph start: opens the container over the downstream writer with a stream per
    // connected input and writes the header; false when any of that fails.
    bool Start();
    // Graph stop: completes the file (when every stream has not already ended) and
    // releases the container.
    void Stop();
    // Whether a write into the file failed since the last start.
    bool HasFailed();

private:
    class CInputPin;
    class COutputPin;
    friend class CInputPin;

    // A connection was made to the last free input pin.
    void OnInputConnected();
    bool Write(CInputPin& pin, const MediaSample& sample);
    void EndOfStream(CInputPin& pin);

    std::mutex m_lock;  // the pins, the container and every write
    std::vector<CInputPin*> m_inputs;
    COutputPin* m_output = nullptr;
    std::vector<std::pair<std::string, std::string>> m_info;
    CMuxer m_muxer;
    bool m_running = false;
    bool m_failed = false;
    int32_t m_streams = 0;
    int32_t m_ended = 0;
};

}  // namespace velmor
