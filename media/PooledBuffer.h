// CPooledBuffer: the base of the media buffers the memory manager hands out. The last
// release puts a buffer back on its free list instead of deleting it.
#pragma once

#include <cstdint>

#include "foundation/RefObject.h"

namespace velmor {

// Kinds of pooled buffer; each returns to the free list of its kind.
inline constexpr int32_t kBufferAudio = 0;
inline constexpr int32_t kBufferVideo = 1;
inline constexpr int32_t kBufferRaw = 4;

struct MemMgrLinks;

class CPooledBuffer : public CRefObject {
public:
    // Deleting frees the storage; only the memory manager deletes pooled buffers.
    ~CPooledBuffer() override;

    int32_t GetKind() const { return m_kind; }

    // A value the current user may attach; 0 in a new buffer.
    int32_t GetUserValue() const { return m_userValue; }
    void SetUserValue(int32_t value) { m_userValue = value; }
    void ClearUserValue() { m_userValue = 0; }

    // Appends the buffer to its kind's free list, stamped with the shared clock.
    void ReturnToPool();

protected:
    explicit CPooledBuffer(int32_t kind) : m_kind(kind) {}
    CPooledBuffer(const CPooledBuffer&) = delete;
    CPooledBuffer& operator=(const CPooledBuffer&) = delete;

    int OnFinalRelease() override;

private:
    friend struct MemMgrLinks;

    int32_t m_userValue = 0;
    int32_t m_kind;
    // While pooled: the neighbours on its free list, when it came back and its place in
    // the order of returns.
    CPooledBuffer* m_poolPrev = nullptr;
    CPooledBuffer* m_poolNext = nullptr;
    double m_poolReturned = 0.0;
    uint64_t m_poolOrder = 0;
};

}  // namespace velmor
