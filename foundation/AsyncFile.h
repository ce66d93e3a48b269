// CAsyncFile: the writer of large output files (renders, the video cache) around the
// system cache, in sector-aligned buffers of about a megabyte with up to 10 writes
// running while the caller produces more. The caller sees a sequential file that it
// may seek back into to patch headers.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/FilePath.h"
#include "foundation/PoolList.h"
#include "foundation/Str.h"
#include "platform/fs/asyncio/AsyncIo.h"

namespace velmor {

// One I/O buffer: sector-aligned data at a sector-aligned file offset.
class CAsyncFileBuf {
public:
    // Raw sizes: a write buffer about a megabyte, a read-back buffer (made to patch
    // earlier data) about 5 KB; never less than two sectors.
    CAsyncFileBuf(bool readBack, uint32_t sectorSize, FsAsyncFile* file);
    CAsyncFileBuf(const CAsyncFileBuf&) = delete;
    CAsyncFileBuf& operator=(const CAsyncFileBuf&) = delete;
    ~CAsyncFileBuf();  // waits for its write first

    // Loads the block at position (rounded down to a sector): in full mode the whole
    // capacity, otherwise only the start of the sector before position. Bytes that
    // cannot be read are zero. Writes that cover the block must have completed.
    void ReadBack(int64_t position, bool fullMode);
    // Pads to whole sectors with zeros and queues the write; false without data or
    // after an error.
    bool StartWrite();
    // True when the write has completed or nothing was to be written.
    bool Poll(bool wait);
    // Moves the write offset to a file position inside the buffer; skipped bytes are zero.
    bool SetPos(int64_t position);
    // Copies what fits at the write offset; the count copied (none after an error).
    int32_t Put(const uint8_t* bytes, int64_t count);
    bool IsFull() const { return m_filled >= m_capacity && m_writeOffset >= m_filled; }
    void Reset();

    bool IsReadBack() const { return m_readBack; }
    bool HasError() const { return m_error; }
    int64_t GetFileOffset() const { return m_fileOffset; }
    void SetFileOffset(int64_t offset) { m_fileOffset = offset; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetFilled() const { return m_filled; }
    int32_t GetWriteOffset() const { return m_writeOffset; }
    // Whether the buffer's block meets the byte range [offset, offset + n).
    bool Overlaps(int64_t offset, int64_t n) const;

private:
    FsAsyncFile* m_file;
    uint32_t m_sectorSize;
    bool m_readBack;
    bool m_error = false;
    uint8_t* m_data = nullptr;  // sector-aligned, owned
    int32_t m_capacity = 0;
    int32_t m_filled = 0;
    int32_t m_writeOffset = 0;
    int64_t m_fileOffset = 0;
    int32_t m_writeLength = 0;  // of the write last queued
    FsAsyncOp m_op;
};

class CAsyncFile {
public:
    CAsyncFile();
    CAsyncFile(const CAsyncFile&) = delete;
    CAsyncFile& operator=(const CAsyncFile&) = delete;
    ~CAsyncFile();

    // Creates the file (emptying an existing one), closing an open one first. A network
    // path ("//server/share/...") is written buffered with 512-byte sectors; a local
    // one directly where its file system allows it. False for a path of 2 characters or
    // fewer, an unmounted share or a file that cannot be created. An owned file (the
    // media cache's) is made user-only and never written through a symbolic link.
    bool Open(const CFilePathPtr& path, bool owned = false);
    // Writes at the current position. False when a write failed (a full disk).
    bool Write(const void* bytes, int64_t count);
    // False only for a position below 0 (or beyond the 64-bit range).
    bool Seek(int64_t position);
    bool SeekRelative(int64_t offset);
    int64_t SeekToEnd();
    bool Rewind() { return Seek(0); }

    bool WriteByte(uint8_t value) { return Write(&value, 1); }
    bool WriteBE16(uint16_t value);
    bool WriteBE24(uint32_t value);  // the low 24 bits
    bool WriteLE32(uint32_t value);
    bool WriteBE32(uint32_t value);
    bool WriteLE64(uint64_t value);
    bool WriteBE64(uint64_t value);

    int64_t GetPosition() const { return m_position; }
    int64_t GetLength() const { return m_end; }  // the end of the written data
    bool IsOpen() const { return m_file != nullptr; }
    uint32_t GetSectorSize() const { return m_sectorSize; }
    int32_t GetInFlightCount() const { return m_inFlight.GetCount(); }
    // Write buffers made so far for this file and not freed.
    int32_t GetWriteBufferCount() const { return m_writeBuffers; }

    // Writes the current buffer, waits for every write, cuts the file back to the end of
    // the written data and closes it. False when a write or the cut failed.
    bool Close();

private:
    using BufPtr = std::unique_ptr<CAsyncFileBuf>;

    BufPtr GetFreeBuffer();
    bool ReapWrites(bool wait);
    // Appends the buffer to the in-flight list and queues its write.
    bool Launch(BufPtr buffer);
    // Completes the writes in flight that meet the byte range.
    void CompleteWritesOver(int64_t offset, int64_t n);
    BufPtr NewWriteBuffer();

    std::unique_ptr<FsAsyncFile> m_file;
    CStr m_path;
    uint32_t m_sectorSize = 0;
    CPoolList<BufPtr> m_inFlight;  // oldest first
    CPoolList<BufPtr> m_free;
    BufPtr m_current;
    int64_t m_end = 0;
    int64_t m_position = 0;
    int32_t m_writeBuffers = 0;
    bool m_failed = false;  // a write of this file failed
};

}  // namespace velmor
