/*
 * Keeps one process-wide list of filter entries behind a mutex: adding appends, removing erases
 * every entry that matches both ids, and listing copies the matches out in insertion order.
 * Callers work on their own copy, so an entry's create function may itself add or remove entries
 * without deadlocking on the non-recursive lock.
 */
#include "foundation/FilterCatalog.h"

#include <mutex>

namespace velmor {
namespace {

struct Catalog {
    std::mutex lock;
    std::vector<FilterCatalogEntry> entries;
};

// Made on first use, by whichever thread registers or looks up first.
Catalog& TheCatalog()
{
    static Catalog catalog;
    return catalog;
}

}  // namespace

void FilterCatalog_Add(FilterCatalogEntry entry)
{
    Catalog& c = TheCatalog();
    std::lock_guard<std::mutex> guard(c.lock);
    c.entries.push_back(std::move(entry));
}

void FilterCatalog_Remove(const Guid& category, const Guid& clsid)
{
    Catalog& c = TheCatalog();
    std::lock_guard<std::mutex> guard(c.lock);
    std::erase_if(c.entries, [&](const FilterCatalogEntry& e) { return e.category == category && e.clsid == clsid; });
}

std::vector<FilterCatalogEntry> FilterCatalog_List(const Guid& category)
{
    Catalog& c = TheCatalog();
    std::lock_guard<std::mutex> guard(c.lock);
    std::vector<FilterCatalogEntry> list;
    for (const FilterCatalogEntry& e : c.entries) {
        if (e.category == category) list.push_back(e);
    }
    return list;
}

}  // namespace velmor
