// Writes the bytes of a document as an older program version stored them (little-endian
// values in versioned chunks), independently of the serialisers under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"

namespace velmor {

using Bytes = std::vector<uint8_t>;

class CFixtureWriter {
public:
    template <class T>
    CFixtureWriter& Put(T value)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof raw);
        m_bytes.insert(m_bytes.end(), raw, raw + sizeof raw);
        return *this;
    }
    CFixtureWriter& Int(int32_t v) { return Put(v); }
    CFixtureWriter& UInt(uint32_t v) { return Put(v); }
    CFixtureWriter& Float(float v) { return Put(v); }
    CFixtureWriter& Double(double v) { return Put(v); }
    CFixtureWriter& Raw(const void* data, size_t n)
    {
        auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
        return *this;
    }
    CFixtureWriter& Zeros(size_t n)
    {
        m_bytes.insert(m_bytes.end(), n, 0);
        return *this;
    }
    // A string in the current length-prefixed UTF-16 form (up to 254 units).
    CFixtureWriter& Text(const char16_t* text)
    {
        size_t n = std::char_traits<char16_t>::length(text);
        Put(uint8_t(0xFF)).Put(uint16_t(0xFFFE)).Put(uint8_t(n));
        return Raw(text, n * 2);
    }

    // Opens a chunk of a version; chunks of versions that carry a length get theirs at
    // EndChunk.
    CFixtureWriter& BeginChunk(uint32_t version)
    {
        m_open.push_back({m_bytes.size(), version >= kChunkLengthVersion});
        UInt(kChunkMagic).UInt(version);
        if (version >= kChunkLengthVersion) Put(int64_t(0));
        return *this;
    }
    CFixtureWriter& EndChunk()
    {
        Open open = m_open.back();
        m_open.pop_back();
        if (open.withLength) {
            int64_t length = int64_t(m_bytes.size() - open.start);
            std::memcpy(m_bytes.data() + open.start + 8, &length, sizeof length);
        }
        return *this;
    }
    // The base chunk of a document object: locked and group, or the 16-byte block of
    // 2.0.108.
    CFixtureWriter& BaseChunk(uint32_t version, int32_t locked = 0, int32_t group = -1)
    {
        BeginChunk(version);
        if (version == kChunkOldestVersion) Zeros(16);
        else Int(locked).Int(group);
        return EndChunk();
    }

    const Bytes& Get() const { return m_bytes; }

private:
    struct Open {
        size_t start;
        bool withLength;
    };
    Bytes m_bytes;
    std::vector<Open> m_open;
};

// An envelope as version v stored it: owner type 2, initial default 50, enabled, 24
// steps, start 10 s, span 40 s, locked, group 7, points at 20 s (value 20, Smooth) and
// 40 s (value 80, Single Step), checksum 0xABCD1234 where stored; count is the point
// count the fixture announces.
inline void WriteEnvelopeFixture(CFixtureWriter& w, uint32_t v, int32_t count = 2)
{
    w.BaseChunk(v, 1, 7).BeginChunk(v);
    w.Int(2).Int(0).Float(50.0f).Int(1).Int(24).Double(10.0);
    if (v <= 0x040000F4) w.Int(-99);
    if (v > 0x03010001) {
        w.Float(20.0f);
        if (v >= 0x03320040) w.UInt(0xABCD1234).Int(0);
        w.Int(count).Double(0.25).Float(20.0f).Int(6).Double(0.75).Float(80.0f).Int(8);
        w.Double(v <= 0x04010007 ? 50.0 : 40.0);  // the end time up to 4.1.7, then the span
    } else if (v > 0x0200006C) {
        // Times in seconds from the start, then the end time.
        w.Float(20.0f).Int(count).Double(10.0).Float(20.0f).Int(6).Double(30.0).Float(80.0f).Int(8).Double(50.0);
    } else {
        // Seconds over the whole timeline, no shapes, no current default.
        w.Int(count).Double(7200.0).Float(20.0f).Int(-1).Double(21600.0).Float(80.0f).Int(0x7777);
    }
    w.EndChunk();
}

// Stores an object into memory and returns the bytes.
template <class T>
Bytes SaveToBytes(T& object)
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    object.Serialize(out);
    return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

// Loads an object from bytes and tells whether the whole input was read.
template <class T>
bool LoadFromBytes(T& object, const Bytes& bytes)
{
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    object.Serialize(in);
    return in.GetStream()->GetPosition() == int64_t(bytes.size());
}

// The code of the file error a load from the bytes throws; -1 when it throws none.
template <class T>
int32_t LoadError(T& object, const Bytes& bytes)
{
    try {
        LoadFromBytes(object, bytes);
    } catch (const CExcptFile& e) {
        return e.GetCode();
    }
    return -1;
}

}  // namespace velmor
