// CVFXBlob: a video effect's parameter record as its effect's parameter blob holds it:
// 32-bit little-endian fields, the version word first, no padding. Written field by
// field into a fresh blob, or read field by field from an effect's blob, where a field
// the blob does not hold in full keeps the value it had.
#pragma once

#include <cstdint>

namespace velmor {

class CSpecEffect;

class CVFXBlob {
public:
    // The longest record of the families.
    static constexpr int32_t kMaxBytes = 32;

    // An empty blob to write into.
    CVFXBlob() = default;
    // The effect's blob to read from (none for a null effect).
    explicit CVFXBlob(const CSpecEffect* effect);

    // Reading: true when the effect has a blob at all.
    bool HasBytes() const { return m_read != nullptr && m_size > 0; }
    // The next field into the value when the blob holds all four bytes of it; false (value
    // kept) otherwise. A float that is not a finite number also keeps the value.
    bool GetWord(uint32_t& value);
    bool GetInt(int32_t& value);
    bool GetFloat(float& value);

    // Writing: appends a field.
    void PutWord(uint32_t value);
    void PutInt(int32_t value) { PutWord(uint32_t(value)); }
    void PutFloat(float value);
    // Stores the written fields as the effect's blob (its CRC and event 69 follow).
    void StoreInto(CSpecEffect* effect) const;
    int32_t GetWrittenSize() const { return m_size; }
    const uint8_t* GetWrittenBytes() const { return m_bytes; }

private:
    bool Next(uint32_t& word);

    const uint8_t* m_read = nullptr;
    int32_t m_size = 0;
    int32_t m_pos = 0;
    uint8_t m_bytes[kMaxBytes] = {};
};

}  // namespace velmor
