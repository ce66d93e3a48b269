// CSpecAddrMap: while a document is restored from an image, maps the address each
// object had when the image was made to its copy inside the image, so that the kinds'
// Assign can follow the pointers they find in the copies.
#pragma once

#include <cstdint>

#include "foundation/HashMap.h"

namespace velmor {

class CSpecAddrMap {
public:
    explicit CSpecAddrMap(uint32_t buckets);
    CSpecAddrMap(const CSpecAddrMap&) = delete;
    CSpecAddrMap& operator=(const CSpecAddrMap&) = delete;
    virtual ~CSpecAddrMap();

    void SetAt(const void* oldAddress, const void* copy);
    // The copy of the object that lived at oldAddress; null when the image has none.
    virtual const void* Lookup(const void* oldAddress) const;

    template <class T>
    const T* LookupAs(const T* oldAddress) const
    {
        return static_cast<const T*>(Lookup(oldAddress));
    }

private:
    CHashMap<uintptr_t, uintptr_t> m_map;
};

}  // namespace velmor
