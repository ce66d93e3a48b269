/*
 * Moves values and strings between memory and a CFileStream that the archive either owns or
 * borrows. The path constructor and the OpenMemory methods make an owned stream, the Attach
 * methods borrow the caller's, and SetStream then settles the mode and whether the header's inline
 * fast paths may be used. Where a fast path declines, WriteStream, ReadStream and OverwriteStream
 * do the work and turn a failure into CExcptFile. When storing, CrcTrailer must follow the last
 * value: it covers the data before it and leaves the stream at 0, where a further write would land
 * on stored bytes.
 */
#include "foundation/BinArchive.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <typeinfo>

#include "foundation/Crc.h"
#include "foundation/Exceptions.h"

namespace velmor {
namespace {

// Part of the file format: the chained CRC depends on where the blocks are cut, so another size
// would reject existing files longer than one block.
constexpr size_t kCrcBlock = 3000;
constexpr uint16_t kUtf16Marker = 0xFFFE;

// Low byte first: 300 in width 2 gives 2C 01. The width may be at most 8, the bytes of v.
void PutLE(uint8_t* out, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i) out[i] = uint8_t(v >> (8 * i));
}

}  // namespace

CBinArchive::CBinArchive(const CStr& path, int mode)
{
    // Any other mode leaves an archive without a stream, whose reads and writes of values throw.
    if (mode != kLoad && mode != kStore) return;
    m_owned = std::make_unique<CFileStream>();
    if (mode == kLoad) {
        m_owned->Open(path, kOpenReadOnly, true);
        m_owned->Rewind();
    } else {
        m_owned->Open(path, kOpenShareNone | kOpenReadWrite, true);
        // Old bytes left behind would end up inside the new file's data.
        if (!m_owned->SetLength(0)) throw CExcptFile(kFileOpenFailed);
    }
    // Nothing but this archive reaches the stream: a stored file is held exclusively
    // and a loaded one is a finished file, so values need not cost a system call each.
    m_owned->UseBuffer();
    if (mode == kStore) m_owned->TrackCrc();
    SetStream(m_owned.get(), mode);
}

CBinArchive::~CBinArchive() { Release(); }

void CBinArchive::Release()
{
    // Destroys an owned stream; a caller's stream is merely let go of and stays open.
    m_owned.reset();
    SetStream(nullptr, kNone);
}

void CBinArchive::SetStream(CFileStream* stream, int mode)
{
    m_stream = stream;
    m_mode = mode;
    // A stream of a derived class keeps its own Read and Write.
    m_inPlace = stream && typeid(*stream) == typeid(CFileStream);
}

void CBinArchive::Attach(int mode, bool reset, CFileStream* stream)
{
    // Runs before the new stream is looked at, so the argument must not be the archive's own
    // stream taken from GetStream.
    Release();
    SetStream(stream, mode);
    if (!stream || !reset) return;
    if (mode == kLoad) stream->Rewind();
    else if (mode == kStore) stream->SetLength(0);
}

void CBinArchive::AttachExclusive(CFileStream* stream)
{
    Attach(kStore, true, stream);
    // Attach ignores the result of SetLength, so the length is checked here before anything is
    // stored.
    if (!stream || stream->GetLength() != 0) throw CExcptFile(kFileShortWrite);
    stream->UseBuffer();
    stream->TrackCrc();
}

// The block must stay alive and in place for as long as the archive loads from it.
void CBinArchive::OpenMemoryRead(const void* block, size_t size)
{
    Release();
    m_owned = std::make_unique<CFileStream>();
    m_owned->InitOnBuffer(block, size);
    SetStream(m_owned.get(), kLoad);
}

void CBinArchive::OpenMemoryWrite(int64_t initialSize)
{
    Release();
    m_owned = std::make_unique<CFileStream>();
    m_owned->InitInMemory(std::max<int64_t>(initialSize, 1024));
    SetStream(m_owned.get(), kStore);
}

void CBinArchive::Reserve(int64_t bytes)
{
    CFileStream* s = m_stream;
    if (m_mode != kStore || !s || !s->m_block || s->m_blockNotOwned || s->m_fd >= 0 || bytes <= 0) return;
    // One byte of the block is kept spare: with capacity 1024 and position 1000, 23 more bytes
    // need no growth and 24 do.
    if (bytes > s->m_capacity - s->m_position - 1) {
        try {
            s->GrowBuffer(s->m_position + bytes);
        } catch (const CExcptMemory&) {
        }
    }
}

int64_t CBinArchive::GetLength() const { return m_stream ? m_stream->GetLength() : 0; }

uint8_t* CBinArchive::GetBuffer() const { return m_stream ? m_stream->GetBuffer() : nullptr; }

void CBinArchive::Rewind()
{
    if (m_stream) m_stream->Rewind();
}

// ---- values ----------------------------------------------------------------------

void CBinArchive::WriteStream(const void* data, size_t n)
{
    // Zero bytes succeed even without a stream.
    if (n && (!m_stream || m_stream->Write(data, n) != n)) throw CExcptFile(kFileShortWrite);
}

void CBinArchive::OverwriteStream(int64_t at, const void* data, size_t n)
{
    if (!m_stream) throw CExcptFile(kFileShortWrite);
    // The position to come back to, which need not be the end of the data.
    const int64_t end = m_stream->GetPosition();
    if (!m_stream->SeekTo(at)) throw CExcptFile(kFileShortWrite);
    WriteStream(data, n);
    if (!m_stream->SeekTo(end)) throw CExcptFile(kFileShortWrite);
}

void CBinArchive::ReadStream(void* data, size_t n)
{
    if (n && (!m_stream || m_stream->Read(data, n) != n)) throw CExcptFile(kFileShortRead);
}

void CBinArchive::Exchange32(int32_t& v)
{
    // Every mode but load takes the write branch, so without a stream this throws the short-write
    // error.
    if (IsLoading()) v = ReadInt();
    else WriteInt(v);
}

void CBinArchive::Exchange32(uint32_t& v)
{
    if (IsLoading()) v = ReadUInt();
    else WriteUInt(v);
}

// ---- strings ---------------------------------------------------------------------

void CBinArchive::WriteString(const CStr& text)
{
    uint32_t length = uint32_t(text.GetLength());
    // Ten bytes hold the longest header: three of marker, the 0xFF, two of 0xFFFF and four of
    // length. A length of 300 is stored as FF FE FF FF 2C 01, followed by 600 bytes of text.
    uint8_t head[10] = {0xFF, 0xFE, 0xFF};
    size_t n = 3;
    // 255 cannot go in the single byte, because 0xFF there announces a wider length.
    if (length <= 254) {
        head[n++] = uint8_t(length);
    } else if (length < 0xFFFE) {
        head[n++] = 0xFF;
        PutLE(head + n, length, 2);
        n += 2;
    } else {
        head[n++] = 0xFF;
        PutLE(head + n, 0xFFFF, 2);
        PutLE(head + n + 2, length, 4);
        n += 6;
    }
    WriteRaw(head, n);
    WriteRaw(text.GetString(), size_t(length) * 2);
}

uint32_t CBinArchive::ReadLength32()
{
    uint32_t length = ReadUInt();
    return length == 0xFFFFFFFF ? 0 : length;
}

void CBinArchive::ReadString(CStr& text)
{
    uint32_t length = ReadByte();
    if (length == 0xFF) {
        // The stored bytes FE FF read back as 0xFFFE, the marker. With any other value, those two
        // bytes are dropped and the 32-bit length of the older form follows.
        if (ReadUShort() != kUtf16Marker) {
            length = ReadLength32();
        } else if ((length = ReadByte()) == 0xFF) {
            length = ReadUShort();
            if (length == 0xFFFF) length = ReadLength32();
        }
    }
    if (length == 0) {
        text.Empty();
        return;
    }
    // A damaged length is caught here, before memory is requested for it.
    if (!m_stream || !m_stream->HasBytesAhead(int64_t(length) * 2)) throw CExcptFile(kFileShortRead);
    int count = int(std::min<uint32_t>(length, INT32_MAX));  // beyond a string's reach: bad_alloc
    text.SetLength(count);
    ReadBytes(text.GetBuffer(count), size_t(length) * 2);
}

// ---- CRC trailer -----------------------------------------------------------------

// The CRC-32 of the stream's first length bytes in one pass: over a memory block where
// it lies, kept while a buffered file was written, else read through in large blocks.
uint32_t CBinArchive::CrcOfData(int64_t length, bool& ok)
{
    CFileStream* s = m_stream;
    uint32_t crc = 0;
    if (s->GetBuffer()) return Crc32_Continue(0, s->GetBuffer(), size_t(length));
    if (m_mode == kStore && s->GetTrackedCrc(length, crc)) return crc;
    // Reads on from the current position, which CrcTrailer has set to 0. Data of 2.5 MiB is taken
    // as two pieces of 1 MiB and one of half that.
    constexpr int64_t kPiece = int64_t(1) << 20;
    const size_t size = size_t(std::min(length, kPiece));
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[size]);
    ok = piece != nullptr;
    for (int64_t left = length; ok && left > 0;) {
        size_t want = size_t(std::min<int64_t>(left, kPiece));
        ok = s->Read(piece.get(), want) == want;
        crc = Crc32_Continue(crc, piece.get(), want);
        left -= int64_t(want);
    }
    return crc;
}

void CBinArchive::CrcTrailer()
{
    CFileStream* s = m_stream;
    if (!s || (m_mode != kLoad && m_mode != kStore)) throw CExcptFile(kFileBadCrc);
    bool load = m_mode == kLoad;
    // When loading, the last four bytes are the trailer and do not count as data.
    int64_t length = s->GetLength() - (load ? 4 : 0);
    bool ok = length > (load ? 5 : 1) && s->Rewind();

    // The stored value is Crc32_Update chained over blocks of 3000 bytes, then over the
    // length, which is mixed into the CRC but never written.
    uint32_t v = ok ? Crc32_BlockChain(CrcOfData(length, ok), length, int64_t(kCrcBlock)) : 0;
    // Tested again because CrcOfData clears ok when memory or a read fails, and v is then
    // meaningless. For 7000 bytes v stands for blocks of 3000, 3000 and 1000, and the length is
    // mixed in as 58 1B and six zero bytes.
    if (ok) {
        uint8_t size[8];
        PutLE(size, uint64_t(length), 8);
        v = Crc32_Update(size, sizeof size, v);
        uint8_t trailer[4];
        if (load) {
            ok = s->SeekToEnd() >= 4 && s->SeekBy(-4) >= 0 && s->Read(trailer, 4) == 4 &&
                 (uint32_t(trailer[0]) | uint32_t(trailer[1]) << 8 | uint32_t(trailer[2]) << 16 |
                  uint32_t(trailer[3]) << 24) == v;
        } else {
            PutLE(trailer, v, 4);
            // Written through at once: a trailer lost later would go unnoticed.
            ok = s->SeekToEnd() >= 0 && s->Write(trailer, 4) == 4 && s->FlushPending();
        }
    }
    // Comes before the throw, so that a failed check also tries to leave the stream at 0.
    s->Rewind();
    if (!ok) throw CExcptFile(kFileBadCrc);
}

}  // namespace velmor
