/*
 * Keeps one process-wide number of seconds in a relaxed atomic, so readers and the setter need no
 * lock.
 */
#include "analysis/options/DefaultImageLength.h"

#include <atomic>

namespace velmor {
namespace {

std::atomic<int32_t> g_seconds{kDefaultImageLengthSeconds};

}  // namespace

int32_t DefaultImageLength_Get() { return g_seconds.load(std::memory_order_relaxed); }

void DefaultImageLength_Set(int32_t seconds) { g_seconds.store(seconds, std::memory_order_relaxed); }

}  // namespace velmor
