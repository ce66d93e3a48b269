/*
 * Reads and writes effect parameters as a run of little-endian 32-bit words. A blob made from an
 * effect reads that effect's bytes in place, so the effect and its parameters must stay unchanged
 * meanwhile; the Put calls fill the blob's own buffer, which StoreInto passes on. Use one blob for
 * one direction only, as m_size is the source's length when reading and the write position when
 * writing.
 */
#include "effects/video/VFXBlob.h"

#include <cmath>
#include <cstring>

#include "mixdoc/SpecEffect.h"

namespace velmor {

CVFXBlob::CVFXBlob(const CSpecEffect* effect)
{
    if (!effect || !effect->GetParams() || effect->GetParamsSize() <= 0) return;
    m_read = effect->GetParams();
    m_size = effect->GetParamsSize();
}

bool CVFXBlob::Next(uint32_t& word)
{
    // A tail of fewer than four bytes is never read: 10 bytes give two words.
    if (!m_read || m_size - m_pos < 4) return false;
    const uint8_t* p = m_read + m_pos;
    word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    m_pos += 4;
    return true;
}

bool CVFXBlob::GetWord(uint32_t& value) { return Next(value); }

bool CVFXBlob::GetInt(int32_t& value)
{
    uint32_t word;
    if (!Next(word)) return false;
    value = int32_t(word);
    return true;
}

bool CVFXBlob::GetFloat(float& value)
{
    uint32_t word;
    if (!Next(word)) return false;
    float f;
    std::memcpy(&f, &word, sizeof f);
    // A NaN or an infinity leaves value as it was, but its word is used up, so the next read
    // starts after it.
    if (!std::isfinite(f)) return false;
    value = f;
    return true;
}

void CVFXBlob::PutWord(uint32_t value)
{
    if (m_size > kMaxBytes - 4) return;
    uint8_t* p = m_bytes + m_size;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
    m_size += 4;
}

void CVFXBlob::PutFloat(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    PutWord(word);
}

void CVFXBlob::StoreInto(CSpecEffect* effect) const
{
    // With nothing put, the effect keeps the parameters it has.
    if (effect && m_size > 0) effect->SetParams(m_bytes, m_size);
}

}  // namespace velmor
