// CDirView: the file list of a media browser panel: the items it lists. Controls of the
// shell that show how many items a panel holds read it through this small library.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

class CDirView {
public:
    // Replaces the listed items (full paths, in display order).
    void SetItems(std::vector<CStr> items) { m_items = std::move(items); }
    void AddItem(const CStr& path) { m_items.push_back(path); }
    void Clear() { m_items.clear(); }
    int32_t GetItemCount() const { return int32_t(m_items.size()); }
    // Empty for an index out of range.
    CStr GetItem(int32_t index) const;

private:
    std::vector<CStr> m_items;
};

}  // namespace velmor
