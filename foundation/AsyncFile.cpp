/*
 * Writes a file in large sector-aligned blocks while the caller goes on filling the next one.
 * Write gathers bytes in m_current, and Launch moves a full block to m_inFlight and starts it.
 * GetFreeBuffer reuses finished blocks or waits for the oldest. Going back over written data loads
 * a smaller read-back block, once the writes it overlaps are over. An error may therefore show
 * only in a later Write or in Close, which waits for everything and cuts the file to m_end.
 */
#include "foundation/AsyncFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/FileStream.h"

namespace velmor {
namespace {

constexpr int32_t kWriteBufferBytes = 1000000;
constexpr int32_t kReadBackBytes = 5000;
constexpr int32_t kMaxInFlight = 10;

// With 512-byte sectors, position 1300 gives 1024.
int64_t SectorStart(int64_t position, uint32_t sectorSize) { return position - position % sectorSize; }

}  // namespace

// ---- CAsyncFileBuf ---------------------------------------------------------------

CAsyncFileBuf::CAsyncFileBuf(bool readBack, uint32_t sectorSize, FsAsyncFile* file)
    : m_file(file), m_sectorSize(sectorSize ? sectorSize : 512), m_readBack(readBack)
{
    int64_t raw = int64_t(m_sectorSize) + (readBack ? kReadBackBytes : kWriteBufferBytes);
    // With 512-byte sectors a write block holds 1000448 bytes and a read-back block 5120. The
    // minimum matters for large sectors: at 65536, a read-back block would otherwise round down to
    // a single sector.
    raw = std::max<int64_t>(raw, 2 * int64_t(m_sectorSize));
    // Allocated at a sector boundary, so the data starts the block and the capacity is
    // the whole sectors of the raw size.
    m_capacity = int32_t(raw - raw % m_sectorSize);
    // aligned_alloc wants a size that is a multiple of the alignment, which the rounding above
    // ensures.
    m_data = static_cast<uint8_t*>(std::aligned_alloc(m_sectorSize, size_t(m_capacity)));
    if (!m_data) throw std::bad_alloc();
}

CAsyncFileBuf::~CAsyncFileBuf()
{
    // The writer thread may still be reading the data.
    if (m_file) m_file->Poll(m_op, true);
    std::free(m_data);
}

// Full mode loads the whole block for patching. Otherwise only the bytes before the position are
// kept, since the block's write starts at the sector boundary and would overwrite them.
void CAsyncFileBuf::ReadBack(int64_t position, bool fullMode)
{
    m_op.Reset();
    m_fileOffset = SectorStart(position, m_sectorSize);
    const int32_t before = int32_t(position - m_fileOffset);
    if (!fullMode && before == 0) {
        m_filled = m_writeOffset = 0;
        return;
    }
    // Direct I/O reads whole sectors even when only the start of one is wanted.
    const int32_t length = fullMode ? m_capacity : int32_t(m_sectorSize);
    int64_t got = m_file ? m_file->ReadAt(m_data, size_t(length), m_fileOffset) : -1;
    if (got < 0) got = 0;
    // Clears what the read did not supply, so no stale memory reaches the file.
    std::memset(m_data + got, 0, size_t(length - got));
    // For position 1300 in a sector at 1024, the short mode keeps 276 bytes and writing goes on
    // behind them.
    m_filled = m_writeOffset = fullMode ? int32_t(got) : before;
}

bool CAsyncFileBuf::StartWrite()
{
    if (!m_file || !m_data || m_error || m_filled == 0) return false;
    if (m_filled < m_capacity) {
        // Pads to the next sector boundary: 700 bytes become 1024, and an exact 1024 becomes 1536.
        // The capacity is whole sectors and larger than m_filled, so the padding stays inside the
        // block.
        const int32_t padded = int32_t((m_filled / m_sectorSize + 1) * m_sectorSize);
        std::memset(m_data + m_filled, 0, size_t(padded - m_filled));
        m_filled = padded;
    }
    m_writeLength = std::min(m_filled, m_capacity);
    if (!m_file->StartWrite(m_op, m_data, size_t(m_writeLength), m_fileOffset)) {
        m_error = true;
        return false;
    }
    return true;
}

// False means either still pending or failed; HasError tells the two apart.
bool CAsyncFileBuf::Poll(bool wait)
{
    if (!m_file) return !m_error;
    switch (m_file->Poll(m_op, wait)) {
    case FsAsyncOp::Done: return true;
    case FsAsyncOp::Pending: return false;
    case FsAsyncOp::Failed: m_error = true; return false;
    case FsAsyncOp::Idle: break;
    }
    return !m_error;  // never started: nothing was to be written
}

bool CAsyncFileBuf::SetPos(int64_t position)
{
    // The position just behind the block is refused too, so the caller starts a new block there.
    if (position < m_fileOffset || position >= m_fileOffset + m_capacity) return false;
    const int32_t offset = int32_t(position - m_fileOffset);
    // The block may hold bytes of an earlier use beyond the filled length.
    if (offset > m_filled) std::memset(m_data + m_filled, 0, size_t(offset - m_filled));
    m_writeOffset = offset;
    // Moving back does not shorten the block, so the bytes after the new position are still
    // written.
    m_filled = std::max(m_filled, offset);
    return true;
}

int32_t CAsyncFileBuf::Put(const uint8_t* bytes, int64_t count)
{
    if (m_error || count <= 0) return 0;
    // Takes only what fits; CAsyncFile::Write brings the rest to the next block.
    const int32_t n = int32_t(std::min<int64_t>(count, m_capacity - m_writeOffset));
    std::memcpy(m_data + m_writeOffset, bytes, size_t(n));
    m_writeOffset += n;
    m_filled = std::max(m_filled, m_writeOffset);
    return n;
}

void CAsyncFileBuf::Reset()
{
    // The old bytes stay in the block, which is why SetPos and StartWrite clear the gaps they
    // create.
    m_filled = m_writeOffset = m_writeLength = 0;
    m_fileOffset = 0;
    m_op.Reset();
}

bool CAsyncFileBuf::Overlaps(int64_t offset, int64_t n) const
{
    const int64_t length = std::max(m_writeLength, m_filled);
    // Both ranges exclude their end: a block at 1024 with 1536 bytes does not overlap a range
    // starting at 2560.
    return offset < m_fileOffset + length && m_fileOffset < offset + n;
}

// ---- CAsyncFile ------------------------------------------------------------------

CAsyncFile::CAsyncFile() = default;

// The result of Close is lost here; a caller who needs it has to call Close first.
CAsyncFile::~CAsyncFile() { Close(); }

bool CAsyncFile::Open(const CFilePathPtr& path, bool owned)
{
    Close();
    m_path = path.GetText();
    m_end = m_position = 0;
    auto fail = [this] {
        m_path.Empty();
        return false;
    };
    if (m_path.GetLength() <= 2) return fail();
    // Network shares are written through the cache, in 512-byte sectors.
    const bool network = path.IsUNC();
    if (network && !Net_ConnectUncServer(m_path)) return fail();
    auto file = std::make_unique<FsAsyncFile>();
    if (file->Create(m_path.ToUtf8(), !network, owned) != FsStatus::Ok) return fail();
    m_sectorSize = file->GetSectorSize();
    // Set only after success, so a failed Open leaves the object closed and Write refuses data.
    m_file = std::move(file);
    m_failed = false;
    return true;
}

bool CAsyncFile::Write(const void* bytes, int64_t count)
{
    if (count <= 0) return true;
    if (!m_file || !bytes) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        if (!m_current) {
            const int64_t start = SectorStart(m_position, m_sectorSize);
            if (m_position < m_end) {
                // Going back over written data: read the block around the position first.
                auto buffer = std::make_unique<CAsyncFileBuf>(true, m_sectorSize, m_file.get());
                // Bytes still in flight may not be in the file yet, and the read below would miss
                // them.
                CompleteWritesOver(start, buffer->GetCapacity());
                buffer->ReadBack(m_position, true);
                // ReadBack leaves the write offset behind the loaded data; this brings it back to
                // the position.
                buffer->SetPos(m_position);
                m_current = std::move(buffer);
            } else {
                BufPtr buffer = GetFreeBuffer();
                if (!buffer || buffer->HasError()) return false;
                m_current = std::move(buffer);
                m_current->SetFileOffset(start);
                // Appending at 1300 shares the sector at 1024 with earlier data, so its first 276
                // bytes are read back after any write over that sector is complete.
                if (start != m_position) {
                    CompleteWritesOver(start, m_sectorSize);
                    m_current->ReadBack(m_position, false);
                }
            }
        }
        const int32_t n = m_current->Put(p, count);
        if (n == 0) return false;
        p += n;
        count -= n;
        m_position = m_current->GetFileOffset() + m_current->GetWriteOffset();
        m_end = std::max(m_end, m_position);
        // The move leaves m_current null, so the next round picks a new block.
        if (m_current->IsFull() && !Launch(std::move(m_current))) return false;
    }
    return true;
}

bool CAsyncFile::Seek(int64_t position)
{
    if (position < 0) return false;
    // A position inside the current block only moves its offset; any other sends the block off,
    // even partly filled. A failed start stays marked on the buffer in flight. Seeking alone does
    // not raise m_end, so a gap without a later write is not kept.
    if (m_current && !m_current->SetPos(position)) Launch(std::move(m_current));
    m_position = position;
    return true;
}

bool CAsyncFile::SeekRelative(int64_t offset)
{
    int64_t position;
    // A sum that overflows is refused here, a negative one by Seek.
    return !__builtin_add_overflow(m_position, offset, &position) && Seek(position);
}

int64_t CAsyncFile::SeekToEnd()
{
    Seek(m_end);
    return m_end;
}

bool CAsyncFile::WriteBE16(uint16_t value)
{
    const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    return Write(b, 2);
}

bool CAsyncFile::WriteBE24(uint32_t value)
{
    // The top eight bits are dropped: 0x00123456 is written as 12 34 56.
    const uint8_t b[3] = {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return Write(b, 3);
}

bool CAsyncFile::WriteLE32(uint32_t value)
{
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Write(b, 4);
}

bool CAsyncFile::WriteBE32(uint32_t value)
{
    const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return Write(b, 4);
}

bool CAsyncFile::WriteLE64(uint64_t value)
{
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(value >> (8 * i));
    return Write(b, 8);
}

bool CAsyncFile::WriteBE64(uint64_t value)
{
    uint8_t b[8];
    // The first byte is shifted by 56, so the highest one goes out first.
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(value >> (8 * (7 - i)));
    return Write(b, 8);
}

bool CAsyncFile::Close()
{
    if (!m_file) return true;
    if (m_current) Launch(std::move(m_current));
    // Every write, failed ones included, must be over before its buffer goes.
    for (auto* node = m_inFlight.GetHead(); node; node = node->next) {
        CAsyncFileBuf* buffer = node->Data()->get();
        // The loop continues after a failure, because the other buffers may still be in use by
        // their writes.
        if (!buffer->Poll(true) && buffer->HasError()) m_failed = true;
    }
    bool ok = !m_failed;
    // The buffers hold a plain pointer to the file and poll it when destroyed, so they must go
    // before m_file.
    m_inFlight.RemoveAll();
    m_free.RemoveAll();
    m_writeBuffers = 0;
    // Writes cover whole sectors; the file ends where the data ends.
    if (!m_file->SetLength(m_end)) ok = false;
    m_file->Close();
    m_file.reset();
    m_path.Empty();
    m_sectorSize = 0;
    m_failed = false;
    return ok;
}

CAsyncFile::BufPtr CAsyncFile::GetFreeBuffer()
{
    if (!ReapWrites(false)) return nullptr;
    if (!m_free.IsEmpty()) return m_free.RemoveHead();
    if (m_inFlight.GetCount() >= kMaxInFlight) {
        CAsyncFileBuf* oldest = m_inFlight.GetHead()->Data()->get();
        // A failed write stays in flight, so that every later write fails as well.
        if (!oldest->Poll(true)) {
            m_failed = true;
            return nullptr;
        }
        BufPtr buffer = m_inFlight.RemoveHead();
        // A read-back block is too small to serve as a write block, so it is freed and a new one
        // made.
        if (!buffer->IsReadBack()) {
            buffer->Reset();
            return buffer;
        }
    }
    return NewWriteBuffer();
}

bool CAsyncFile::ReapWrites(bool wait)
{
    for (auto* node = m_inFlight.GetHead(); node;) {
        // Taken first, because removing the node would lose the way to the next.
        auto* next = node->next;
        CAsyncFileBuf* buffer = node->Data()->get();
        if (buffer->Poll(wait)) {
            // Moved out before the node goes, which would otherwise destroy the buffer with it.
            BufPtr done = std::move(*node->Data());
            m_inFlight.RemoveNode(node);
            if (!done->IsReadBack()) {
                done->Reset();
                m_free.AddTail(std::move(done));
            }
        } else if (buffer->HasError()) {
            m_failed = true;
            return false;
        }
        node = next;
    }
    return true;
}

bool CAsyncFile::Launch(BufPtr buffer)
{
    // Read-back buffers count as well: a patch waits for the oldest write to make room.
    if (m_inFlight.GetCount() >= kMaxInFlight && m_inFlight.GetHead()->Data()->get()->Poll(true))
        ReapWrites(false);
    CAsyncFileBuf* started = buffer.get();
    // Listed before it starts, so that even a failed start is found by ReapWrites and Close.
    m_inFlight.AddTail(std::move(buffer));
    return started->StartWrite();
}

void CAsyncFile::CompleteWritesOver(int64_t offset, int64_t n)
{
    for (auto* node = m_inFlight.GetHead(); node; node = node->next) {
        CAsyncFileBuf* buffer = node->Data()->get();
        // The result can be ignored here: a failure stays marked on the buffer, which remains in
        // the list.
        if (buffer->Overlaps(offset, n)) buffer->Poll(true);
    }
}

CAsyncFile::BufPtr CAsyncFile::NewWriteBuffer()
{
    auto buffer = std::make_unique<CAsyncFileBuf>(false, m_sectorSize, m_file.get());
    ++m_writeBuffers;
    return buffer;
}

}  // namespace velmor
