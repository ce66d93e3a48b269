// CVariantStr: a variant value that is empty or holds a text it owns, for handing a
// string to interfaces that take a variant.
#pragma once

#include "platform/text/Variant.h"

namespace velmor {

class CVariantStr {
public:
    explicit CVariantStr(const char16_t* text);
    ~CVariantStr() { Var_Clear(m_value); }
    CVariantStr(const CVariantStr&) = delete;
    CVariantStr& operator=(const CVariantStr&) = delete;

    // Frees the held text and holds a copy of this one (a null text when text is null).
    // Throws std::bad_alloc when the copy cannot be made.
    void Assign(const char16_t* text);

    const VarValue& GetValue() const { return m_value; }

private:
    VarValue m_value;
};

}  // namespace velmor
