/*
 * Holds independent helpers for text matching, byte search, GUID text, number reduction and a
 * check of the process's rights; they share no state.
 */
#include "foundation/Utils.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

#include "platform/text/WideText.h"

namespace velmor {

int WildcardMatch(const char16_t* pattern, const char16_t* text)
{
    if (!pattern) pattern = u"";
    if (!text) text = u"";
    // Greedy walk that returns to the last '*' on a mismatch: linear in practice and
    // never exponential, whatever the number of stars.
    const char16_t* star = nullptr;
    // Where the last star's run currently ends. On a mismatch the star takes one more character:
    // for "*ab" against "aab", the second 'a' fails against 'b', the star absorbs the first 'a',
    // and the retry matches.
    const char16_t* resume = nullptr;
    while (*text) {
        if (*pattern == u'*') {
            star = pattern++;
            resume = text;
        } else if (*pattern && Wide_ToLower(*pattern) == Wide_ToLower(*text)) {
            ++pattern;
            ++text;
        } else if (star) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return 0;
        }
    }
    while (*pattern == u'*') ++pattern;
    // With the text used up, only stars may remain in the pattern, since they can match nothing.
    return *pattern == 0 ? 1 : 0;
}

const uint8_t* MemFind4(const uint8_t* bytes, int64_t count, const uint8_t* pattern)
{
    if (!bytes || !pattern) return nullptr;
    for (int64_t i = 0; i + 4 <= count; ++i) {
        if (bytes[i] == pattern[0] && std::memcmp(bytes + i + 1, pattern + 1, 3) == 0) return bytes + i;
    }
    return nullptr;
}

void ByteSwap64(uint64_t& value) { value = __builtin_bswap64(value); }

CStr GuidToString(const Guid& guid)
{
    CStr text;
    const uint8_t* d = guid.data4;
    text.Format(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.data1, guid.data2, guid.data3,
                d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    return text;
}

void ReduceByPowersOfTwo(int32_t& a, int32_t& b)
{
    // This also settles 0 and 0, which would otherwise keep the loop below running forever.
    if (a == b) {
        a = b = 1;
        return;
    }
    // Only shared factors of two go: 1920 and 1080 end as 240 and 135, although 15 still divides
    // both.
    while (a % 2 == 0 && b % 2 == 0) {
        a /= 2;
        b /= 2;
    }
}

float SqrtF(float value) { return std::sqrt(value); }

// The effective user id decides, not the user who started the process.
bool IsUserAdmin() { return geteuid() == 0; }

}  // namespace velmor
