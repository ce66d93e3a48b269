// Small value helpers the controls use inline: colour bytes, the dial's angle-table
// index, random values in a range, the current time and a deleting slot reset.
#pragma once

#include <cstdint>

#include "platform/draw/DrawTypes.h"

namespace velmor {

// The blue byte of a 0x00BBGGRR colour.
inline uint8_t Colour_GetBlue(DrawColour colour) { return uint8_t(colour >> 16); }
// A 32-bit value from a 16-bit low word and the bytes 2 and 3.
inline uint32_t Colour_Pack(uint16_t low, uint8_t byte2, uint8_t byte3)
{
    return uint32_t(low) | uint32_t(byte2) << 16 | uint32_t(byte3) << 24;
}

// The index of an angle in radians into the 18000-step tables of one turn: the absolute
// angle reduced below 2π, times 18000 / 2π, truncated and kept within 0..17999 (0 for
// values that are not finite).
int32_t Angle_ToTableIndex(double radians);

// low + r × (high − low) / 32768 for a random r in 0..32767.
float Random_Float(float low, float high);

// Seconds since 1970.
int64_t Time_Now();

// Deletes the object in the slot, if any, and clears the slot.
template <class T>
void SafeDelete(T*& slot)
{
    delete slot;
    slot = nullptr;
}

}  // namespace velmor
