// Named threads with the program's seven priority levels, and the handle through which
// their owners wait for them to end.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/thread/PlatEvent.h"

namespace velmor {

// Owned by everyone who may wait for the thread: the thread marks it ended as its very
// last step, so a waiter never depends on records the ending thread deletes itself.
class PlatThreadHandle {
public:
    bool WaitEnded(int32_t timeoutMs) { return m_ended.Wait(timeoutMs); }
    bool HasEnded() const { return m_ended.IsSet(); }
    int SystemId() const { return m_tid.load(); }
    // Set once the thread has finished; for waits on several events at once.
    PlatEvent& EndedEvent() { return m_ended; }

private:
    friend std::shared_ptr<PlatThreadHandle> PlatThread_Start(std::function<void()> body, const char* name);
    PlatEvent m_ended{true, false};
    std::atomic<int> m_tid{0};
};
using PlatThreadPtr = std::shared_ptr<PlatThreadHandle>;

// Starts a thread that runs body; null when the system refuses a thread.
PlatThreadPtr PlatThread_Start(std::function<void()> body, const char* name);

// Applies priority level 0 (idle) to 6 (time critical); other levels mean normal. Levels
// the process may not raise itself to are kept at the nearest level it may have: the
// call never fails for that reason.
bool PlatThread_SetPriority(const PlatThreadHandle& thread, int level);

// Keeps the thread on the first processor (best effort).
void PlatThread_PinToFirstCpu(const PlatThreadHandle& thread);

// Gives up the rest of the calling thread's time slice.
void PlatThread_Yield();

}  // namespace velmor
