/*
 * Passes media blocks from the writing thread to a streaming thread through a single slot, where a
 * non-null m_data means full. PushData fills the slot and sleeps until FillBuffer has emptied it,
 * while Stream delivers each filled sample to the peer outside the lock. m_lock guards the slot
 * and m_ended, and one condition variable wakes both sides. Activate has to come before the first
 * PushData, because without a streaming thread only the end of the stream releases the caller.
 */
#include "export/writers/avi/AviSourcePin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmor {

namespace {

constexpr int32_t kAudioBufferBytes = 44100;

// Rounds to the nearest 100 ns unit, so 0.04 s gives 400000.
int64_t Units(double seconds) { return int64_t(std::llround(seconds * 10000000.0)); }

}  // namespace

CAviSourcePin::CAviSourcePin(CGraphFilter& filter, const MediaType& type, bool video)
    : CMediaPin(filter, PinDirection::Output), m_video(video)
{
    SetMediaType(type);
    m_buffer.resize(size_t(video ? std::max(type.sampleSize, 1) : kAudioBufferBytes));
}

CAviSourcePin::~CAviSourcePin() { Deactivate(); }

int CAviSourcePin::PushData(const uint8_t* data, int32_t bytes, double start, double end)
{
    std::unique_lock lock(m_lock);
    if (!data) {
        m_ended = true;
        m_changed.notify_all();
        return 1;
    }
    m_data = data;
    m_bytes = std::max(bytes, 0);
    m_start = start;
    m_end = end;
    m_changed.notify_all();
    // After the end this condition already holds, so a late block is dropped without waiting and
    // the result is still 1.
    m_changed.wait(lock, [this] { return !m_data || m_ended; });
    // Ended before the thread took it: the caller's memory is no longer referred to.
    m_data = nullptr;
    return 1;
}

void CAviSourcePin::SignalEnd()
{
    std::lock_guard lock(m_lock);
    m_ended = true;
    m_changed.notify_all();
}

bool CAviSourcePin::FillBuffer(MediaSample& sample)
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_data || m_ended; });
    // A block still in the slot is taken even when the end has been signalled.
    if (!m_data) return false;
    sample.start = Units(m_start);
    sample.end = Units(m_end);
    sample.syncPoint = true;
    if (m_video) {
        // The whole frame: the pin's buffer grows to it rather than cutting it.
        if (size_t(m_bytes) > m_buffer.size()) m_buffer.resize(size_t(m_bytes));
        std::memcpy(m_buffer.data(), m_data, size_t(m_bytes));
        sample.length = m_bytes;
        m_data = nullptr;
    } else {
        // A block larger than the buffer goes in pieces, each with the block's times.
        const int32_t take = std::min(int32_t(m_buffer.size()), m_bytes);
        std::memcpy(m_buffer.data(), m_data, size_t(take));
        sample.length = take;
        m_data += take;
        m_bytes -= take;
        // A block of 100000 bytes leaves as 44100, 44100 and 11800, and PushData is released only
        // after the last piece.
        if (m_bytes <= 0) m_data = nullptr;
    }
    // The sample borrows m_buffer, which the next FillBuffer overwrites.
    sample.data = m_buffer.data();
    if (!m_data) m_changed.notify_all();
    return true;
}

void CAviSourcePin::Stream()
{
    CMediaPin* peer = GetPeer();
    for (;;) {
        MediaSample sample;
        if (!FillBuffer(sample)) break;
        if (sample.length > 0 && peer) peer->Receive(sample);
    }
    if (peer) {
        peer->EndOfStream();
        peer->Release();
    }
}

bool CAviSourcePin::Activate()
{
    // A former thread must be gone before m_ended is cleared, or it would carry on beside the new
    // one.
    Deactivate();
    CMediaPin* peer = GetPeer();
    if (!peer) return false;
    peer->Release();
    {
        std::lock_guard lock(m_lock);
        m_data = nullptr;
        m_bytes = 0;
        m_start = m_end = 0.0;
        m_ended = false;
    }
    m_thread = PlatThread_Start([this] { Stream(); }, m_video ? "CAviSourcePin video" : "CAviSourcePin audio");
    return m_thread != nullptr;
}

void CAviSourcePin::Deactivate()
{
    // Ending first wakes a thread asleep in FillBuffer, which the wait below would otherwise never
    // see finish.
    SignalEnd();
    if (m_thread) {
        m_thread->WaitEnded(kWaitForever);
        m_thread.reset();
    }
}

}  // namespace velmor
