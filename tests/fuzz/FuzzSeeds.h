// Seeds of the record targets: what an archive in memory holds, and one record stored
// behind the byte that picks its kind.
#pragma once

#include <string>

#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"

namespace velmor {

inline std::string StoredBytes(CBinArchive& archive)
{
    const uint8_t* bytes = archive.GetBuffer();
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), size_t(archive.GetLength())) : std::string();
}

// The bytes with a matching CRC trailer appended, so that inputs reach the records behind
// the check; false when they cannot be sealed.
inline bool SealedBytes(std::string& bytes)
{
    CBinArchive sealed;
    sealed.OpenMemoryWrite(0);
    try {
        sealed.WriteBytes(bytes.data(), bytes.size());
        sealed.CrcTrailer();
    } catch (const CExcptFile&) {
        return false;
    }
    bytes = StoredBytes(sealed);
    return true;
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
