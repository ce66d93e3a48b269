/*
 * Puts the CDataStream interface over a file stream and over a fixed block of memory. The file
 * adapter keeps no position of its own and forwards to the stream, while the memory adapter tracks
 * one and keeps it within 0..size, which its transfer arithmetic relies on. Short transfers show
 * in the done count, not in the result.
 */
#include "foundation/StreamAdapters.h"

#include <algorithm>
#include <cstring>

namespace velmor {

// ---- CFileIStream ----------------------------------------------------------------

HResult CFileIStream::Read(void* buffer, uint32_t count, uint32_t* done)
{
    // A missing stream or buffer reads 0 bytes and still returns kHrOk, so the caller must look at
    // done.
    size_t n = m_stream && buffer ? m_stream->Read(buffer, count) : 0;
    if (done) *done = uint32_t(n);
    return kHrOk;
}

HResult CFileIStream::Write(const void* buffer, uint32_t count, uint32_t* done)
{
    size_t n = m_stream && buffer ? m_stream->Write(buffer, count) : 0;
    if (done) *done = uint32_t(n);
    // A partial write succeeds: 60 of 100 bytes returns kHrOk with done 60.
    return n == 0 && count > 0 ? kHrCantSave : kHrOk;
}

HResult CFileIStream::Seek(int64_t offset, StreamOrigin origin, uint64_t* position)
{
    if (origin != StreamOrigin::Set && origin != StreamOrigin::Current && origin != StreamOrigin::End)
        return kHrInvalidFunction;
    if (!m_stream) return kHrFail;
    int64_t now;
    if (origin == StreamOrigin::End) {
        int64_t target;
        // Length 100 with offset -10 seeks to 90 from the start. An overflowing sum is refused
        // before the stream moves.
        if (__builtin_add_overflow(m_stream->GetLength(), offset, &target)) return kHrInvalidArg;
        now = m_stream->Seek(target, 0);
    } else {
        // The enum value is passed as the stream's own origin code, so the two numberings must
        // agree.
        now = m_stream->Seek(offset, int(origin));
    }
    if (now < 0) return kHrFail;
    if (position) *position = uint64_t(now);
    return kHrOk;
}

HResult CFileIStream::Stat(DataStreamStat* stat)
{
    if (!stat) return kHrInvalidArg;
    *stat = DataStreamStat{};
    stat->type = kStreamTypeStream;
    stat->size = m_stream ? uint64_t(m_stream->GetLength()) : 0;
    return kHrOk;
}

// ---- CMemIStream -----------------------------------------------------------------

void CMemIStream::Attach(void* block, int32_t size)
{
    m_block = static_cast<uint8_t*>(block);
    // A null block gets size 0, so no transfer touches it.
    m_size = block ? std::max(size, 0) : 0;
    m_position = 0;
}

HResult CMemIStream::Read(void* buffer, uint32_t count, uint32_t* done)
{
    // Size 10 at position 8 leaves 2 bytes of a request for 5. The difference cannot be negative
    // because position never exceeds size.
    uint32_t n = buffer ? std::min<uint32_t>(count, uint32_t(m_size - m_position)) : 0;
    if (n) std::memcpy(buffer, m_block + m_position, n);
    m_position += int32_t(n);
    if (done) *done = n;
    return kHrOk;
}

HResult CMemIStream::Write(const void* buffer, uint32_t count, uint32_t* done)
{
    // The block does not grow; a write cut at its end still returns kHrOk.
    uint32_t n = buffer ? std::min<uint32_t>(count, uint32_t(m_size - m_position)) : 0;
    if (n) std::memcpy(m_block + m_position, buffer, n);
    m_position += int32_t(n);
    if (done) *done = n;
    return kHrOk;
}

HResult CMemIStream::Seek(int64_t offset, StreamOrigin origin, uint64_t* position)
{
    int64_t base;
    switch (origin) {
    case StreamOrigin::Set: base = 0; break;
    case StreamOrigin::Current: base = m_position; break;
    case StreamOrigin::End: base = m_size; break;
    default: return kHrInvalidFunction;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : m_size;
    // Size 10 with offset -20 from the end lands on 0 and succeeds.
    m_position = int32_t(std::clamp<int64_t>(target, 0, m_size));
    if (position) *position = uint64_t(m_position);
    return kHrOk;
}

HResult CMemIStream::Stat(DataStreamStat* stat)
{
    if (!stat) return kHrInvalidArg;
    *stat = DataStreamStat{};
    stat->type = kStreamTypeStream;
    stat->size = uint64_t(m_size);
    return kHrOk;
}

}  // namespace velmor
