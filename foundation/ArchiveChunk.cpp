#include "foundation/ArchiveChunk.h"

#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"

namespace velmor {
namespace {

constexpr int64_t kHeaderBytes = 16;
constexpr int64_t kLengthOffset = 8;

CFileStream& StreamOf(CBinArchive& archive, int32_t error)
{
    CFileStream* s = archive.GetStream();
    if (!s) throw CExcptFile(error);
    return *s;
}

}  // namespace

CArchiveChunk::CArchiveChunk(CBinArchive& archive)
    : m_archive(archive),
      m_version(GetAppVersion()),
      m_start(archive.GetStream() ? archive.GetStream()->GetPosition() : 0)
{
    Begin();
}

void CArchiveChunk::Begin()
{
    if (m_archive.IsStoring()) {
        m_archive.WriteUInt(kChunkMagic);
        m_archive.WriteUInt(m_version);
        m_archive.WriteInt64(0);
        return;
    }
    if (m_archive.ReadUInt() != kChunkMagic) throw CExcptFile(kFileBadMagic);
    m_version = m_archive.ReadUInt();
    if (m_version < kChunkOldestVersion) throw CExcptFile(kFileTooOld);
    if (m_version < kChunkLengthVersion) return;
    m_length = m_archive.ReadInt64();
    // End moves to start + length: it must lie within the stream and past the header.
    int64_t end;
    if (m_length < kHeaderBytes || __builtin_add_overflow(m_start, m_length, &end) ||
        end > StreamOf(m_archive, kFileShortRead).GetLength())
        throw CExcptFile(kFileShortRead);
}

void CArchiveChunk::End()
{
    if (m_archive.IsStoring()) {
        CFileStream& s = StreamOf(m_archive, kFileShortWrite);
        int64_t end = s.GetPosition();
        if (!s.SeekTo(m_start + kLengthOffset)) throw CExcptFile(kFileShortWrite);
        m_length = end - m_start;
        m_archive.WriteInt64(m_length);
        if (!s.SeekTo(end)) throw CExcptFile(kFileShortWrite);
        return;
    }
    if (m_version >= kChunkLengthVersion && !StreamOf(m_archive, kFileShortRead).SeekTo(m_start + m_length))
        throw CExcptFile(kFileShortRead);
}

}  // namespace velmor
