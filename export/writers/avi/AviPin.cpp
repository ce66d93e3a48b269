/*
 * Links an output pin to an input pin and takes the link apart again. While connected, each pin
 * holds a reference to the other, and the input carries a copy of the output's media type. GetPeer
 * and GetFilter add a reference that the caller has to release.
 */
#include "export/writers/avi/AviPin.h"

namespace velmor {

CGraphPin* CAviPin::GetConnectedPin()
{
    CAviPin* peer = GetPeer();
    return peer;
}

CAviPin* CAviPin::GetPeer()
{
    std::lock_guard lock(m_lock);
    if (m_peer) m_peer->AddRef();
    return m_peer;
}

CGraphFilter* CAviPin::GetFilter()
{
    m_filter.AddRef();
    return &m_filter;
}

bool CAviPin::GetMajorType(int32_t index, Guid& majorType)
{
    // An input pin not yet connected names no type: it takes any its filter accepts.
    const Guid major = GetMediaType().majorType;
    if (index != 0 || major == Guid{}) return false;
    majorType = major;
    return true;
}

AviMediaType CAviPin::GetMediaType()
{
    std::lock_guard lock(m_lock);
    return m_type;
}

void CAviPin::SetMediaType(const AviMediaType& type)
{
    std::lock_guard lock(m_lock);
    m_type = type;
}

bool CAviPin::ConnectTo(CAviPin& input)
{
    if (m_direction != PinDirection::Output || input.m_direction != PinDirection::Input || &input == this) return false;
    {
        std::scoped_lock both(m_lock, input.m_lock);
        if (m_peer || input.m_peer) return false;
    }
    // Read outside the locked blocks, because GetMediaType takes m_lock itself.
    const AviMediaType type = GetMediaType();
    if (!input.CheckMediaType(type)) return false;
    {
        std::scoped_lock both(m_lock, input.m_lock);
        input.m_type = type;
        m_peer = &input;
        input.m_peer = this;
        input.AddRef();
        AddRef();
    }
    // Called with both locks released, so the handler can use the pins again.
    input.OnConnected();
    return true;
}

void CAviPin::Disconnect()
{
    CAviPin* peer = nullptr;
    {
        std::lock_guard lock(m_lock);
        peer = m_peer;
        m_peer = nullptr;
    }
    if (!peer) return;
    {
        std::lock_guard lock(peer->m_lock);
        // If both ends disconnect at once, each may find the other already cleared; the reference
        // is then dropped by the other end's closing Release, so it goes exactly once.
        if (peer->m_peer == this) {
            peer->m_peer = nullptr;
            Release();
        }
    }
    peer->Release();
}

}  // namespace velmor
