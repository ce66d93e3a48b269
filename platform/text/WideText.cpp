/*
 * Converts text between UTF-8 and UTF-16 and offers small helpers that work on single UTF-16 code
 * units. The conversions to UTF-16 share one decoder, which either stops at the first ill-formed
 * sequence or replaces it and goes on; they differ in which mode they ask for and what they do
 * when it refuses. The conversions go by the length of the view, so an embedded NUL is converted
 * like any other character, while the comparison and span helpers stop at the terminator.
 */
#include "platform/text/WideText.h"

namespace velmor {

size_t Wide_Len(const char16_t* text)
{
    if (!text) return 0;
    const char16_t* p = text;
    while (*p) ++p;
    return static_cast<size_t>(p - text);
}

char16_t Wide_ToLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
char16_t Wide_ToUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// Works in place on exactly count units and does not stop at a NUL, so count must stay within the
// buffer.
void Wide_MakeLower(char16_t* text, size_t count)
{
    for (size_t i = 0; i < count; ++i) text[i] = Wide_ToLower(text[i]);
}

void Wide_MakeUpper(char16_t* text, size_t count)
{
    for (size_t i = 0; i < count; ++i) text[i] = Wide_ToUpper(text[i]);
}

int Wide_CompareNoCase(const char16_t* a, const char16_t* b)
{
    static const char16_t kEmpty = 0;
    if (!a) a = &kEmpty;
    if (!b) b = &kEmpty;
    for (;; ++a, ++b) {
        char16_t ca = Wide_ToLower(*a), cb = Wide_ToLower(*b);
        // The order is that of the lower-cased units, so "a_" sorts before "AB": 0x5F is less than
        // 0x62. A text that ends first meets the other's unit with 0 and sorts lower.
        if (ca != cb) return ca < cb ? -1 : 1;
        // The units are equal here, so one zero means both texts have ended.
        if (ca == 0) return 0;
    }
}

bool Wide_IsSpace(char16_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return true;
    // Shortcut for the common case: no white space lies between 0x21 and 0x84.
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

static bool InSet(char16_t c, const char16_t* set)
{
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

// Both texts must be non-null: unlike Wide_Len, the span helpers read them unchecked.
size_t Wide_SpanIn(const char16_t* text, const char16_t* set)
{
    size_t n = 0;
    while (text[n] && InSet(text[n], set)) ++n;
    return n;
}

size_t Wide_SpanNotIn(const char16_t* text, const char16_t* set)
{
    size_t n = 0;
    while (text[n] && !InSet(text[n], set)) ++n;
    return n;
}

static void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        // Splits the 20 bits left after the subtraction: U+1F600 gives 0xF600, whose upper ten
        // bits 0x3D make 0xD83D and lower ten bits 0x200 make 0xDE00.
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

// UTF-8 to UTF-16; false at the first ill-formed sequence when strict, else that
// sequence's first byte becomes U+FFFD.
static bool DecodeUtf8(std::string_view text, std::u16string& out, bool strict)
{
    // Enough for any input, as no sequence yields more units than it has bytes; four bytes make
    // two units.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) { out.push_back(b); ++i; continue; }
        // Continuation bytes, 0xC0, 0xC1 and anything above 0xF4 get 0 and so count as ill-formed.
        // Leaving out 0xC0 and 0xC1 also rules out overlong two-byte forms, which the later check
        // therefore need not test.
        int extra = (b >= 0xC2 && b <= 0xDF) ? 1 : (b >= 0xE0 && b <= 0xEF) ? 2 : (b >= 0xF0 && b <= 0xF4) ? 3 : 0;
        // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // extra bytes. For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC.
        char32_t cp = b & (0x3F >> extra);
        bool ok = extra > 0;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Reject overlong forms, surrogates and values past U+10FFFF.
        if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            if (strict) return false;
            out.push_back(0xFFFD);
            // Only the lead byte is skipped, so the bytes after it are examined afresh: E2 82 41
            // gives two U+FFFD and then the letter A.
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += size_t(extra) + 1;
    }
    return true;
}

std::u16string Wide_FromAnsi(std::string_view text)
{
    std::u16string out;
    DecodeUtf8(text, out, false);
    return out;
}

bool Wide_FromUtf8Strict(std::string_view text, std::u16string& out)
{
    out.clear();
    return DecodeUtf8(text, out, true);
}

std::u16string Wide_FromTagText(std::string_view text)
{
    std::u16string out;
    if (DecodeUtf8(text, out, true)) return out;
    // Windows-1252: 0x80-0x9F hold punctuation and letters; the five unassigned codes
    // keep their C1 values.
    static const char16_t k1252[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // The failed strict pass may have left a decoded beginning in out.
    out.clear();
    for (unsigned char b : text) out.push_back(b >= 0x80 && b <= 0x9F ? k1252[b - 0x80] : char16_t(b));
    return out;
}

std::string Wide_ToAnsi(std::u16string_view text)
{
    std::string out;
    // Exact for ASCII only; other units can need up to three bytes each, and the string then
    // grows.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins the pair's two ten-bit halves: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The extra step of i keeps the low half from being read again as an unpaired
            // surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace velmor
