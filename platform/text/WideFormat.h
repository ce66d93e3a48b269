// printf-style formatting into UTF-16 with the wide run time's conventions:
// %s, %ls and %ws take a UTF-16 text; %hs and %S a UTF-8 text; %c a UTF-16 code unit,
// %hc and %C a narrow character; I64, I32 and I are accepted as length modifiers.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace velmor {

// Number of code units the formatted text needs (without the terminator), or -1 when
// the format is malformed. The argument list is not consumed.
int Wide_FormatCountV(const char16_t* format, va_list args);

// Formats into buffer (at most capacity - 1 code units and a terminator). Returns the
// full length the text needs, or -1 when the format is malformed.
int Wide_FormatV(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);

}  // namespace velmor
