/*
 * Keeps an owned, counted copy of a UTF-16 text inside a variant and replaces it on each
 * assignment.
 */
#include "toolkit/types/VariantStr.h"

#include <cstdint>
#include <new>

#include "platform/text/WideText.h"

namespace velmor {

CVariantStr::CVariantStr(const char16_t* text) { Assign(text); }

void CVariantStr::Assign(const char16_t* text)
{
    // The old text is freed before the new one is copied, so the argument must not point into the
    // value held here.
    Var_Clear(m_value);
    BStr copy = nullptr;
    if (text) {
        size_t count = Wide_Len(text);
        if (count > UINT32_MAX) throw std::bad_alloc();
        copy = BStr_Alloc(text, uint32_t(count));
        if (!copy) throw std::bad_alloc();
    }
    m_value.kind = VarKind::Text;
    m_value.text = copy;
}

}  // namespace velmor
