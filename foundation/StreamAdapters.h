// The two CDataStream adapters: over a CFileStream and over a block of memory. Both
// live inside their owners, which destroy them; the reference count is only counted.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/DataStream.h"
#include "foundation/FileStream.h"

namespace velmor {

class CFileIStream : public CDataStream {
public:
    explicit CFileIStream(CFileStream* stream) : m_stream(stream) {}

    int32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override { return m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    HResult Read(void* buffer, uint32_t count, uint32_t* done) override;
    // Reports the bytes the stream took; kHrCantSave when it took none of them.
    HResult Write(const void* buffer, uint32_t count, uint32_t* done) override;
    // From the end: the stream's size plus the (signed) offset.
    HResult Seek(int64_t offset, StreamOrigin origin, uint64_t* position) override;
    HResult Stat(DataStreamStat* stat) override;

private:
    std::atomic<int32_t> m_refs{1};
    CFileStream* m_stream;  // not owned
};

// Reads and writes inside the block, never beyond it: transfers are cut at its end and
// seeks are clamped to 0..size.
class CMemIStream : public CDataStream {
public:
    CMemIStream() = default;
    CMemIStream(void* block, int32_t size) { Attach(block, size); }
    // Another block (not owned), from position 0.
    void Attach(void* block, int32_t size);

    int32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override { return m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    HResult Read(void* buffer, uint32_t count, uint32_t* done) override;
    HResult Write(const void* buffer, uint32_t count, uint32_t* done) override;
    HResult Seek(int64_t offset, StreamOrigin origin, uint64_t* position) override;
    HResult Stat(DataStreamStat* stat) override;

    int32_t GetPosition() const { return m_position; }

private:
    std::atomic<int32_t> m_refs{1};
    uint8_t* m_block = nullptr;  // not owned
    int32_t m_size = 0;
    int32_t m_position = 0;
};

}  // namespace velmor
