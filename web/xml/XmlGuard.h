// The one check in front of every XML parse. The XML library trusts a UTF-8 lead byte and
// steps over as many bytes as it announces, so a document that ends inside a sequence
// makes it read past the end of its buffer; it is handed only well-formed text, and that
// from a copy padded with zero bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor {

// Zero bytes the copy carries past the text (besides the string's own terminator).
inline constexpr size_t kXmlGuardPadding = 3;

// Whether the bytes after a UTF-8 byte-order mark are well-formed UTF-8 (no overlong
// forms, no surrogates, nothing past U+10FFFF) and hold no NUL.
bool Xml_IsCleanUtf8(std::string_view text);

// The text (with its byte-order mark, if any) copied into padded with the padding
// behind it; false, padded empty, when it is longer than maxBytes or not clean UTF-8.
bool Xml_GuardText(std::string_view text, size_t maxBytes, std::string& padded);

}  // namespace velmor
