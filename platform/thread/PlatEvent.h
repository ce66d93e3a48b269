// Events with the semantics the worker threads are written against: manual or
// automatic reset, a timed wait on one event, and a wait for any of several.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velmor {

inline constexpr int32_t kWaitForever = -1;

class PlatEvent {
public:
    explicit PlatEvent(bool manualReset = true, bool initialState = false);
    PlatEvent(const PlatEvent&) = delete;
    PlatEvent& operator=(const PlatEvent&) = delete;
    ~PlatEvent();

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was signalled within timeoutMs (kWaitForever: no limit).
    bool Wait(int32_t timeoutMs);

private:
    struct Waiter;
    friend int PlatEvent_WaitAny(PlatEvent* const* events, int count, int32_t timeoutMs);
    bool TakeIfSet();  // with m_lock held

    mutable std::mutex m_lock;
    bool m_set;
    bool m_manualReset;
    std::vector<Waiter*> m_waiters;
};

// Waits until one of the events is signalled: its index (the lowest when several are),
// or -1 on time-out. An automatic-reset event is reset by the wait that takes it.
int PlatEvent_WaitAny(PlatEvent* const* events, int count, int32_t timeoutMs);

}  // namespace velmor
