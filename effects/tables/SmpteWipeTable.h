// The SMPTE standard wipes the Standard Smpte Wipes transition offers, in the order its
// records index them: each row's wipe code and the text its settings list shows (the code
// left-aligned in four characters, then the name).
#pragma once

#include <cstdint>

namespace velmor {

struct SmpteWipeRow {
    int32_t code;
    const char16_t* text;
};

inline constexpr int32_t kSmpteWipeCount = 133;
extern const SmpteWipeRow SmpteWipeTable[kSmpteWipeCount];

// The row of an index held to 0..132: a damaged record's index shows and pushes its nearest row.
inline const SmpteWipeRow& SmpteWipe_Row(int32_t index)
{
    return SmpteWipeTable[index < 0 ? 0 : index >= kSmpteWipeCount ? kSmpteWipeCount - 1 : index];
}
// Whether code is one of the table's wipe codes.
bool SmpteWipe_IsCode(int32_t code);

}  // namespace velmor
