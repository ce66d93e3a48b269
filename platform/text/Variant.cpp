/*
 * Manages length-prefixed strings and turns tagged values into them. A BStr points just past a
 * 32-bit byte count in its malloc block, so it must be released with BStr_Free and never with free
 * directly. Var_ToText gives the caller a new string to free, and leaves *out null on failure.
 */
#include "platform/text/Variant.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace velmor {

BStr BStr_Alloc(const char16_t* text, uint32_t count)
{
    // Keeps the byte count, twice the number of characters, within 32 bits.
    if (count > (UINT32_MAX - 8) / 2) return nullptr;
    auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + (size_t(count) + 1) * 2));
    if (!block) return nullptr;
    block[0] = count * 2;
    auto* chars = reinterpret_cast<char16_t*>(block + 1);
    // Without a source text the string is zero-filled at full length, for the caller to write
    // into.
    if (text) std::memcpy(chars, text, size_t(count) * 2);
    else std::memset(chars, 0, size_t(count) * 2);
    chars[count] = 0;
    return chars;
}

void BStr_Free(BStr text)
{
    if (text) std::free(reinterpret_cast<uint32_t*>(text) - 1);
}

uint32_t BStr_Len(const BStr text)
{
    return text ? reinterpret_cast<const uint32_t*>(text)[-1] / 2 : 0;
}

void Var_Clear(VarValue& value)
{
    if (value.kind == VarKind::Text) BStr_Free(value.text);
    // Resetting the kind makes a second clear harmless: the string is not freed twice.
    value.kind = VarKind::Empty;
    value.i = 0;
}

static HResult FromAscii(const char* s, BStr* out)
{
    std::u16string text(s, s + std::strlen(s));
    *out = BStr_Alloc(text.data(), uint32_t(text.size()));
    return *out ? kHrOk : kHrOutOfMemory;
}

HResult Var_ToText(const VarValue& value, BStr* out)
{
    *out = nullptr;
    char buf[64];
    switch (value.kind) {
    case VarKind::Empty: return FromAscii("", out);
    case VarKind::Text:
        *out = BStr_Alloc(value.text, BStr_Len(value.text));
        return *out ? kHrOk : kHrOutOfMemory;
    case VarKind::I1: case VarKind::I2: case VarKind::I4: case VarKind::I8: case VarKind::Int:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value.i));
        return FromAscii(buf, out);
    case VarKind::UI1: case VarKind::UI2: case VarKind::UI4: case VarKind::UI8: case VarKind::UInt:
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value.u));
        return FromAscii(buf, out);
    case VarKind::R4:
        std::snprintf(buf, sizeof buf, "%.7G", value.r);
        return FromAscii(buf, out);
    case VarKind::R8:
        std::snprintf(buf, sizeof buf, "%.15G", value.r);
        return FromAscii(buf, out);
    case VarKind::Currency: {
        std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(value.i) / 10000.0);
        std::string s = buf;
        // Trailing zeros go, then the point: 125000 prints as "12.5000" and ends as "12.5", while
        // 100000 goes from "10.0000" to "10". The test for a point protects the zeros of the whole
        // part.
        while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
            bool dot = s.back() == '.';
            s.pop_back();
            if (dot) break;
        }
        return FromAscii(s.c_str(), out);
    }
    case VarKind::Bool: return FromAscii(value.b ? "-1" : "0", out);
    default: return kHrTypeMismatch;
    }
}

}  // namespace velmor
