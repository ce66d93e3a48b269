// CFileStream: the byte stream under every file the program reads or writes at once,
// over a file or over a growable memory block that stands in for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/Str.h"
#include "platform/fs/fileio/FileIo.h"

namespace velmor {

// Open flags.
inline constexpr uint32_t kOpenReadOnly = 0x1;        // read only; the file must exist
inline constexpr uint32_t kOpenWriteOnly = 0x2;
inline constexpr uint32_t kOpenReadWrite = 0x4;       // the defaults: read and write, open always
inline constexpr uint32_t kOpenCreateAlways = 0x8;    // an existing file is emptied
inline constexpr uint32_t kOpenTemporary = 0x10;      // a new "~" file in the temporary folder, deleted on close
inline constexpr uint32_t kOpenShareNone = 0x100;
inline constexpr uint32_t kOpenShareWriteOnly = 0x200;  // others may write (and delete) but not read
inline constexpr uint32_t kOpenDenyWrite = 0x400;
inline constexpr uint32_t kOpenDenyDelete = 0x800;
inline constexpr uint32_t kOpenNoBuffering = 0x1000;
inline constexpr uint32_t kOpenRandomAccess = 0x2000;
inline constexpr uint32_t kOpenSequentialScan = 0x4000;
inline constexpr uint32_t kOpenWriteThrough = 0x8000;
inline constexpr uint32_t kOpenOwnFile = 0x10000;     // a file of the program's own folders: made
                                                      // user-only, a symbolic link in its place refused

// A memory block the stream handed over to its caller.
struct HeapBlockFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using HeapBlock = std::unique_ptr<uint8_t[], HeapBlockFree>;

class CFileStream {
public:
    CFileStream() = default;
    CFileStream(const CStr& path, uint32_t flags);  // throws CExcptFile
    virtual ~CFileStream();
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    // A memory stream. A size above 0 is raised to at least 10000 bytes and is both the
    // first capacity and the growth step; writes past the capacity at least double it.
    // 0 makes a stream without a block.
    void InitInMemory(int64_t initialSize);
    // Reads over a caller's block, which is never grown, written or freed.
    void InitOnBuffer(const void* data, size_t size);
    // Over a caller's open descriptor, which the stream never closes.
    void InitOnHandle(int fd);

    // Opens a file (see the open flags). With throwOnFailure a failure throws
    // CExcptFile 0 (not found), 1 (any other failure, sharing included) or 2 (an
    // unreachable network share, or a path shorter than 2 code units); without it the
    // stream simply has no file and the result is false.
    virtual bool Open(const CStr& path, uint32_t flags, bool throwOnFailure = true);
    // Both return the byte count done: 0 for n = 0, on failure, or without file or block.
    virtual size_t Read(void* buffer, size_t n);
    virtual size_t Write(const void* buffer, size_t n);
    virtual bool Flush();
    virtual int64_t GetPosition();
    // origin 0 = begin, 1 = current, 2 = end. The new position, or -1 when there is
    // neither file nor block or the file seek fails. A memory stream is never
    // positioned outside its data.
    virtual int64_t Seek(int64_t offset, int origin);

    int64_t SeekBy(int64_t offset) { return Seek(offset, 1); }
    bool SeekTo(int64_t position) { return Seek(position, 0) == position; }
    int64_t SeekToEnd() { return Seek(0, 2); }
    bool Rewind() { return Seek(0, 0) == 0; }

    int64_t GetLength();
    // File: moves to n and ends the file there. Memory: resizes the block as
    // GrowBuffer(n) does and cuts the data to at most n bytes.
    bool SetLength(int64_t n);
    bool IsEOF() { return GetPosition() >= GetLength(); }
    void Close();

    // Memory: the capacity becomes the smallest multiple of the growth step above size.
    // False for a stream without a block or over a caller's block. Throws CExcptMemory
    // when the block cannot grow, keeping the old one.
    bool GrowBuffer(int64_t size);
    // Hands an owned block to the caller and leaves the stream without one; null
    // when there is none or the block is the caller's.
    HeapBlock DetachBuffer();
    // Position 0 and data size min(n, capacity), after the caller filled the block itself.
    bool ResetData(int64_t n);
    uint8_t* GetBuffer() const { return m_block; }

    bool SetWriteTime(FileTime time);  // flushes first
    FileTime GetWriteTime();           // 0 without a file or on failure

    const CStr& GetPath() const { return m_path; }
    // The last component of the path, with and without its extension.
    CStr GetFileName() const;
    CStr GetFileTitle() const;

    // Values read from the current position; 0 when fewer bytes than the width remain.
    // Big-endian values are assembled most significant byte first.
    uint8_t ReadByte();
    uint32_t ReadLE32();
    uint16_t ReadBE16();
    uint32_t ReadBE24();
    uint32_t ReadBE32();
    uint64_t ReadBE64();

private:
    friend class CBinArchive;

    static constexpr size_t kIoBuffer = size_t(1) << 16;

    // For a file that nothing but this object reaches (an archive's own file): reads
    // ahead and writes behind through a private buffer, at explicit file offsets.
    // Others see the writes after Flush, GetLength, SetLength, a seek from the end or
    // Close; a write behind that fails makes every later transfer fail.
    void UseBuffer();
    bool FlushPending();
    // For a buffered file just emptied: the CRC-32 of what is written is kept as it
    // goes to the file, rewrites included, so that a trailer needs no second pass.
    void TrackCrc();
    // The CRC-32 of the file's length bytes, when it was kept over all of them.
    bool GetTrackedCrc(int64_t length, uint32_t& crc);
    void CrcWritten(const uint8_t* data, size_t n, int64_t at);

    // The archive's fast paths: a copy within the memory block or the file buffer
    // alone, false when the bytes do not all lie there (Read or Write then does it).
    bool ReadInPlace(void* out, size_t n)
    {
        if (n == 0) return true;
        if (m_block) {
            if (m_dataSize - m_position < int64_t(n)) return false;
            std::memcpy(out, m_block + m_position, n);
            m_position += int64_t(n);
            return true;
        }
        const int64_t at = m_filePos - m_ioStart;
        if (!m_io || m_ioPending || at < 0 || at + int64_t(n) > int64_t(m_ioLength)) return false;
        std::memcpy(out, m_io.get() + at, n);
        m_filePos += int64_t(n);
        return true;
    }
    bool WriteInPlace(const void* in, size_t n)
    {
        if (n == 0) return true;
        if (m_block) {
            // Keeps the spare byte Write leaves after the data.
            if (m_blockNotOwned || m_capacity - m_position - 1 < int64_t(n)) return false;
            std::memcpy(m_block + m_position, in, n);
            m_position += int64_t(n);
            if (m_position > m_dataSize) m_dataSize = m_position;
            return true;
        }
        const int64_t at = m_filePos - m_ioStart;
        if (!m_ioPending || at < 0 || at > int64_t(m_ioLength) || size_t(at) + n > kIoBuffer) return false;
        std::memcpy(m_io.get() + at, in, n);
        if (size_t(at) + n > m_ioLength) m_ioLength = size_t(at) + n;
        m_filePos += int64_t(n);
        return true;
    }
    // Position, seek and length for the archive's chunks, without a call where the
    // stream is memory or a buffered file (only for a plain CFileStream).
    int64_t TellInPlace()
    {
        if (m_io) return m_filePos;
        return m_block && m_fd < 0 ? m_position : GetPosition();
    }
    bool SeekInPlace(int64_t position)
    {
        if (m_io) {
            if (m_ioFailed || position < 0) return false;
            m_filePos = position;
            return true;
        }
        if (!m_block || m_fd >= 0) return SeekTo(position);
        if (position < 0 || position > m_dataSize) return false;
        m_position = position;
        return true;
    }
    int64_t LengthInPlace()
    {
        if (m_io && !m_ioPending && m_ioFileSize >= 0) return m_ioFileSize;
        return m_block && m_fd < 0 ? m_dataSize : GetLength();
    }
    // Rewrites n bytes already written at a position, the position unchanged: false when
    // they do not all lie in the memory block or in the writes waiting in the buffer.
    bool OverwriteInPlace(int64_t at, const void* in, size_t n)
    {
        if (at < 0) return false;
        if (m_block) {
            if (m_blockNotOwned || at + int64_t(n) > m_dataSize) return false;
            std::memcpy(m_block + at, in, n);
            return true;
        }
        if (!m_ioPending || at < m_ioStart || at + int64_t(n) > m_ioStart + int64_t(m_ioLength)) return false;
        std::memcpy(m_io.get() + (at - m_ioStart), in, n);
        return true;
    }
    // At least n bytes lie between the position and the end of the data.
    bool HasBytesAhead(int64_t n);
    size_t ReadBuffered(uint8_t* out, size_t n);
    size_t WriteBuffered(const uint8_t* in, size_t n);
    uint64_t ReadBE(int width);

    CStr m_path;                    // the generated name for a temporary file
    int m_fd = -1;
    bool m_deleteOnClose = false;
    bool m_handleNotOwned = false;
    uint8_t* m_block = nullptr;
    bool m_blockNotOwned = false;
    int64_t m_capacity = 0;
    int64_t m_growStep = 0;
    int64_t m_position = 0;
    int64_t m_dataSize = 0;

    std::unique_ptr<uint8_t[]> m_io;  // the file buffer, when in use
    int64_t m_ioStart = 0;            // file offset of its first byte
    size_t m_ioLength = 0;            // bytes read ahead, or bytes waiting to be written
    bool m_ioPending = false;         // it holds writes
    bool m_ioFailed = false;
    int64_t m_filePos = 0;            // the position while buffered
    int64_t m_ioFileSize = -1;        // the file's size while buffered; -1: ask the file
    bool m_crcKept = false;           // m_crc is the CRC-32 of the file's first m_crcEnd bytes
    uint32_t m_crc = 0;
    int64_t m_crcEnd = 0;
};

// Copies n bytes from source to destination in pieces of at most 5012 bytes, ending
// early when the source gives nothing more. Returns the count of the last write.
size_t Stream_Copy(int64_t n, CFileStream& destination, CFileStream& source);

// A "//server/..." path counts as connected when a share of that server is mounted
// now; the program never mounts one itself. True for other paths, false for a path
// shorter than 2 code units.
bool Net_ConnectUncServer(const CStr& path);

}  // namespace velmor
