/*
 * Keeps one atomic flag per code, so threads can set and read keys without a lock; relaxed order
 * ties no key to another.
 */
#include "platform/input/KeyState.h"

#include <atomic>

namespace velmor {
namespace {

std::atomic<bool> s_down[256];

}  // namespace

void KeyState_Set(uint32_t virtualKey, bool down)
{
    if (virtualKey < 256) s_down[virtualKey].store(down, std::memory_order_relaxed);
}

bool KeyState_IsDown(uint32_t virtualKey)
{
    return virtualKey < 256 && s_down[virtualKey].load(std::memory_order_relaxed);
}

}  // namespace velmor
