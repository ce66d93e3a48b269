/*
 * Manages a byte ring in which each frame lies in one piece, and a circular list of slots naming
 * the queued frames. A frame goes through LockInputBuffer, the caller's writing into the lent
 * region, UnlockInputBuffer and finally ReleaseOldest; m_write advances at the commit and m_read
 * at the release. Because the commit records m_write and not the record's data pointer, the bytes
 * must already lie in the region last lent.
 */
#include "export/containers/MPEG2MuxerLinearBuffer.h"

#include <new>

#include "export/containers/MediaKit.h"

namespace velmor {
namespace {

// The largest data area a track may ask for.
constexpr int64_t kMaxBufferSize = int64_t(1) << 28;

}  // namespace

MPEG2MuxerLinearBuffer::MPEG2MuxerLinearBuffer() = default;

MPEG2MuxerLinearBuffer::~MPEG2MuxerLinearBuffer() = default;

void MPEG2MuxerLinearBuffer::Release()
{
    m_ring.reset();
    m_data = nullptr;
    m_bufferSize = m_write = m_read = m_emptyAtEnd = m_minLock = 0;
    m_slots.clear();
    m_oldest = m_nextFree = nullptr;
    m_queued = 0;
}

int32_t MPEG2MuxerLinearBuffer::Init(int32_t bufferSize, int32_t minLockSize, int32_t slots)
{
    Release();
    if (bufferSize <= 0 || bufferSize > kMaxBufferSize || minLockSize <= 0 || minLockSize > bufferSize || slots < 1)
        return kMediaBadParam;
    m_ring.reset(new (std::nothrow) uint8_t[size_t(bufferSize) + kLeadBytes]);
    if (!m_ring) return kMediaBadParam;
    m_data = m_ring.get() + kLeadBytes;
    m_bufferSize = bufferSize;
    m_minLock = minLockSize;
    for (int32_t i = 0; i < slots; ++i) {
        // A deque keeps references valid when it grows at the end, so the links between slots
        // survive later additions.
        Mpeg2FrameSlot& slot = m_slots.emplace_back();
        if (i > 0) {
            slot.prev = &m_slots[size_t(i) - 1];
            slot.prev->next = &slot;
        }
    }
    m_slots.front().prev = &m_slots.back();
    m_slots.back().next = &m_slots.front();
    m_oldest = m_nextFree = &m_slots.front();
    return kMediaOk;
}

int32_t MPEG2MuxerLinearBuffer::GetFreeSpace() const
{
    if (!m_ring) return 0;
    // With 100 bytes, m_write 10 and m_read 50 leave 40; m_write 70 ahead of m_read 50 leaves 30,
    // without the room at the front.
    return WriteBehindRead() ? m_read - m_write : m_bufferSize - m_write;
}

int32_t MPEG2MuxerLinearBuffer::LockInputBuffer(EncodedSample* sample)
{
    if (!sample || !m_ring) return kMediaNullArg;
    if (WriteBehindRead()) {
        if (int64_t(m_write) + m_minLock >= m_read) return kMediaNoSpace;
    } else if (int64_t(m_write) + m_minLock > m_bufferSize) {
        // Too little left at the end: the region starts again at the front when the
        // frames still queued leave room there.
        if (m_minLock >= m_read) return kMediaNoSpace;
        // With 100 bytes, a minimum of 30, m_write 80 and m_read 50, 20 bytes are left unused at
        // the end and the lent region is 0 to 50.
        m_emptyAtEnd = m_bufferSize - m_write;
        m_write = 0;
    }
    sample->data = m_data + m_write;
    sample->capacity = GetFreeSpace();
    sample->size = 0;
    return kMediaOk;
}

Mpeg2FrameSlot* MPEG2MuxerLinearBuffer::NewSlot()
{
    // Linked in after the newest queued frame, in front of the oldest.
    Mpeg2FrameSlot& slot = m_slots.emplace_back();
    slot.prev = m_oldest->prev;
    slot.next = m_oldest;
    // This link must be set before m_oldest->prev is overwritten, or the newest queued slot is
    // lost.
    m_oldest->prev->next = &slot;
    m_oldest->prev = &slot;
    return &slot;
}

int32_t MPEG2MuxerLinearBuffer::UnlockInputBuffer(EncodedSample* sample)
{
    if (!sample || !m_ring) return kMediaNullArg;
    if (sample->size < 0) return kMediaBadParam;
    if (sample->size == 0) return kMediaOk;
    if (sample->size > GetFreeSpace()) return kMediaOverflow;
    Mpeg2FrameSlot* slot = m_nextFree;
    slot->offset = m_write;
    slot->size = sample->size;
    slot->startTime = sample->startTime;
    slot->frameType = uint8_t(sample->pictureType);
    m_write += sample->size;
    ++m_queued;
    m_nextFree = slot->next;
    // With every slot queued, slot->next is the oldest frame; a fresh slot keeps the next commit
    // from overwriting it.
    if (m_queued == GetSlotCount()) m_nextFree = NewSlot();
    return kMediaOk;
}

int32_t MPEG2MuxerLinearBuffer::ReleaseOldest()
{
    if (!m_ring || m_queued == 0) return kMediaNoFrame;
    // Reading moved on to the start of the ring: the bytes left at the end are free again.
    if (m_oldest->offset < m_read) m_emptyAtEnd = 0;
    m_read = m_oldest->offset + m_oldest->size;
    m_oldest = m_oldest->next;
    --m_queued;
    return kMediaOk;
}

}  // namespace velmor
