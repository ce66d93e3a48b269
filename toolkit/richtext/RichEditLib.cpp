/*
 * Counts the engine's users under one lock; the loaded flag is set by the first load and cleared
 * when the count falls back to zero.
 */
#include "toolkit/richtext/RichEditLib.h"

#include "foundation/CritSection.h"

namespace velmor {
namespace {

CCritSection& Lock()
{
    // Built on the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static CCritSection lock;
    return lock;
}

int32_t g_count = 0;
bool g_loaded = false;

}  // namespace

bool RichEdit_LoadLibrary()
{
    CCritLock lock(Lock());
    if (!g_loaded) {
        g_count = 0;
        g_loaded = true;
    }
    ++g_count;
    return true;
}

void RichEdit_FreeLibrary()
{
    CCritLock lock(Lock());
    if (g_count <= 0 || !g_loaded) return;
    if (--g_count == 0) g_loaded = false;
}

int32_t RichEdit_GetLoadCount()
{
    CCritLock lock(Lock());
    return g_count;
}

}  // namespace velmor
