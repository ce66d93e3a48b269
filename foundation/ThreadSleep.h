// A plain wait of the calling thread for a number of milliseconds.
#pragma once

#include <cstdint>

namespace velmor {

void Thread_Sleep(uint32_t milliseconds);

}  // namespace velmor
