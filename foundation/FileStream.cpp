/*
 * Moves bytes to and from a file descriptor or a memory block behind one set of read, write and
 * seek calls. Transfers and seeks try the private buffer m_io first, then the descriptor, then the
 * block. Open and the Init methods begin with Close, which releases the previous backing, so one
 * object can be reused. The private buffer holds either bytes read ahead or writes still waiting,
 * with m_ioPending telling which, and FlushPending is the step between the two. Two helpers at the
 * end copy between streams and look up mounted servers.
 */
#include "foundation/FileStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "foundation/Crc.h"
#include "foundation/Exceptions.h"
#include "foundation/FilePath.h"
#include "platform/folders/Folders.h"
#include "platform/fs/Mounts.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

constexpr int64_t kMinMemoryStep = 10000;
// Half the int64_t range, so the sum of two such sizes, or twice a capacity, cannot overflow.
constexpr int64_t kMaxBlock = std::numeric_limits<int64_t>::max() / 2;
constexpr size_t kCopyPiece = 5012;

// kOpenReadOnly outranks the other access and create flags: combined with kOpenCreateAlways it
// still opens the existing file and empties nothing.
FsOpenRequest RequestOf(uint32_t flags)
{
    FsOpenRequest r;
    if (flags & kOpenReadOnly) r.access = kFsAccessRead;
    else r.access = (flags & kOpenWriteOnly) ? kFsAccessWrite : kFsAccessRead | kFsAccessWrite;

    if (flags & kOpenShareNone) r.share = 0;
    else {
        r.share = kFsShareRead | kFsShareWrite;
        if (flags & kOpenShareWriteOnly) r.share = kFsShareWrite;
        // Applied after kOpenShareWriteOnly, so the two flags together leave no sharing at all.
        if (flags & kOpenDenyWrite) r.share &= ~kFsShareWrite;
    }

    if (flags & kOpenReadOnly) r.create = FsCreate::OpenExisting;
    else if (flags & kOpenCreateAlways) r.create = FsCreate::CreateAlways;
    else r.create = FsCreate::OpenAlways;

    r.hints = 0;
    if (flags & kOpenNoBuffering) r.hints |= kFsHintNoBuffering;
    if (flags & kOpenRandomAccess) r.hints |= kFsHintRandomAccess;
    if (flags & kOpenSequentialScan) r.hints |= kFsHintSequentialScan;
    if (flags & kOpenWriteThrough) r.hints |= kFsHintWriteThrough;
    if (flags & kOpenOwnFile) {
        r.mode = kFsOwnFileMode;
        r.refuseLinks = true;
    }
    return r;
}

int32_t CodeOf(FsStatus status)
{
    switch (status) {
    case FsStatus::NotFound: return kFileNotFound;
    case FsStatus::NoShare: return kFileNoNetShare;
    default: return kFileOpenFailed;
    }
}

}  // namespace

CFileStream::CFileStream(const CStr& path, uint32_t flags) { Open(path, flags, true); }

// Close drops the result of the last write behind, so a caller who must know that the data arrived
// calls Flush before this.
CFileStream::~CFileStream() { Close(); }

// ---- memory ----------------------------------------------------------------------

void CFileStream::InitInMemory(int64_t initialSize)
{
    Close();
    if (initialSize <= 0) return;
    int64_t size = std::min(std::max(initialSize, kMinMemoryStep), kMaxBlock);
    auto* block = static_cast<uint8_t*>(std::malloc(size_t(size)));
    if (!block) throw std::bad_alloc();
    m_block = block;
    m_capacity = size;
    // GrowBuffer divides by the step. Only this method creates an owned block, so such a block has
    // a step of at least 10000.
    m_growStep = size;
}

void CFileStream::InitOnBuffer(const void* data, size_t size)
{
    Close();
    if (!data) return;
    // Never written through: Write refuses a caller's block.
    m_block = static_cast<uint8_t*>(const_cast<void*>(data));
    m_blockNotOwned = true;
    m_capacity = m_dataSize = int64_t(std::min<size_t>(size, size_t(kMaxBlock)));
}

void CFileStream::InitOnHandle(int fd)
{
    Close();
    m_fd = fd;
    m_handleNotOwned = true;
}

bool CFileStream::GrowBuffer(int64_t size)
{
    if (!m_block || m_blockNotOwned) return false;
    size = std::max<int64_t>(size, 0);
    if (size > kMaxBlock - m_growStep) throw CExcptMemory(kMemCannotGrow);
    // Strictly above size, even at a multiple: with a step of 10000, 9999 gives 10000 and 10000
    // gives 20000. A small size shrinks the block.
    int64_t capacity = m_growStep * (size / m_growStep + 1);
    void* grown = std::realloc(m_block, size_t(capacity));
    if (!grown) throw CExcptMemory(kMemCannotGrow);
    m_block = static_cast<uint8_t*>(grown);
    m_capacity = capacity;
    // After shrinking, the position stays below the capacity, so the free space Write computes is
    // not negative.
    m_position = std::min(m_position, capacity - 1);
    m_dataSize = std::min(m_dataSize, capacity);
    return true;
}

// The data size is zeroed along with the block, so a caller who needs it asks GetLength first.
HeapBlock CFileStream::DetachBuffer()
{
    if (!m_block || m_blockNotOwned) return nullptr;
    HeapBlock block(m_block);
    m_block = nullptr;
    m_capacity = m_position = m_dataSize = 0;
    return block;
}

bool CFileStream::ResetData(int64_t n)
{
    if (!m_block) return false;
    m_position = 0;
    m_dataSize = std::clamp<int64_t>(n, 0, m_capacity);
    return true;
}

// ---- files -----------------------------------------------------------------------

bool CFileStream::Open(const CStr& path, uint32_t flags, bool throwOnFailure)
{
    // Must run before m_path changes: Close removes a temporary file by the name held there.
    Close();
    m_path = path;
    FsOpened opened;
    if (flags & kOpenTemporary) {
        std::string name;
        opened = Fs_CreateTemp(Folder_Get(FolderKind::Temp), "~", name);
        if (opened.status == FsStatus::Ok) {
            m_path = CStr(name.c_str());
            m_deleteOnClose = true;
        }
    } else if (path.GetLength() < 2) {
        opened.status = FsStatus::NoShare;
    } else {
        opened = Fs_Open(path.ToUtf8(), RequestOf(flags));
    }
    if (opened.status != FsStatus::Ok) {
        if (throwOnFailure) throw CExcptFile(CodeOf(opened.status));
        return false;
    }
    m_fd = opened.fd;
    return true;
}

size_t CFileStream::Read(void* buffer, size_t n)
{
    if (n == 0) return 0;
    if (m_io) return ReadBuffered(static_cast<uint8_t*>(buffer), n);
    if (m_fd >= 0) return Fs_Read(m_fd, buffer, n);
    if (!m_block || m_position >= m_dataSize) return 0;
    size_t count = size_t(std::min<int64_t>(m_dataSize - m_position, int64_t(std::min<size_t>(n, kMaxBlock))));
    std::memcpy(buffer, m_block + m_position, count);
    m_position += int64_t(count);
    return count;
}

size_t CFileStream::Write(const void* buffer, size_t n)
{
    if (n == 0) return 0;
    if (m_io) return WriteBuffered(static_cast<const uint8_t*>(buffer), n);
    if (m_fd >= 0) return Fs_Write(m_fd, buffer, n);
    if (!m_block || m_blockNotOwned) return 0;
    if (n > size_t(kMaxBlock)) throw CExcptMemory(kMemCannotGrow);
    // Growth leaves at least one spare byte after the data, and at least doubles the
    // block, so that a stream written in small pieces is copied a few times, not once
    // per step.
    if (m_capacity - m_position - 1 < int64_t(n))
        GrowBuffer(std::max(m_capacity + int64_t(n), std::min(2 * m_capacity, kMaxBlock - m_growStep)));
    // A 10000-byte block at position 9995 has 4 free bytes; writing 20 asks GrowBuffer for 20000,
    // which its rounding makes 30000.
    std::memcpy(m_block + m_position, buffer, n);
    m_position += int64_t(n);
    m_dataSize = std::max(m_dataSize, m_position);
    return n;
}

// Waiting writes must reach the file before Fs_Sync can cover them. If they fail the sync is
// skipped, and a memory stream gives false.
bool CFileStream::Flush() { return m_fd >= 0 && FlushPending() && Fs_Sync(m_fd); }

int64_t CFileStream::GetPosition()
{
    // Buffered transfers use explicit offsets, so the descriptor's own offset does not follow
    // them.
    if (m_io) return m_filePos;
    if (m_fd >= 0) return std::max<int64_t>(Fs_Seek(m_fd, 0, 1), 0);
    return m_block ? m_position : 0;
}

int64_t CFileStream::Seek(int64_t offset, int origin)
{
    // A buffered seek only moves m_filePos and leaves the buffer alone, except that a seek from
    // the end flushes through GetLength.
    if (m_io) {
        if (m_ioFailed || origin < 0 || origin > 2) return -1;
        int64_t base = origin == 0 ? 0 : origin == 1 ? m_filePos : GetLength();
        int64_t pos;
        if (__builtin_add_overflow(base, offset, &pos) || pos < 0) return -1;
        return m_filePos = pos;
    }
    if (m_fd >= 0) return Fs_Seek(m_fd, offset, origin);
    if (!m_block || origin < 0 || origin > 2) return -1;
    int64_t base = origin == 0 ? 0 : origin == 1 ? m_position : m_dataSize;
    int64_t pos;
    if (__builtin_add_overflow(base, offset, &pos)) pos = offset < 0 ? 0 : m_dataSize;
    // Targets out of range are clamped, not refused: with 100 data bytes, seeking to 500 returns
    // 100, which SeekTo then reports as false.
    m_position = std::clamp<int64_t>(pos, 0, m_dataSize);
    return m_position;
}

int64_t CFileStream::GetLength()
{
    if (m_io) {
        FlushPending();
        if (m_ioFileSize < 0) m_ioFileSize = Fs_GetSize(m_fd);
        return std::max<int64_t>(m_ioFileSize, 0);
    }
    if (m_fd >= 0) return std::max<int64_t>(Fs_GetSize(m_fd), 0);
    return m_block ? m_dataSize : 0;
}

bool CFileStream::SetLength(int64_t n)
{
    if (n < 0) return false;
    // The buffer may hold bytes beyond the new end, and the cached size is about to be wrong, so
    // both are dropped.
    if (m_io) {
        if (!FlushPending()) return false;
        m_ioLength = 0;
        m_ioFileSize = -1;
    }
    // A CRC that covers bytes cut off is of no use. A longer file keeps it, but GetTrackedCrc then
    // refuses because the lengths differ.
    if (m_crcKept && n < m_crcEnd) m_crcKept = false;
    if (m_fd >= 0) return Seek(n, 0) == n && Fs_SetSize(m_fd, n);
    // A larger n adds capacity, not data: a stream of 100 bytes still measures 100 after
    // SetLength(5000).
    if (!GrowBuffer(n)) return false;
    // A shorter length drops the data beyond it, as it does for a file.
    m_dataSize = std::min(m_dataSize, n);
    m_position = std::min(m_position, m_dataSize);
    return true;
}

void CFileStream::Close()
{
    // Waiting writes need both the buffer and the open descriptor, so they go first. A second
    // Close finds nothing left to release.
    if (m_io) FlushPending();
    m_io.reset();
    m_ioStart = m_filePos = 0;
    m_ioLength = 0;
    m_ioFileSize = -1;
    m_ioPending = m_ioFailed = m_crcKept = false;
    if (m_fd >= 0) {
        if (!m_handleNotOwned) Fs_Close(m_fd);
        if (m_deleteOnClose) Fs_Remove(m_path.ToUtf8());
    }
    if (m_block && !m_blockNotOwned) std::free(m_block);
    m_fd = -1;
    m_deleteOnClose = m_handleNotOwned = m_blockNotOwned = false;
    m_block = nullptr;
    m_capacity = m_growStep = m_position = m_dataSize = 0;
}

bool CFileStream::SetWriteTime(FileTime time)
{
    if (m_fd < 0) return false;
    Flush();
    return Fs_SetWriteTime(m_fd, time);
}

FileTime CFileStream::GetWriteTime()
{
    if (m_fd < 0) return 0;
    FlushPending();
    return Fs_GetWriteTime(m_fd);
}

// ---- buffered file ---------------------------------------------------------------

void CFileStream::UseBuffer()
{
    if (m_fd < 0 || m_io) return;
    m_filePos = std::max<int64_t>(Fs_Seek(m_fd, 0, 1), 0);
    m_io = std::make_unique<uint8_t[]>(kIoBuffer);
}

bool CFileStream::FlushPending()
{
    if (!m_ioPending) return !m_ioFailed;
    // Must precede the write: CrcWritten reads back the bytes about to be replaced.
    CrcWritten(m_io.get(), m_ioLength, m_ioStart);
    size_t written = Fs_WriteAt(m_fd, m_io.get(), m_ioLength, m_ioStart);
    // The bytes are given up even when the write fell short. m_ioFailed then stays set until
    // Close, and GetTrackedCrc refuses a CRC that already counts them.
    m_ioPending = false;
    m_ioFileSize = -1;
    if (written != m_ioLength) m_ioFailed = true;
    m_ioLength = 0;
    return !m_ioFailed;
}

bool CFileStream::HasBytesAhead(int64_t n)
{
    // Spares asking the file for its size: with 65536 bytes read ahead from offset 0 and position
    // 65530, n = 4 passes here, while n = 10 needs the length.
    if (m_io && !m_ioPending && m_filePos >= m_ioStart && m_filePos + n <= m_ioStart + int64_t(m_ioLength))
        return true;
    return GetLength() - GetPosition() >= n;
}

size_t CFileStream::ReadBuffered(uint8_t* out, size_t n)
{
    // Waiting writes go out first, so the read sees them and the buffer is free for reading ahead.
    if (!FlushPending()) return 0;
    size_t done = 0;
    while (done < n) {
        // With m_ioStart 65536, m_ioLength 100 and position 65600, 36 bytes are ahead; a read of
        // 50 copies them, then refills from 65636.
        int64_t ahead = m_ioStart + int64_t(m_ioLength) - m_filePos;
        if (m_filePos >= m_ioStart && ahead > 0) {
            size_t take = size_t(std::min<int64_t>(ahead, int64_t(n - done)));
            std::memcpy(out + done, m_io.get() + (m_filePos - m_ioStart), take);
            done += take;
            m_filePos += int64_t(take);
            continue;
        }
        if (n - done >= kIoBuffer) {
            size_t got = Fs_ReadAt(m_fd, out + done, n - done, m_filePos);
            done += got;
            m_filePos += int64_t(got);
            break;
        }
        m_ioStart = m_filePos;
        m_ioLength = Fs_ReadAt(m_fd, m_io.get(), kIoBuffer, m_filePos);
        if (m_ioLength == 0) break;
    }
    return done;
}

void CFileStream::TrackCrc()
{
    // Tracking has to start at offset 0, and the CRC-32 of no bytes is 0.
    if (!m_io || m_ioFailed || GetLength() != 0) return;
    m_crcKept = true;
    m_crc = 0;
    m_crcEnd = 0;
}

bool CFileStream::GetTrackedCrc(int64_t length, uint32_t& crc)
{
    // The flush comes first because it folds the waiting bytes into m_crc and may itself end the
    // tracking.
    if (!FlushPending() || !m_crcKept || m_crcEnd != length) return false;
    crc = m_crc;
    return true;
}

// Called before the bytes go to the file: a rewrite is folded in from the bytes it
// replaces, which are read back first (chunk lengths, a few bytes each).
void CFileStream::CrcWritten(const uint8_t* data, size_t n, int64_t at)
{
    if (!m_crcKept || n == 0) return;
    if (at > m_crcEnd) {  // a hole: its bytes were never seen
        m_crcKept = false;
        return;
    }
    // With m_crcEnd 100, writing 30 bytes at 90 patches 10 and appends 20, which moves m_crcEnd to
    // 120.
    size_t behind = size_t(std::min<int64_t>(m_crcEnd - at, int64_t(n)));
    if (behind) {
        // The write matters more than its CRC, so a failed allocation or read back only ends the
        // tracking.
        std::unique_ptr<uint8_t[]> before(new (std::nothrow) uint8_t[behind]);
        if (!before || Fs_ReadAt(m_fd, before.get(), behind, at) != behind) {
            m_crcKept = false;
            return;
        }
        m_crc = Crc32_Patch(m_crc, m_crcEnd, at, before.get(), data, behind);
    }
    m_crc = Crc32_Continue(m_crc, data + behind, n - behind);
    m_crcEnd += int64_t(n - behind);
}

size_t CFileStream::WriteBuffered(const uint8_t* in, size_t n)
{
    if (m_ioFailed) return 0;
    // Takes a write that overlaps or directly follows the waiting ones and still fits in the
    // buffer.
    if (WriteInPlace(in, n)) return n;
    if (!m_ioPending) m_ioLength = 0;  // bytes read ahead would go stale
    // With 60000 bytes waiting, 10000 more would exceed 65536: the 60000 go out and the new ones
    // start another run.
    if (m_ioPending && !FlushPending()) return 0;
    if (n >= kIoBuffer) {
        CrcWritten(in, n, m_filePos);
        size_t written = Fs_WriteAt(m_fd, in, n, m_filePos);
        m_ioFileSize = -1;
        // m_crc already counts bytes that did not arrive. The short count tells the caller, so
        // m_ioFailed is left alone.
        if (written != n) m_crcKept = false;
        m_filePos += int64_t(written);
        return written;
    }
    if (!m_ioPending) {
        m_ioPending = true;
        m_ioStart = m_filePos;
    }
    std::memcpy(m_io.get() + m_ioLength, in, n);
    m_ioLength += n;
    m_filePos += int64_t(n);
    return n;
}

CStr CFileStream::GetFileName() const { return CFilePathPtr(m_path).GetFileName(); }

CStr CFileStream::GetFileTitle() const { return CFilePathPtr(m_path).GetFileTitle(); }

// ---- typed readers ---------------------------------------------------------------

uint64_t CFileStream::ReadBE(int width)
{
    // The width must be 1 to 8. A short read returns 0 but has still consumed its bytes, and looks
    // the same as a stored 0.
    uint8_t b[8];
    if (Read(b, size_t(width)) != size_t(width)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | b[i];
    return v;
}

uint8_t CFileStream::ReadByte() { return uint8_t(ReadBE(1)); }
uint16_t CFileStream::ReadBE16() { return uint16_t(ReadBE(2)); }
uint32_t CFileStream::ReadBE24() { return uint32_t(ReadBE(3)); }
uint32_t CFileStream::ReadBE32() { return uint32_t(ReadBE(4)); }
uint64_t CFileStream::ReadBE64() { return ReadBE(8); }

uint32_t CFileStream::ReadLE32()
{
    uint8_t b[4];
    if (Read(b, 4) != 4) return 0;
    // Widening before the shift keeps a last byte of 0x80 or more out of the sign bit of int.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// ---- module functions ------------------------------------------------------------

size_t Stream_Copy(int64_t n, CFileStream& destination, CFileStream& source)
{
    uint8_t piece[kCopyPiece];
    // Holds only the latest piece: copying 12000 bytes writes 5012, 5012 and 1976, and returns
    // 1976.
    size_t written = 0;
    while (n > 0) {
        size_t got = source.Read(piece, size_t(std::min<int64_t>(n, int64_t(kCopyPiece))));
        if (got == 0) break;
        written = destination.Write(piece, got);
        if (written != got) break;
        n -= int64_t(got);
    }
    return written;
}

bool Net_ConnectUncServer(const CStr& path)
{
    if (path.GetLength() < 2) return false;
    if (path.GetAt(0) != u'/' || path.GetAt(1) != u'/') return true;
    std::string text = path.ToUtf8();
    // "//srv/share" gives "srv"; without a further slash the count is huge and substr takes the
    // rest.
    std::string server = text.substr(2, text.find('/', 2) - 2);
    if (server.empty()) return false;
    std::u16string wanted = Wide_FromAnsi(server);
    for (const MountEntry& mount : Mount_List()) {
        std::string share = Mount_ShareName(mount);  // "//server/..." or empty
        // Must precede substr(2), which throws on an empty string.
        if (share.empty()) continue;
        std::u16string host = Wide_FromAnsi(share.substr(2, share.find('/', 2) - 2));
        if (Wide_CompareNoCase(host.c_str(), wanted.c_str()) == 0) return true;
    }
    return false;
}

}  // namespace velmor
