// CIdStrArray: a list of strings tagged with an id (a document list, a panel's recent
// folders), stored through the binary archive. The id itself is not stored.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

class CBinArchive;

class CIdStrArray {
public:
    explicit CIdStrArray(int32_t id) : m_id(id) {}

    int32_t GetId() const { return m_id; }
    int32_t GetCount() const { return int32_t(m_strings.size()); }
    // Empty for an index out of range.
    CStr GetAt(int32_t index) const;
    void Add(const CStr& text) { m_strings.push_back(text); }
    // Releases every string and the storage.
    void Destroy();

    // One chunk: the count, then each string. Loading empties the array first; a count
    // that is negative or that the chunk's bytes cannot hold throws CExcptFile 7 before
    // anything is allocated.
    void Serialize(CBinArchive& archive);

private:
    int32_t m_id;
    std::vector<CStr> m_strings;
};

}  // namespace velmor
