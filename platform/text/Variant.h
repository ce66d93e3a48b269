// A small tagged value standing in for the system's VARIANT, with length-prefixed
// UTF-16 strings (BStr) and the conversion of a value to text.
#pragma once

#include <cstdint>

namespace velmor {

// Result codes with the values the program's callers test for.
using HResult = int32_t;
constexpr HResult kHrOk = 0;
constexpr HResult kHrOutOfMemory = static_cast<HResult>(0x8007000E);
constexpr HResult kHrTypeMismatch = static_cast<HResult>(0x80020005);
constexpr HResult kHrInvalidArg = static_cast<HResult>(0x80070057);

// A length-prefixed, NUL-terminated UTF-16 string; null is the empty string.
using BStr = char16_t*;
BStr BStr_Alloc(const char16_t* text, uint32_t count);  // null when out of memory
void BStr_Free(BStr text);
uint32_t BStr_Len(const BStr text);

// Value kinds, numbered as the system numbers them.
enum class VarKind : uint16_t {
    Empty = 0, Null = 1, I2 = 2, I4 = 3, R4 = 4, R8 = 5, Currency = 6, Date = 7, Text = 8,
    Bool = 11, I1 = 16, UI1 = 17, UI2 = 18, UI4 = 19, I8 = 20, UI8 = 21, Int = 22, UInt = 23,
};

struct VarValue {
    VarKind kind = VarKind::Empty;
    union {
        int64_t i;      // I1, I2, I4, I8, Int; Currency in units of 1/10000
        uint64_t u;     // UI1, UI2, UI4, UI8, UInt
        double r;       // R4, R8, Date
        int16_t b;      // Bool: -1 true, 0 false
        BStr text;      // Text, owned by the value
    };
    VarValue() : i(0) {}
};

// Frees what the value owns and leaves it empty.
void Var_Clear(VarValue& value);

// Converts a value to text as the system's change-type to string does: numbers in
// decimal (reals with up to 15 significant digits), booleans as "-1" and "0", empty as
// "". Null and kinds without a text form give kHrTypeMismatch. *out receives a new BStr.
HResult Var_ToText(const VarValue& value, BStr* out);

}  // namespace velmor
