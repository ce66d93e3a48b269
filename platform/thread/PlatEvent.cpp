/*
 * Builds resettable events on mutexes and condition variables. Each waiting call puts one record
 * on its own stack and lists it with every event it waits for; setting an event wakes all listed
 * records, and each woken call then competes to take the event. A wake-up is therefore only a
 * hint, and the event's own flag decides.
 */
#include "platform/thread/PlatEvent.h"

#include <algorithm>
#include <chrono>

namespace velmor {

struct PlatEvent::Waiter {
    std::mutex lock;
    std::condition_variable cv;
    bool signalled = false;
};

PlatEvent::PlatEvent(bool manualReset, bool initialState) : m_set(initialState), m_manualReset(manualReset) {}

PlatEvent::~PlatEvent() = default;

void PlatEvent::Set()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = true;
    // The event's lock is held throughout, so a waiter cannot remove itself and leave its stack
    // frame while its record is in use. The lock order is event first, then waiter.
    for (Waiter* w : m_waiters) {
        std::lock_guard<std::mutex> wg(w->lock);
        w->signalled = true;
        w->cv.notify_one();
    }
}

void PlatEvent::Reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = false;
}

bool PlatEvent::IsSet() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_set;
}

bool PlatEvent::TakeIfSet()
{
    if (!m_set) return false;
    // An automatic-reset event lets one taker through; other woken waiters find it unset and go
    // back to waiting.
    if (!m_manualReset) m_set = false;
    return true;
}

bool PlatEvent::Wait(int32_t timeoutMs)
{
    PlatEvent* self = this;
    return PlatEvent_WaitAny(&self, 1, timeoutMs) == 0;
}

int PlatEvent_WaitAny(PlatEvent* const* events, int count, int32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // Fixed once, so wake-ups that win nothing do not lengthen the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    PlatEvent::Waiter waiter;
    int registered = 0;
    auto unregister = [&] {
        for (int i = 0; i < registered; ++i) {
            std::lock_guard<std::mutex> guard(events[i]->m_lock);
            auto& ws = events[i]->m_waiters;
            ws.erase(std::find(ws.begin(), ws.end(), &waiter));
        }
        registered = 0;
    };
    // Check and register under each event's own lock, so no Set can slip between.
    for (int i = 0; i < count; ++i) {
        bool took;
        {
            std::lock_guard<std::mutex> guard(events[i]->m_lock);
            took = events[i]->TakeIfSet();
            if (!took && timeoutMs != 0) {
                events[i]->m_waiters.push_back(&waiter);
                // Tells unregister how many leading events list the waiter; it must run before
                // every return that follows a registration, since the record dies with this call.
                registered = i + 1;
            }
        }
        if (took) {
            unregister();
            return i;
        }
    }
    if (timeoutMs == 0) return -1;
    for (;;) {
        bool timedOut = false;
        {
            std::unique_lock<std::mutex> lock(waiter.lock);
            if (timeoutMs < 0) {
                waiter.cv.wait(lock, [&] { return waiter.signalled; });
            } else {
                timedOut = !waiter.cv.wait_until(lock, deadline, [&] { return waiter.signalled; });
            }
            // Cleared before the events are scanned: a Set during the scan raises it again, and
            // the next wait returns at once.
            waiter.signalled = false;
        }
        for (int i = 0; i < count; ++i) {
            bool took;
            {
                std::lock_guard<std::mutex> guard(events[i]->m_lock);
                took = events[i]->TakeIfSet();
            }
            if (took) {
                unregister();  // one event lock at a time, never nested
                return i;
            }
        }
        // Tested after the scan, so an event set right at the deadline still counts.
        if (timedOut) {
            unregister();
            return -1;
        }
    }
}

}  // namespace velmor
