// CPropBag: the in-memory bag of named text values through which a transition family
// hands its settings to its transform; the transform reads each value converted to the
// kind it asks for.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/DataStream.h"
#include "foundation/Str.h"
#include "platform/text/Variant.h"

namespace velmor {

inline constexpr HResult kHrPointer = static_cast<HResult>(0x80004003);

class CPropBag {
public:
    // Converts the named value (names compared ignoring case) into the kind the caller
    // set in value, with the run time's text-to-number rules; an empty text read as text
    // gives a null string; kinds without a conversion become Null. kHrPointer for a null
    // name or value, kHrInvalidArg when no pair has the name.
    HResult Read(const char16_t* name, VarValue* value) const;
    // The bag is read-only to the transform.
    HResult Write(const char16_t*, const VarValue*) { return kHrFail; }

    // Replaces the value of an existing name, else appends the pair. Returns 1.
    int SetValue(const char16_t* name, const char16_t* value);
    int SetInt(const char16_t* name, int32_t value);   // "%d"
    int SetFloat(const char16_t* name, double value);  // "%0.2f"
    void Clear() { m_pairs.clear(); }

    int32_t GetCount() const { return int32_t(m_pairs.size()); }
    // The pairs in the order they were first set; index 0..GetCount() - 1.
    const CStr& GetNameAt(int32_t index) const { return m_pairs[size_t(index)].first; }
    const CStr& GetValueAt(int32_t index) const { return m_pairs[size_t(index)].second; }
    // The pair's text, or null when the bag has no such name.
    const char16_t* Find(const char16_t* name) const;

private:
    std::vector<std::pair<CStr, CStr>> m_pairs;
};

// The run time's text-to-number readers: leading blanks, an optional sign, then as many
// digits (or a real) as follow; 0 when nothing reads. Integers saturate at the 32-bit range.
int32_t PropBag_TextToInt(const char16_t* text);
double PropBag_TextToReal(const char16_t* text);

}  // namespace velmor
