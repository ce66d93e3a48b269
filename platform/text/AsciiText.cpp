/*
 * Compares two texts byte by byte with A-Z folded, so bytes outside ASCII must match exactly.
 */
#include "platform/text/AsciiText.h"

#include <algorithm>

namespace velmor {

bool Ascii_EqualNoCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The sizes are compared first because std::equal reads as many bytes of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace velmor
