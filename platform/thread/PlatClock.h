// The machine's monotonic clock in milliseconds, 64 bits wide: it never wraps.
#pragma once

#include <cstdint>

namespace velmor {

uint64_t PlatClock_NowMs();

}  // namespace velmor
