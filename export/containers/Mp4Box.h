// CMp4Box: one box being written: its header goes out with placeholder sizes, and End
// patches the size once the body is known. The 16-byte form reserves room for a 64-bit
// size; below 4 GiB it becomes an 8-byte "skip" box followed by the box's own header.
#pragma once

#include <cstdint>

namespace velmor {

class CAsyncFile;

// A four-character code as a big-endian integer.
constexpr uint32_t Mp4Type(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

class CMp4Box {
public:
    // Writes the header at the file's position; false when a write failed.
    bool Begin(CAsyncFile& file, uint32_t type, bool largeForm);
    // Patches the size and returns to the end of the written data.
    bool End();

    int64_t GetStart() const { return m_start; }

private:
    CAsyncFile* m_file = nullptr;
    uint32_t m_type = 0;
    bool m_large = false;
    int64_t m_start = 0;
};

}  // namespace velmor
