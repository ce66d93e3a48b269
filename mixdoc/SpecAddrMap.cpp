/*
 * Stores both addresses as integers in a hash map, so neither object is owned or dereferenced
 * here.
 */
#include "mixdoc/SpecAddrMap.h"

namespace velmor {

CSpecAddrMap::CSpecAddrMap(uint32_t buckets) { m_map.Rehash(buckets); }

CSpecAddrMap::~CSpecAddrMap() = default;

void CSpecAddrMap::SetAt(const void* oldAddress, const void* copy)
{
    m_map.SetAt(reinterpret_cast<uintptr_t>(oldAddress), reinterpret_cast<uintptr_t>(copy));
}

const void* CSpecAddrMap::Lookup(const void* oldAddress) const
{
    // A null pointer found in a copy stays null without a search.
    if (!oldAddress) return nullptr;
    const auto* entry = m_map.Lookup(reinterpret_cast<uintptr_t>(oldAddress));
    return entry ? reinterpret_cast<const void*>(entry->value) : nullptr;
}

}  // namespace velmor
