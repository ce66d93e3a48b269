// Small helpers on plain values used across the system: the '*' wildcard match of
// file names, byte-level searches and swaps for the media readers, GUID text, aspect
// reduction, and the administrator test.
#pragma once

#include <cstdint>

#include "foundation/Guid.h"
#include "foundation/Str.h"

namespace velmor {

// 1 when the text matches the pattern: '*' matches any run of characters, including
// none; every other character matches one text character, A-Z folded to a-z. Null
// counts as empty.
int WildcardMatch(const char16_t* pattern, const char16_t* text);

// The first position in bytes[0..count) from which the 4 pattern bytes follow; null
// when count is below 4 or nothing matches.
const uint8_t* MemFind4(const uint8_t* bytes, int64_t count, const uint8_t* pattern);

// Reverses the byte order of the value.
void ByteSwap64(uint64_t& value);

// The registry text form with braces: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
CStr GuidToString(const Guid& guid);

// Equal values both become 1; otherwise both are halved while both are even.
void ReduceByPowersOfTwo(int32_t& a, int32_t& b);

float SqrtF(float value);

// Whether the process runs with administrator rights (as root).
bool IsUserAdmin();

}  // namespace velmor
