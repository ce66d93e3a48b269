// The catalogue of filters by category: each subsystem that provides filters of a
// category (capture devices, multiplexers, audio effects) enters them with their class
// id, their friendly name and how to make one, and takes them out again at its end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/Guid.h"
#include "foundation/MediaGraph.h"

namespace velmor {

struct FilterCatalogEntry {
    Guid category;
    Guid clsid;
    std::u16string friendlyName;
    // A new filter with one reference for the caller, or null when it cannot be made.
    std::function<CGraphFilter*()> create;
};

// Entries keep the order in which they were added, within their category.
void FilterCatalog_Add(FilterCatalogEntry entry);
// Removes the entries of the category with that class id.
void FilterCatalog_Remove(const Guid& category, const Guid& clsid);
// A copy of the category's entries, so that making filters runs outside the catalogue's lock.
std::vector<FilterCatalogEntry> FilterCatalog_List(const Guid& category);

}  // namespace velmor
