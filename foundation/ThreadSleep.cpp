/*
 * Blocks the calling thread for at least the given number of milliseconds.
 */
#include "foundation/ThreadSleep.h"

#include <chrono>
#include <thread>

namespace velmor {

void Thread_Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace velmor
