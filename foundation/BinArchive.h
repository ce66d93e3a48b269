// CBinArchive: the serialisation archive. One object loads or stores little-endian
// values, length-prefixed UTF-16 strings and, for whole files, a CRC-32 trailer over
// a CFileStream on a file, on a caller's stream or on memory.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/FileStream.h"
#include "foundation/Str.h"

namespace velmor {

static_assert(std::endian::native == std::endian::little, "values are stored as they lie in memory");

class CBinArchive {
public:
    enum Mode : int { kNone = 0, kLoad = 1, kStore = 2 };

    CBinArchive() = default;
    // Load opens an existing file read-only at position 0; store opens or creates it
    // for reading and writing, shared with nobody, and empties it. Open errors are
    // thrown as CExcptFile 0, 1 or 2.
    CBinArchive(const CStr& path, int mode);
    ~CBinArchive();
    CBinArchive(const CBinArchive&) = delete;
    CBinArchive& operator=(const CBinArchive&) = delete;

    // Works on a caller's stream, which the archive never deletes. With reset, load
    // moves the stream to 0 and store empties it.
    void Attach(int mode, bool reset, CFileStream* stream);
    // Stores into a caller's stream over a file that nothing else reaches until the
    // archive is done: empties it, then writes through the stream's own buffer, which
    // the stream's Flush or Close writes out. Short write: CExcptFile 8.
    void AttachExclusive(CFileStream* stream);
    // Loads from a caller's block, which is neither copied nor taken over.
    void OpenMemoryRead(const void* block, size_t size);
    // Stores into a new memory stream.
    void OpenMemoryWrite(int64_t initialSize);

    int GetMode() const { return m_mode; }
    bool IsLoading() const { return m_mode == kLoad; }
    bool IsStoring() const { return m_mode == kStore; }
    CFileStream* GetStream() const { return m_stream; }

    int64_t GetLength() const;        // 0 without a stream
    uint8_t* GetBuffer() const;       // the block of a memory stream, else null
    void Rewind();

    // Values: a short read throws CExcptFile 7, a short write 8.
    void WriteByte(uint8_t v) { WriteRaw(&v, 1); }
    uint8_t ReadByte() { return ReadRaw<uint8_t>(); }
    void WriteUShort(uint16_t v) { WriteRaw(&v, 2); }
    uint16_t ReadUShort() { return ReadRaw<uint16_t>(); }
    void WriteInt(int32_t v) { WriteRaw(&v, 4); }
    int32_t ReadInt() { return ReadRaw<int32_t>(); }
    void WriteUInt(uint32_t v) { WriteRaw(&v, 4); }
    uint32_t ReadUInt() { return ReadRaw<uint32_t>(); }
    void WriteFloat(float v) { WriteRaw(&v, 4); }
    float ReadFloat() { return ReadRaw<float>(); }
    void WriteInt64(int64_t v) { WriteRaw(&v, 8); }
    int64_t ReadInt64() { return ReadRaw<int64_t>(); }
    void WriteUInt64(uint64_t v) { WriteRaw(&v, 8); }
    uint64_t ReadUInt64() { return ReadRaw<uint64_t>(); }
    void WriteDouble(double v) { WriteRaw(&v, 8); }
    double ReadDouble() { return ReadRaw<double>(); }
    void WriteBytes(const void* data, size_t n) { WriteRaw(data, n); }
    void ReadBytes(void* data, size_t n)
    {
        if (!m_inPlace || !m_stream->ReadInPlace(data, n)) ReadStream(data, n);
    }

    // Store into an owned memory block: room for bytes more past the position, so that a
    // large body does not regrow and copy its block on the way. Nothing on other streams
    // or when the room cannot be had (the writes grow the block as before).
    void Reserve(int64_t bytes);

    // Reads the value in load mode, writes it in store mode.
    void Exchange32(int32_t& v);
    void Exchange32(uint32_t& v);

    // 0xFF, the UTF-16 marker 0xFFFE, the length in code units (one byte up to 254,
    // else 0xFF and 16 bits below 0xFFFE, else 0xFF, 0xFFFF and 32 bits), the units.
    void WriteString(const CStr& text);
    // Also takes the older forms: a first byte below 0xFF is the length itself, and
    // 0xFF with any other 16-bit value is followed by a 32-bit length (0xFFFFFFFF:
    // empty). A length beyond the bytes left throws CExcptFile 7 before anything is
    // sized from it; a length longer than a string can hold throws std::bad_alloc.
    void ReadString(CStr& text);

    // For chunk headers: the stream's position, a move to a position within the data,
    // the data's length (0 without a stream), and a rewrite of bytes already stored that
    // leaves the position where it is (short write: CExcptFile 8).
    int64_t Tell() { return m_inPlace ? m_stream->TellInPlace() : m_stream ? m_stream->GetPosition() : 0; }
    bool SeekTo(int64_t position)
    {
        return m_inPlace ? m_stream->SeekInPlace(position) : m_stream && m_stream->SeekTo(position);
    }
    int64_t DataLength() { return m_inPlace ? m_stream->LengthInPlace() : GetLength(); }
    void Overwrite(int64_t at, const void* data, size_t n)
    {
        if (!m_inPlace || !m_stream->OverwriteInPlace(at, data, n)) OverwriteStream(at, data, n);
    }

    // Store: appends the CRC-32 of the data and its length. Load: checks that trailer
    // over everything before it. The stream is at 0 afterwards; a mismatch, a stream
    // too short to hold a trailer or a file error throws CExcptFile 6.
    void CrcTrailer();

private:
    void Release();
    void SetStream(CFileStream* stream, int mode);
    void WriteRaw(const void* data, size_t n)
    {
        if (!m_inPlace || !m_stream->WriteInPlace(data, n)) WriteStream(data, n);
    }
    void WriteStream(const void* data, size_t n);
    void OverwriteStream(int64_t at, const void* data, size_t n);
    void ReadStream(void* data, size_t n);
    template <typename T>
    T ReadRaw()
    {
        T v;
        ReadBytes(&v, sizeof v);
        return v;
    }
    uint32_t ReadLength32();
    uint32_t CrcOfData(int64_t length, bool& ok);

    int m_mode = kNone;
    CFileStream* m_stream = nullptr;
    bool m_inPlace = false;  // a plain CFileStream: values go straight into its block or buffer
    std::unique_ptr<CFileStream> m_owned;  // null when the stream is the caller's
};

}  // namespace velmor
