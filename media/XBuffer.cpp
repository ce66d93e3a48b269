/*
 * Manages a byte block in which only the window from m_start for m_length bytes is valid; the
 * window must stay within m_capacity. Consuming moves the front of the window forward, and
 * appending first slides it back to the storage start, then grows the storage if that was not
 * enough. A wrapper borrows its bytes, so the methods that would reallocate or fill storage leave
 * it alone.
 */
#include "media/XBuffer.h"

#include <algorithm>
#include <climits>

#include "foundation/Exceptions.h"
#include "media/MemMgr.h"
#include "qirn/QirnSignal.h"

namespace velmor {
namespace {

// Rounds up to a multiple of 32: 1 becomes 32 and 33 becomes 64. The sum is done in 64 bits so
// that a capacity near INT32_MAX does not overflow.
uint8_t* AllocBytes(int32_t capacity)
{
    int64_t rounded = (int64_t(std::max(capacity, 0)) + 31) / 32 * 32;
    return static_cast<uint8_t*>(Qirn_Malloc(rounded));
}

}  // namespace

CXBuffer::CXBuffer(int32_t capacity) : CPooledBuffer(kBufferRaw), m_wrapper(false)
{
    m_data = AllocBytes(capacity);
    // Keeps the size asked for, not the rounded one. After a failed allocation it stays 0, so
    // later length clamps give an empty window.
    if (m_data) m_capacity = std::max(capacity, 0);
}

CXBuffer::CXBuffer() : CPooledBuffer(kBufferRaw), m_wrapper(true) {}

CXBuffer::~CXBuffer()
{
    if (!m_wrapper) Qirn_Free(m_data);
}

// Storage and capacity stay, which lets the pool reuse the block. The old bytes are not cleared.
void CXBuffer::ResetForUse()
{
    ClearUserValue();
    m_start = 0;
    m_length = 0;
    m_startTime = 0.0;
    m_endTime = 0.0;
    m_decodeTime = -1.0;
}

void CXBuffer::SetWrapped(uint8_t* bytes, int32_t count)
{
    if (!m_wrapper) return;
    // Has to come before the new length is set, since it zeroes m_length.
    ResetForUse();
    m_data = bytes;
    m_capacity = bytes ? std::max(count, 0) : 0;
    m_length = m_capacity;
}

void CXBuffer::Reserve(int32_t size)
{
    if (m_wrapper || size <= m_capacity) return;
    uint8_t* data = AllocBytes(size);
    // Thrown before the old block is touched, so the buffer is unchanged after a failure.
    if (!data) throw CExcptMemory(kMemNoBuffer);
    Qirn_Copy8u(m_data + m_start, data, m_length);
    Qirn_Free(m_data);
    m_data = data;
    m_capacity = size;
    m_start = 0;
}

void CXBuffer::SetData(const void* bytes, int32_t count)
{
    if (m_wrapper) return;
    m_start = 0;
    // This method does not grow the storage: 100 bytes given to a capacity of 64 leave 64 valid.
    m_length = bytes ? std::clamp(count, 0, m_capacity) : 0;
    Qirn_Copy8u(static_cast<const uint8_t*>(bytes), m_data, m_length);
}

// With capacity 100, start 40 and length 50, 30 extra bytes need 80 and fit after the slide alone.
// With length 90, 20 extra need 110 and the capacity becomes 150. Pointers into the buffer taken
// earlier may be stale afterwards.
void CXBuffer::MakeRoomAtEnd(int64_t extra)
{
    int64_t needed = int64_t(m_length) + extra;
    if (needed > INT32_MAX) throw CExcptMemory(kMemNoBuffer);
    if (m_start > 0) {
        Qirn_Copy8u(m_data + m_start, m_data, m_length);
        m_start = 0;
    }
    // Grows by half again at least, so that a run of small appends stays linear.
    if (needed > m_capacity) Reserve(int32_t(std::clamp<int64_t>(m_capacity + m_capacity / 2, needed, INT32_MAX)));
}

int CXBuffer::Append(const void* bytes, int32_t count)
{
    if (m_wrapper) return 0;
    if (!bytes || count <= 0) {
        MakeRoomAtEnd(0);
        return 1;
    }
    MakeRoomAtEnd(count);
    Qirn_Copy8u(static_cast<const uint8_t*>(bytes), m_data + m_length, count);
    m_length += count;
    return 1;
}

int CXBuffer::AppendBuffer(const CXBuffer& other)
{
    if (m_wrapper) return 0;
    // Appending to itself: the source bytes move with the window, so copy them after.
    int32_t count = other.m_length;
    MakeRoomAtEnd(count);
    const uint8_t* src = &other == this ? m_data : other.m_data + other.m_start;
    Qirn_Copy8u(src, m_data + m_length, count);
    m_length += count;
    return 1;
}

// Moves only the end of the window. Bytes gained by a longer length hold whatever the storage had.
void CXBuffer::SetLength(int32_t n) { m_length = std::clamp(n, 0, m_capacity - m_start); }

void CXBuffer::Consume(int32_t n)
{
    n = std::max(n, 0);
    // Added in 64 bits so that a huge n stops at the capacity and does not wrap.
    m_start = int32_t(std::min<int64_t>(int64_t(m_start) + n, m_capacity));
    m_length = std::max(m_length - n, 0);
    m_length = std::min(m_length, m_capacity - m_start);
}

void CXBuffer::Clear() { Qirn_Set8u(0, GetValidData(), m_length); }

// Only whole samples are swapped: 10 bytes at 24 bits make three samples, and the last byte stays
// as it is.
int CXBuffer::SwapBytes(int32_t bits)
{
    if (m_length <= 0 || !m_data) return 0;
    uint8_t* p = m_data + m_start;
    switch (bits) {
    case 8:
        return 1;
    case 16:
        return Qirn_SwapBytes16_I(p, m_length / 2) == kQirnOk;
    case 24:
        return Qirn_SwapBytes24_I(p, m_length / 3) == kQirnOk;
    case 32:
        return Qirn_SwapBytes32_I(p, m_length / 4) == kQirnOk;
    case 64:
        return Qirn_SwapBytes64_I(p, m_length / 8) == kQirnOk;
    default:
        return 0;
    }
}

int CXBuffer::SwapBytes(int32_t bits, void* dst) const
{
    if (m_length <= 0 || !m_data || !dst) return 0;
    const uint8_t* p = m_data + m_start;
    switch (bits) {
    case 16:
        return Qirn_SwapBytes16(p, dst, m_length / 2) == kQirnOk;
    case 24:
        return Qirn_SwapBytes24(p, dst, m_length / 3) == kQirnOk;
    case 32:
        return Qirn_SwapBytes32(p, dst, m_length / 4) == kQirnOk;
    default:
        return 0;
    }
}

// For lengths 5 and 3, three bytes are XORed and two copied. XORing the result with the shorter
// input gives the longer one back.
CXBuffer* CXBuffer::Xor(const CXBuffer* a, const CXBuffer* b)
{
    if (!a || !b) return nullptr;
    const CXBuffer* longer = a->m_length >= b->m_length ? a : b;
    int32_t common = std::min(a->m_length, b->m_length);
    CXBuffer* out = MemMgr_GetXBuffer(longer->m_length, false);
    Qirn_Xor8u(a->GetValidData(), b->GetValidData(), out->m_data, common);
    Qirn_Copy8u(longer->GetValidData() + common, out->m_data + common, longer->m_length - common);
    out->m_length = longer->m_length;
    return out;
}

}  // namespace velmor
