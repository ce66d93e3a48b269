/*
 * Frames an object's fields with a 16-byte header: magic at 0, version at 4 and length at 8. The
 * constructor runs Begin, the caller then exchanges the fields, and End must follow the last one.
 * The length counts from the magic, header included.
 */
#include "foundation/ArchiveChunk.h"

#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"

namespace velmor {
namespace {

constexpr int64_t kHeaderBytes = 16;
constexpr int64_t kLengthOffset = 8;

void PutLE32(uint8_t* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

}  // namespace

CArchiveChunk::CArchiveChunk(CBinArchive& archive)
    : m_archive(archive),
      m_version(GetAppVersion()),
      m_start(archive.Tell())
{
    Begin();
}

void CArchiveChunk::Begin()
{
    if (m_archive.IsStoring()) {
        // The zeros from byte 8 on hold the place of the length until End knows it.
        uint8_t header[kHeaderBytes] = {};
        PutLE32(header, kChunkMagic);
        PutLE32(header + 4, m_version);
        m_archive.WriteBytes(header, sizeof header);
        return;
    }
    if (m_archive.ReadUInt() != kChunkMagic) throw CExcptFile(kFileBadMagic);
    m_version = m_archive.ReadUInt();
    if (m_version < kChunkOldestVersion) throw CExcptFile(kFileTooOld);
    // These older chunks have an 8-byte header, and m_length stays 0.
    if (m_version < kChunkLengthVersion) return;
    m_length = m_archive.ReadInt64();
    // End moves to start + length: it must lie within the stream and past the header.
    int64_t end;
    // The overflow test comes first, since a huge length could wrap to a negative end and pass the
    // comparison.
    if (m_length < kHeaderBytes || __builtin_add_overflow(m_start, m_length, &end) ||
        !m_archive.GetStream() || end > m_archive.DataLength())
        throw CExcptFile(kFileShortRead);
}

void CArchiveChunk::End()
{
    if (m_archive.IsStoring()) {
        if (!m_archive.GetStream()) throw CExcptFile(kFileShortWrite);
        // Fields of 20 bytes give a length of 36.
        m_length = m_archive.Tell() - m_start;
        m_archive.Overwrite(m_start + kLengthOffset, &m_length, sizeof m_length);
        return;
    }
    // A chunk at 100 of length 36 leaves the reader at 136, however many fields it has read.
    if (m_version >= kChunkLengthVersion && !m_archive.SeekTo(m_start + m_length)) throw CExcptFile(kFileShortRead);
}

}  // namespace velmor
