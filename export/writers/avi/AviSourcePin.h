// CAviSourcePin: an output pin of the AVI writer's source. The writing thread hands one
// block or frame at a time to the pin (PushData) and waits until the pin's streaming
// thread has copied it into the pin's sample, which the thread then delivers downstream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/MediaPin.h"
#include "platform/thread/PlatThread.h"

namespace velmor {

class CAviSourcePin : public CMediaPin {
public:
    CAviSourcePin(CGraphFilter& filter, const MediaType& type, bool video);
    ~CAviSourcePin() override;

    bool IsVideo() const { return m_video; }
    bool CheckMediaType(const MediaType& type) override { return type == GetMediaType(); }

    // Hands bytes over with their times in seconds and waits until the streaming thread
    // has taken them, or the stream was ended. Null data ends the stream at once. 1.
    int PushData(const uint8_t* data, int32_t bytes, double start, double end);
    // Ends the stream: any waiting PushData returns; what was taken is still delivered.
    void SignalEnd();

    // Graph start: clears the hand-over and starts the streaming thread; false when no
    // thread could be started or the pin is not connected.
    bool Activate();
    // Ends the stream and waits for the streaming thread to finish.
    void Deactivate();

    // The sample size the pin's one buffer has (the allocator's answer).
    int32_t GetBufferSize() const { return int32_t(m_buffer.size()); }

private:
    // Fills the sample from the hand-over: false when the stream ended instead.
    bool FillBuffer(MediaSample& sample);
    void Stream();

    const bool m_video;
    std::mutex m_lock;
    std::condition_variable m_changed;
    const uint8_t* m_data = nullptr;  // null: nothing pending
    int32_t m_bytes = 0;
    double m_start = 0.0;
    double m_end = 0.0;
    bool m_ended = false;
    std::vector<uint8_t> m_buffer;
    PlatThreadPtr m_thread;
};

}  // namespace velmor
