// CXBuffer: a pooled raw byte block with a window of valid bytes, either owning its
// storage or wrapping a caller's bytes. Codec data, packets and undo differences.
#pragma once

#include <cstdint>

#include "media/PooledBuffer.h"

namespace velmor {

class CXBuffer : public CPooledBuffer {
public:
    // Owned storage of capacity bytes (check GetData for a failed allocation).
    explicit CXBuffer(int32_t capacity);
    // A wrapper without bytes; SetWrapped points it at the caller's.
    CXBuffer();
    ~CXBuffer() override;

    bool IsWrapper() const { return m_wrapper; }
    uint8_t* GetData() const { return m_data; }
    int32_t GetStartOffset() const { return m_start; }
    int32_t GetLength() const { return m_length; }
    int32_t GetCapacity() const { return m_capacity; }
    uint8_t* GetValidData() const { return m_data ? m_data + m_start : nullptr; }

    double GetStartTime() const { return m_startTime; }
    double GetEndTime() const { return m_endTime; }
    void SetTimes(double start, double end)
    {
        m_startTime = start;
        m_endTime = end;
    }
    // The decode time of the first byte, when it is known apart from the start; -1 when not.
    double GetDecodeTime() const { return m_decodeTime; }
    void SetDecodeTime(double time) { m_decodeTime = time; }

    // Empty window, user value and times: the state in which the pool hands it out.
    void ResetForUse();
    // Makes a wrapper point at count caller bytes, all of them valid.
    void SetWrapped(uint8_t* bytes, int32_t count);

    // Storage of at least size bytes, keeping the valid bytes (moved to the start).
    // Nothing for a wrapper. Throws CExcptMemory when the storage cannot be had.
    void Reserve(int32_t size);
    // The valid bytes become a copy of count bytes (cut to the capacity); nothing for
    // a wrapper.
    void SetData(const void* bytes, int32_t count);
    // Appends count bytes after the valid ones, growing the storage as needed; the
    // valid bytes then start at the storage start. 0 for a wrapper, else 1.
    int Append(const void* bytes, int32_t count);
    // Appends the other buffer's valid bytes the same way. 0 for a wrapper, else 1.
    int AppendBuffer(const CXBuffer& other);

    // Valid length n, cut so that the window stays inside the storage.
    void SetLength(int32_t n);
    // Drops n bytes from the front of the window.
    void Consume(int32_t n);
    // Zeroes the valid bytes.
    void Clear();

    // Reverses the byte order of every sample of the valid bytes in place (8, 16, 24,
    // 32 or 64 bits; 8 changes nothing). 0 for another width or an empty buffer.
    int SwapBytes(int32_t bits);
    // The same into dst (16, 24 or 32 bits), which holds the valid bytes' size.
    int SwapBytes(int32_t bits, void* dst) const;

    // A new pooled buffer whose valid bytes are a XOR b over their common length,
    // followed by the rest of the longer one. Null when either is null.
    static CXBuffer* Xor(const CXBuffer* a, const CXBuffer* b);

private:
    // Moves the valid bytes to the storage start and makes room for extra more bytes.
    void MakeRoomAtEnd(int64_t extra);

    bool m_wrapper;
    int32_t m_capacity = 0;
    uint8_t* m_data = nullptr;
    int32_t m_start = 0;
    int32_t m_length = 0;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
    double m_decodeTime = -1.0;
};

}  // namespace velmor
