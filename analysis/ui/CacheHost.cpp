/*
 * Holds the single set of callbacks in a function-local static, created on first use.
 */
#include "analysis/ui/CacheHost.h"

namespace velmor {
namespace {

CacheHost& Host()
{
    static CacheHost host;
    return host;
}

}  // namespace

void CacheHost_Connect(CacheHost host) { Host() = std::move(host); }

const CacheHost& CacheHost_Get() { return Host(); }

}  // namespace velmor
