// CMediaPropertyBag: named text properties handed to a filter in one go (the AVI
// multiplexer takes its RIFF INFO texts as "INFO/" followed by the chunk code).
#pragma once

#include <utility>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

class CMediaPropertyBag {
public:
    // A later value of a name replaces the earlier one, which keeps its place.
    void Write(const CStr& name, const CStr& value);
    // False when the bag has no such name.
    bool Read(const CStr& name, CStr& value) const;
    const std::vector<std::pair<CStr, CStr>>& Items() const { return m_items; }

private:
    std::vector<std::pair<CStr, CStr>> m_items;
};

}  // namespace velmor
