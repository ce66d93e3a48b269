/*
 * Passes lookups to one connected function, held in an atomic pointer.
 */
#include "media/MediaDisplayLookup.h"

#include <atomic>

namespace velmor {
namespace {

std::atomic<MediaDisplayLookupFn> g_lookup{nullptr};

}  // namespace

void MediaDisplay_SetLookup(MediaDisplayLookupFn lookup) { g_lookup.store(lookup, std::memory_order_release); }

bool MediaDisplay_Lookup(const CStr& path, CPointV& displaySize, int32_t& orientation)
{
    displaySize = CPointV(0, 0);
    orientation = 0;
    // Loaded once, so a disconnect between the test and the call cannot turn it null.
    const MediaDisplayLookupFn lookup = g_lookup.load(std::memory_order_acquire);
    return lookup && lookup(path, displaySize, orientation);
}

}  // namespace velmor
