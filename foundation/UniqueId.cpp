/*
 * Builds identifiers from a GUID shared by the whole process and an atomic counter, and compares
 * and prints them. Two identifiers made in one process differ only in the fifth word.
 */
#include "foundation/UniqueId.h"

#include <atomic>

#include "foundation/Guid.h"

namespace velmor {
namespace {

std::atomic<uint32_t> g_sequence{0};

uint32_t PackBigEndian(const uint8_t* b)
{
    // Shifts give the same word on any host byte order: 12 34 56 78 becomes 0x12345678.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

const Guid& ProcessGuid()
{
    static const Guid guid = Guid_Create();  // made once, on the first request
    return guid;
}

}  // namespace

void CUniqueId::Generate()
{
    const Guid& g = ProcessGuid();
    m_words[0] = g.data1;
    m_words[1] = uint32_t(g.data2) << 16 | g.data3;
    m_words[2] = PackBigEndian(g.data4);
    m_words[3] = PackBigEndian(g.data4 + 4);
    // fetch_add returns the old value, hence the + 1. Relaxed order is enough because only the
    // number itself must be distinct.
    m_words[4] = g_sequence.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool CUniqueId::Equals(const CUniqueId& other) const
{
    for (int i = 0; i < 5; ++i) {
        if (m_words[i] != other.m_words[i]) return false;
    }
    return true;
}

CStr CUniqueId::ToString() const
{
    CStr text;
    text.Format(u"%x_%x_%x_%x_%x", m_words[0], m_words[1], m_words[2], m_words[3], m_words[4]);
    return text;
}

}  // namespace velmor
