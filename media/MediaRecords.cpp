/*
 * Passes record reads and writes to whichever store is currently set.
 */
#include "media/MediaRecords.h"

#include <atomic>

namespace velmor {
namespace {

std::atomic<const MediaRecordStore*> g_store{nullptr};

}  // namespace

void MediaRecord_SetStore(const MediaRecordStore* store) { g_store.store(store); }

CXBuffer* MediaRecord_Read(const CStr& path, int32_t type)
{
    // Loaded once, so the null test and the call use the same store even if another thread changes
    // it in between.
    const MediaRecordStore* store = g_store.load();
    return store ? store->read(path, type) : nullptr;
}

bool MediaRecord_Write(const CStr& path, int32_t type, const void* data, int32_t length)
{
    const MediaRecordStore* store = g_store.load();
    return store && store->write(path, type, data, length);
}

}  // namespace velmor
