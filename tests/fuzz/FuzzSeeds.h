// Seeds of the record targets: what an archive in memory holds, and one record stored
// behind the byte that picks its kind.
#pragma once

#include <string>

#include "foundation/BinArchive.h"

namespace velmor {

inline std::string StoredBytes(CBinArchive& archive)
{
    const uint8_t* bytes = archive.GetBuffer();
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), size_t(archive.GetLength())) : std::string();
}

template <class Record>
std::string RecordSeed(char kind, Record& record)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    record.Serialize(archive);
    return kind + StoredBytes(archive);
}

}  // namespace velmor
