// CMediaPin: a pin of the AVI writer's graph: its direction, its filter, the one media type
// it carries and the pin it is connected to. Input pins take samples and the end of
// their stream from the pin upstream.
#pragma once

#include <mutex>

#include "media/MediaType.h"
#include "foundation/MediaGraph.h"

namespace velmor {

class CMediaPin : public CGraphPin {
public:
    CMediaPin(CGraphFilter& filter, PinDirection direction) : m_filter(filter), m_direction(direction) {}

    PinDirection GetDirection() override { return m_direction; }
    CGraphPin* GetConnectedPin() override;
    CGraphFilter* GetFilter() override;
    bool GetMajorType(int32_t index, Guid& majorType) override;

    // The type the pin offers (output) or the one it was connected with (input).
    MediaType GetMediaType();
    // Whether the pin takes a connection of this type.
    virtual bool CheckMediaType(const MediaType& type) = 0;
    // Connection, done by the graph: an output pin offers its type to the input.
    bool ConnectTo(CMediaPin& input);
    void Disconnect();
    CMediaPin* GetPeer();

    // Input pins: one sample, written before the call returns; false on a failure.
    virtual bool Receive(const MediaSample&) { return false; }
    // Input pins: no more samples come.
    virtual void EndOfStream() {}

protected:
    void SetMediaType(const MediaType& type);
    // Called on an input pin when a connection is made or broken.
    virtual void OnConnected() {}

private:
    CGraphFilter& m_filter;
    PinDirection m_direction;
    std::mutex m_lock;
    MediaType m_type;
    CMediaPin* m_peer = nullptr;  // held with a reference
};

}  // namespace velmor
