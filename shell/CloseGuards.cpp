#include "shell/CloseGuards.h"

#include <atomic>

namespace velmor {
namespace {

CloseGuardFn g_guards[size_t(CloseGuard::Count)] = {};
std::atomic<bool> g_confirmOnClose{true};

}  // namespace

void App_SetCloseGuard(CloseGuard which, CloseGuardFn guard)
{
    if (which < CloseGuard::Count) g_guards[size_t(which)] = guard;
}

void App_SetConfirmOnClose(bool on) { g_confirmOnClose = on; }
bool App_GetConfirmOnClose() { return g_confirmOnClose; }

bool App_MayClose()
{
    if (!g_confirmOnClose) return true;
    for (CloseGuardFn guard : g_guards)
        if (guard && !guard()) return false;
    return true;
}

}  // namespace velmor
