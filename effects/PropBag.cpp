/*
 * Stores settings as text pairs and converts them only when they are read. The setters end in
 * SetValue, which keeps names unique ignoring case; Read looks a pair up through Find and converts
 * it to the kind already set in the caller's value. Both number readers start from NumberText and
 * ignore whatever follows the number.
 */
#include "effects/PropBag.h"

#include <charconv>
#include <climits>
#include <string>

#include "platform/text/WideText.h"

namespace velmor {
namespace {

// The ASCII run after leading blanks; a leading '+' is dropped (from_chars refuses it).
std::string NumberText(const char16_t* text)
{
    std::string out;
    if (!text) return out;
    while (*text == u' ' || (*text >= u'\t' && *text <= u'\r')) ++text;
    if (*text == u'+') ++text;
    // Stopping at the first non-ASCII character means the narrowing to char loses nothing.
    for (; *text && *text < 0x80; ++text) out.push_back(char(*text));
    return out;
}

}  // namespace

int32_t PropBag_TextToInt(const char16_t* text)
{
    const std::string s = NumberText(text);
    const bool negative = !s.empty() && s[0] == '-';
    long long value = 0;
    for (size_t i = negative ? 1 : 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // Leaving here keeps value far from overflow however many digits follow, and the checks
        // below saturate it. 2147483648 itself may pass, since negated it is INT_MIN.
        if (value > int64_t(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int32_t(value);
}

double PropBag_TextToReal(const char16_t* text)
{
    const std::string s = NumberText(text);
    double value = 0;
    // from_chars leaves value untouched when nothing reads or the number is out of range, so both
    // give 0.
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

// The result points into the stored text, so use it before the bag changes.
const char16_t* CPropBag::Find(const char16_t* name) const
{
    for (const auto& [key, value] : m_pairs)
        if (Wide_CompareNoCase(key, name) == 0) return value.GetString();
    return nullptr;
}

HResult CPropBag::Read(const char16_t* name, VarValue* value) const
{
    if (!name || !value) return kHrPointer;
    const char16_t* text = Find(name);
    if (!text) return kHrInvalidArg;
    switch (value->kind) {
    // Narrower kinds keep the low bits: 70000 read as I2 gives 4464.
    case VarKind::I2: value->i = int16_t(PropBag_TextToInt(text)); break;
    case VarKind::Bool: value->b = int16_t(PropBag_TextToInt(text)); break;
    case VarKind::UI2: value->u = uint16_t(PropBag_TextToInt(text)); break;
    case VarKind::I4:
    case VarKind::Int: value->i = PropBag_TextToInt(text); break;
    case VarKind::UI4:
    case VarKind::UInt: value->u = uint32_t(PropBag_TextToInt(text)); break;
    case VarKind::R4: value->r = float(PropBag_TextToReal(text)); break;
    case VarKind::R8: value->r = PropBag_TextToReal(text); break;
    case VarKind::Text: {
        uint32_t count = 0;
        while (text[count]) ++count;
        value->text = count ? BStr_Alloc(text, count) : nullptr;
        if (count && !value->text) return kHrOutOfMemory;
        break;
    }
    case VarKind::I1: value->i = int8_t(PropBag_TextToInt(text)); break;
    case VarKind::UI1: value->u = uint8_t(PropBag_TextToInt(text)); break;
    default:
        value->kind = VarKind::Null;
        value->i = 0;
        break;
    }
    return kHrOk;
}

int CPropBag::SetValue(const char16_t* name, const char16_t* value)
{
    for (auto& [key, stored] : m_pairs)
        if (Wide_CompareNoCase(key, name) == 0) {
            stored = value;
            return 1;
        }
    m_pairs.emplace_back(CStr(name), CStr(value));
    return 1;
}

int CPropBag::SetInt(const char16_t* name, int32_t value)
{
    CStr text;
    text.Format(u"%d", value);
    return SetValue(name, text);
}

int CPropBag::SetFloat(const char16_t* name, double value)
{
    CStr text;
    // Two decimals survive: 0.126 is read back as 0.13.
    text.Format(u"%0.2f", value);
    return SetValue(name, text);
}

}  // namespace velmor
