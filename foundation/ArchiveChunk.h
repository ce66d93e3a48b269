// CArchiveChunk: the versioned wrapper around every serialised object's fields. Its
// header carries a magic number, the version of the program that wrote it and its
// length, so that readers gate fields by version and skip fields they do not know.
#pragma once

#include <cstdint>

namespace velmor {

class CBinArchive;

inline constexpr uint32_t kChunkMagic = 0x589D4A31;
// Chunks older than this are refused.
inline constexpr uint32_t kChunkOldestVersion = 0x0200006C;
// The first version whose chunks carry their length.
inline constexpr uint32_t kChunkLengthVersion = 0x0400009A;

class CArchiveChunk {
public:
    // Records the stream position and begins the chunk (see Begin).
    explicit CArchiveChunk(CBinArchive& archive);
    CArchiveChunk(const CArchiveChunk&) = delete;
    CArchiveChunk& operator=(const CArchiveChunk&) = delete;

    // Store: writes the magic, this program's version and a length placeholder (short
    // write: CExcptFile 8). Load: reads and checks them; CExcptFile 3 for a wrong
    // magic, 4 for a version older than kChunkOldestVersion, 7 for a short read or a
    // length that does not fit the header and the bytes of the stream.
    void Begin();
    // Closes the chunk after its last field, in both modes; never from a destructor.
    // Store: writes the length back. Load: moves past the whole chunk, skipping fields
    // this program did not read (chunks without a length stay where the reader is).
    void End();

    // The version that wrote the chunk: a field added in version V is exchanged only
    // when this is at least V (unsigned).
    uint32_t GetVersion() const { return m_version; }
    int64_t GetStart() const { return m_start; }
    int64_t GetLength() const { return m_length; }

private:
    CBinArchive& m_archive;
    uint32_t m_version;
    int64_t m_start;
    int64_t m_length = 0;
};

}  // namespace velmor
