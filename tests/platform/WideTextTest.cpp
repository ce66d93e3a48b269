/*
 * Checks the UTF-16 text helpers, the wide printf-style formatter and the conversion of variants
 * to text against fixed expected strings. Format cases go through Fmt, which counts first and then
 * formats, and so checks both passes against each other. The text cases concentrate on borders:
 * letters outside A-Z, ill-formed UTF-8 and bytes that are only valid as Windows-1252. The variant
 * cases also show who frees which string.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "platform/text/Variant.h"
#include "platform/text/WideFormat.h"
#include "platform/text/WideText.h"

using namespace velmor;

namespace {

std::u16string Fmt(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // The one argument list serves both passes, so the counting pass has to leave it where it was.
    int n = Wide_FormatCountV(format, args);
    std::u16string out(n < 0 ? 0 : size_t(n), u'\0');
    // The size includes the terminator, for which a string keeps room behind its last character.
    // After a refused format the buffer is empty, and the second pass must refuse with the same
    // negative value.
    int m = Wide_FormatV(out.data(), out.size() + 1, format, args);
    va_end(args);
    EXPECT_EQ(n, m);
    return n < 0 ? u"<bad>" : out;
}

}  // namespace

TEST(WideText, CaseMappingAndCompareFollowTheCLocale)
{
    char16_t text[] = u"Abc-ÄÖ_z";
    Wide_MakeUpper(text, 8);
    EXPECT_EQ(std::u16string(text), u"ABC-ÄÖ_Z");
    Wide_MakeLower(text, 8);
    EXPECT_EQ(std::u16string(text), u"abc-ÄÖ_z");

    EXPECT_EQ(Wide_CompareNoCase(u"abc", u"ABC"), 0);
    EXPECT_LT(Wide_CompareNoCase(u"abc", u"ABCD"), 0);
    // Ordering uses the lower-cased units: '_' (0x5F) sorts before 'a' (0x61).
    EXPECT_LT(Wide_CompareNoCase(u"_", u"a"), 0);
    // The units are compared as they are: 0xE4 is greater than 0xC4.
    EXPECT_GT(Wide_CompareNoCase(u"ä", u"Ä"), 0);  // outside A-Z nothing folds
    EXPECT_EQ(Wide_CompareNoCase(nullptr, u""), 0);
}

TEST(WideText, WhiteSpace)
{
    for (char16_t c : {u'\t', u'\n', u'\v', u'\f', u'\r', u' ', char16_t(0xA0), char16_t(0x3000), char16_t(0x2028)})
        EXPECT_TRUE(Wide_IsSpace(c)) << int(c);
    // The zero-width space 0x200B and the byte order mark 0xFEFF are not white space, nor is the
    // terminator.
    for (char16_t c : {u'a', u'\0', char16_t(0x1F), char16_t(0x200B), char16_t(0xFEFF)})
        EXPECT_FALSE(Wide_IsSpace(c)) << int(c);
}

TEST(WideText, Utf8RoundTripAndIllFormedInput)
{
    // The note lies beyond U+FFFF, so it is two units in UTF-16 and four bytes in UTF-8; the round
    // trip has to split and rejoin the pair.
    std::u16string text = u"Grüße 🎵 ok";
    EXPECT_EQ(Wide_FromAnsi(Wide_ToAnsi(text)), text);
    // A lone continuation byte, a truncated sequence, an overlong form and an encoded surrogate.
    EXPECT_EQ(Wide_FromAnsi("a\x80z"), u"a\uFFFDz");
    // Each refused byte gives its own U+FFFD: two for the cut sequence here, three for the encoded
    // surrogate below.
    EXPECT_EQ(Wide_FromAnsi("a\xE2\x82"), u"a\uFFFD\uFFFD");
    EXPECT_EQ(Wide_FromAnsi("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(Wide_FromAnsi("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    // Half a surrogate pair has no UTF-8 form, so it is written as U+FFFD, the bytes EF BF BD.
    const char16_t lone[] = {u'x', char16_t(0xD800), u'y', 0};
    EXPECT_EQ(Wide_ToAnsi(lone), "x\xEF\xBF\xBDy");
}

TEST(WideText, TagTextsReadAsUtf8WhenValidElseAsWindows1252)
{
    // The first literal is split before "e" because a \x escape takes in all hex digits that
    // follow it. Byte 0x81 has no character in Windows-1252 and comes through as U+0081.
    struct Case {
        const char* bytes;
        std::u16string text;
    } cases[] = {
        {"Gr\xC3\xBC\xC3\x9F" "e", u"Grüße"},          // valid UTF-8
        {"Caf\xE9 \x80 \x93\x94 \x81", u"Café € “” \u0081"},  // Latin-1 with 1252 punctuation
        {"a\xC3", u"aÃ"},                                // a truncated sequence is not UTF-8
        {"plain", u"plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(Wide_FromTagText(c.bytes), c.text) << c.bytes;
}

TEST(WideFormat, ConversionsOfTheWideRunTime)
{
    EXPECT_EQ(Fmt(u"%s=%d", u"level", 7), u"level=7");
    // Plain %s takes wide text here, while %hs and %S take narrow text.
    EXPECT_EQ(Fmt(u"%ls|%hs|%S", u"wide", "narrow", "ünï"), u"wide|narrow|ünï");
    EXPECT_EQ(Fmt(u"[%5s][%-5s][%.2s]", u"ab", u"ab", u"abcdef"), u"[   ab][ab   ][ab]");
    EXPECT_EQ(Fmt(u"%c%C%%", int(u'Ω'), int('x')), u"Ωx%");
    EXPECT_EQ(Fmt(u"%08.3f|%e|%g", 3.14159, 1500.0, 0.0001), u"0003.142|1.500000e+03|0.0001");
    EXPECT_EQ(Fmt(u"%x %X %o %u", 255u, 255u, 8u, 4000000000u), u"ff FF 10 4000000000");
    EXPECT_EQ(Fmt(u"%I64d %lld %I64u", int64_t(-5000000000), -1LL, uint64_t(1) << 40),
              u"-5000000000 -1 1099511627776");
    // Each star takes an int ahead of its value: width 4 for 7, left-aligned width 3 for 1, and at
    // most 2 characters of "xyz".
    EXPECT_EQ(Fmt(u"%*d|%-*d|%.*s", 4, 7, 3, 1, 2, u"xyz"), u"   7|1  |xy");
    EXPECT_EQ(Fmt(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
    EXPECT_EQ(Fmt(u"%02d:%02d:%03d", 1, 2, 3), u"01:02:003");
    EXPECT_EQ(Fmt(u"no conversions"), u"no conversions");
}

TEST(WideFormat, MalformedFormatsAreRefused)
{
    int n = 0;
    // In C, %n stores through its argument; here it makes the whole format fail, like an unknown
    // letter or a lone percent sign at the end.
    EXPECT_EQ(Fmt(u"%n", &n), u"<bad>");
    EXPECT_EQ(Fmt(u"%q"), u"<bad>");
    EXPECT_EQ(Fmt(u"trailing %"), u"<bad>");
}

TEST(WideFormat, TruncatesIntoASmallBufferButCountsAll)
{
    char16_t buf[4];
    auto format = [&](const char16_t* f, ...) {
        va_list args;
        va_start(args, f);
        int n = Wide_FormatV(buf, 4, f, args);
        va_end(args);
        return n;
    };
    // Four units hold three digits and the terminator, but the answer is the full length, so a
    // caller can tell that text was cut.
    EXPECT_EQ(format(u"%d", 123456), 6);
    EXPECT_EQ(std::u16string(buf), u"123");
}

TEST(Variant, ToTextConversions)
{
    struct Case {
        VarValue v;
        const char16_t* text;
    };
    VarValue i4; i4.kind = VarKind::I4; i4.i = -42;
    VarValue r8; r8.kind = VarKind::R8; r8.r = 0.1;
    VarValue big; big.kind = VarKind::R8; big.r = 1e20;
    VarValue b; b.kind = VarKind::Bool; b.b = -1;
    // Currency is an integer in ten-thousandths: 15000 / 10000 gives 1.5.
    VarValue cy; cy.kind = VarKind::Currency; cy.i = 15000;
    VarValue empty;
    VarValue u8; u8.kind = VarKind::UI8; u8.u = 18446744073709551615ull;
    for (const Case& c : {Case{i4, u"-42"}, Case{r8, u"0.1"}, Case{big, u"1E+20"}, Case{b, u"-1"},
                          Case{cy, u"1.5"}, Case{empty, u""}, Case{u8, u"18446744073709551615"}}) {
        BStr out = nullptr;
        ASSERT_EQ(Var_ToText(c.v, &out), kHrOk);
        EXPECT_EQ(std::u16string(out, BStr_Len(out)), c.text);
        BStr_Free(out);
    }
    // Null is not Empty: Empty converts to an empty text, Null fails and leaves the output null.
    VarValue null; null.kind = VarKind::Null;
    BStr out = nullptr;
    EXPECT_EQ(Var_ToText(null, &out), kHrTypeMismatch);
    EXPECT_EQ(out, nullptr);

    VarValue text;
    text.kind = VarKind::Text;
    // The zero inside the text must survive, so the copy has to go by the length 3 and not stop at
    // the first zero.
    text.text = BStr_Alloc(u"a\0b", 3);
    ASSERT_EQ(Var_ToText(text, &out), kHrOk);
    EXPECT_EQ(BStr_Len(out), 3u);
    BStr_Free(out);
    // The variant still owns its own text after the conversion; out was a separate string and is
    // freed by itself.
    Var_Clear(text);
    EXPECT_EQ(text.kind, VarKind::Empty);
}
