// Guid: a 128-bit identifier in the field layout of the system's class and interface
// ids, with its equality and a random (version 4) generator.
#pragma once

#include <cstdint>

namespace velmor {

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

// Compares the 16 bytes as four 32-bit words.
bool Guid_IsEqual(const Guid& a, const Guid& b);
inline bool operator==(const Guid& a, const Guid& b) { return Guid_IsEqual(a, b); }

// A new random identifier from the kernel's random source.
Guid Guid_Create();

}  // namespace velmor
