// CUniqueId: an identifier unique across processes and runs, used to tell document
// objects, jobs and clipboard sources apart: the process's random GUID in four words
// and a per-process sequence number in the fifth.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CUniqueId {
public:
    // Takes the next sequence number (the first is 1); safe from any thread.
    void Generate();
    bool Equals(const CUniqueId& other) const;
    bool operator==(const CUniqueId& other) const { return Equals(other); }
    // The five words in order as "%x_%x_%x_%x_%x".
    CStr ToString() const;

    uint32_t m_words[5] = {};
};
static_assert(sizeof(CUniqueId) == 20);

}  // namespace velmor
