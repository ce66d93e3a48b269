/*
 * Keeps one callback per close question in a fixed table and asks them in enum order until one
 * refuses.
 */
#include "shell/CloseGuards.h"

#include <atomic>

namespace velmor {
namespace {

CloseGuardFn g_guards[size_t(CloseGuard::Count)] = {};
std::atomic<bool> g_confirmOnClose{true};

}  // namespace

void App_SetCloseGuard(CloseGuard which, CloseGuardFn guard)
{
    // Count itself is refused, since index 4 would lie past the four slots.
    if (which < CloseGuard::Count) g_guards[size_t(which)] = guard;
}

void App_SetConfirmOnClose(bool on) { g_confirmOnClose = on; }
bool App_GetConfirmOnClose() { return g_confirmOnClose; }

// The loop index ends at 3, so a skip of 4 matches no guard.
bool App_MayClose() { return App_MayCloseExcept(CloseGuard::Count); }

bool App_MayCloseExcept(CloseGuard skip)
{
    if (!g_confirmOnClose) return true;
    for (size_t i = 0; i < size_t(CloseGuard::Count); ++i)
        if (i != size_t(skip) && g_guards[i] && !g_guards[i]()) return false;
    return true;
}

}  // namespace velmor
