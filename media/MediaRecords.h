// Small records kept per media file across runs (the FLV reader's seek index), read and
// written by file path. The per-media store of the analysis layer serves them while its
// modules run; without it every read finds nothing and every write fails.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CXBuffer;

// The record type of the FLV seek index.
inline constexpr int32_t kMediaRecordFlvIndex = 3;

struct MediaRecordStore {
    // A new buffer (one reference for the caller) with the record, or null.
    CXBuffer* (*read)(const CStr& path, int32_t type);
    bool (*write)(const CStr& path, int32_t type, const void* data, int32_t length);
};

// Null disconnects. The store outlives every call made through it.
void MediaRecord_SetStore(const MediaRecordStore* store);

CXBuffer* MediaRecord_Read(const CStr& path, int32_t type);
bool MediaRecord_Write(const CStr& path, int32_t type, const void* data, int32_t length);

}  // namespace velmor
