/*
 * Joins an output pin to an input pin, each holding a counted reference to the other, and undoes
 * that link. Type and peer are read and written under the pin's lock, while the input's virtual
 * calls run outside it.
 */
#include "media/MediaPin.h"

namespace velmor {

CGraphPin* CMediaPin::GetConnectedPin()
{
    CMediaPin* peer = GetPeer();
    return peer;
}

CMediaPin* CMediaPin::GetPeer()
{
    std::lock_guard lock(m_lock);
    if (m_peer) m_peer->AddRef();
    return m_peer;
}

CGraphFilter* CMediaPin::GetFilter()
{
    m_filter.AddRef();
    return &m_filter;
}

bool CMediaPin::GetMajorType(int32_t index, Guid& majorType)
{
    // An input pin not yet connected names no type: it takes any its filter accepts.
    const Guid major = GetMediaType().majorType;
    if (index != 0 || major == Guid{}) return false;
    majorType = major;
    return true;
}

MediaType CMediaPin::GetMediaType()
{
    std::lock_guard lock(m_lock);
    return m_type;
}

void CMediaPin::SetMediaType(const MediaType& type)
{
    std::lock_guard lock(m_lock);
    m_type = type;
}

bool CMediaPin::ConnectTo(CMediaPin& input)
{
    if (m_direction != PinDirection::Output || input.m_direction != PinDirection::Input || &input == this) return false;
    {
        std::scoped_lock both(m_lock, input.m_lock);
        if (m_peer || input.m_peer) return false;
    }
    // Both locks are free by now, as GetMediaType takes m_lock again and a std::mutex must not be
    // locked twice by one thread.
    const MediaType type = GetMediaType();
    if (!input.CheckMediaType(type)) return false;
    {
        std::scoped_lock both(m_lock, input.m_lock);
        input.m_type = type;
        m_peer = &input;
        input.m_peer = this;
        input.AddRef();
        AddRef();
    }
    input.OnConnected();
    return true;
}

void CMediaPin::Disconnect()
{
    CMediaPin* peer = nullptr;
    {
        std::lock_guard lock(m_lock);
        peer = m_peer;
        // Clearing m_peer under the lock lets one caller take the link down; a second call finds
        // null and returns.
        m_peer = nullptr;
    }
    if (!peer) return;
    {
        std::lock_guard lock(peer->m_lock);
        // The peer's reference to this pin is given back only if the peer still points here.
        if (peer->m_peer == this) {
            peer->m_peer = nullptr;
            Release();
        }
    }
    peer->Release();
}

}  // namespace velmor
