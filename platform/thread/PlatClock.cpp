/*
 * Joins whole seconds and truncated nanoseconds into one count, meant for measuring intervals, not
 * dates.
 */
#include "platform/thread/PlatClock.h"

#include <time.h>

namespace velmor {

uint64_t PlatClock_NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

}  // namespace velmor
