// UTF-16 text helpers with the results of the wide-character run-time routines the
// program was written against: C-locale case mapping, white space, and UTF-8 as the
// "ANSI" code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// Length of a NUL-terminated UTF-16 text; 0 for null.
size_t Wide_Len(const char16_t* text);

// Case mapping of the run time's "C" locale: only A-Z and a-z change.
char16_t Wide_ToLower(char16_t c);
char16_t Wide_ToUpper(char16_t c);
void Wide_MakeLower(char16_t* text, size_t count);
void Wide_MakeUpper(char16_t* text, size_t count);

// Case-insensitive comparison of two NUL-terminated texts: -1, 0 or 1, ordering by the
// lower-cased code units (the run time's _wcsicmp). Null counts as empty.
int Wide_CompareNoCase(const char16_t* a, const char16_t* b);

// White space as the run time's iswspace accepts it: the C0 separators 9-13, the
// space, and the Unicode space separators and line/paragraph separators.
bool Wide_IsSpace(char16_t c);

// wcsspn / wcscspn over NUL-terminated texts.
size_t Wide_SpanIn(const char16_t* text, const char16_t* set);
size_t Wide_SpanNotIn(const char16_t* text, const char16_t* set);

// UTF-8 ("ANSI") to UTF-16. Ill-formed bytes become U+FFFD, so every text converts.
std::u16string Wide_FromAnsi(std::string_view text);
// UTF-8 to UTF-16 without repair: false, out unspecified, when the bytes are not
// well-formed UTF-8 (names from the system that must be named back exactly).
bool Wide_FromUtf8Strict(std::string_view text, std::u16string& out);
// Text read from a media file's tags: a text that is valid UTF-8 reads as UTF-8, any
// other as Windows-1252 (the Latin-1 tags other tools write), so no tag loses its
// characters.
std::u16string Wide_FromTagText(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Wide_ToAnsi(std::u16string_view text);

}  // namespace velmor
