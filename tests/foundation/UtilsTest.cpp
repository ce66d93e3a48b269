/*
 * Checks path splitting, clock texts, calendar and two-word time values, wildcard matching, byte
 * helpers and lookup tables against hand-worked results. Where a function has many edge cases, a
 * local table of inputs and expected values is run in a loop, and a trace or message names the
 * failing row. The clock functions are compared with the C library's time functions instead. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <numbers>
#include <string>

#include "TestStrings.h"
#include "foundation/PathText.h"
#include "foundation/TimeValues.h"
#include "foundation/TrigTables.h"
#include "foundation/Utils.h"

using namespace velmor;

TEST(PathText, SplitsByLastSeparatorAndDot)
{
    struct Case {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* ext;
        const char16_t* removed;  // Path_RemoveExtension of the whole path
        const char16_t* title;
    };
    // A dot counts only inside the last path part and not as its first character, so "/a.b/file"
    // and ".hidden" have no extension. "clip." has an empty extension too, yet its dot is still
    // removed. A file directly under the root gets an empty folder, not "/".
    const Case cases[] = {
        {u"/home/u/song.mp3", u"/home/u", u"song.mp3", u"mp3", u"/home/u/song", u"song"},
        {u"/a.b/file", u"/a.b", u"file", u"", u"/a.b/file", u"file"},
        {u"/dir.old/song", u"/dir.old", u"song", u"", u"/dir.old/song", u"song"},
        {u"file.tar.gz", u"", u"file.tar.gz", u"gz", u"file.tar", u"file.tar"},
        {u"file.txt", u"", u"file.txt", u"txt", u"file", u"file"},
        {u"/dir/", u"/dir", u"", u"", u"/dir/", u""},
        {u"/x.wav", u"", u"x.wav", u"wav", u"/x", u"x"},
        {u".hidden", u"", u".hidden", u"", u".hidden", u".hidden"},
        {u"clip.", u"", u"clip.", u"", u"clip", u"clip"},
        {u"", u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStr(c.path).ToUtf8());
        CStr path(c.path);
        EXPECT_EQ(Path_GetFolder(path), c.folder);
        EXPECT_EQ(Path_GetFileName(path), c.name);
        EXPECT_EQ(Path_GetExtension(path), c.ext);
        EXPECT_EQ(Path_GetFileTitle(path), c.title);
        // This call edits path in place, so it has to come after the four checks that need the
        // whole text.
        Path_RemoveExtension(path);
        EXPECT_EQ(path, c.removed);
    }
}

TEST(PathText, RemoveExtensionCutsAtMostHundredUnitsFromTheDot)
{
    // The dot and 150 x make 151 units. Cutting 100 from the dot on takes the dot and 99 x, and
    // the remaining 51 x close up behind "/m/a".
    CStr path(u"/m/a.");
    for (int i = 0; i < 150; ++i) path.AppendChar(u'x');
    Path_RemoveExtension(path);
    CStr expected(u"/m/a");
    for (int i = 0; i < 51; ++i) expected.AppendChar(u'x');
    EXPECT_EQ(path, expected);
}

TEST(TimeText, FormatsClockTexts)
{
    struct Case {
        double seconds;
        const char16_t* hms;
        const char16_t* minSec;
        const char16_t* minSecMs;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Hours are cut to whole seconds, while both minute forms first round to milliseconds: 59.9996
    // s becomes 60000 ms, hence 01:00 beside 00:00:59. Minutes never carry into hours, so 90000 s
    // reads 1500:00. Negative and NaN input give zero texts.
    const Case cases[] = {
        {3725.9, u"01:02:05", u"62:05", u"62:05:900"},
        {90000, u"25:00:00", u"1500:00", u"1500:00:000"},
        {59.9996, u"00:00:59", u"01:00", u"01:00:000"},
        {61.25, u"00:01:01", u"01:01", u"01:01:250"},
        {0.0625, u"00:00:00", u"00:00", u"00:00:063"},  // 62.5 ms rounds away from zero
        {0, u"00:00:00", u"00:00", u"00:00:000"},
        {-5, u"00:00:00", u"00:00", u"00:00:000"},
        {nan, u"00:00:00", u"00:00", u"00:00:000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Time_FormatHMS(c.seconds), c.hms);
        EXPECT_EQ(Time_FormatMinSec(c.seconds), c.minSec);
        EXPECT_EQ(Time_FormatMinSecMs(c.seconds), c.minSecMs);
    }
    // Huge values stay printable instead of overflowing.
    EXPECT_FALSE(Time_FormatHMS(1e300).IsEmpty());
    EXPECT_FALSE(Time_FormatMinSecMs(std::numeric_limits<double>::infinity()).IsEmpty());
}

TEST(TimeValues, SecondsSince1904MatchTheCalendar)
{
    std::tm base{};
    base.tm_year = 4;  // 1904
    // Days of the month count from 1; a 0 here would mean the last day of December 1903. The
    // zeroed month already stands for January.
    base.tm_mday = 1;
    int64_t since1904 = int64_t(std::time(nullptr)) - int64_t(timegm(&base));
    int64_t got = int64_t(GetSecondsSince1904());
    // The two clock reads can fall on either side of a second boundary, so a difference of one is
    // accepted.
    EXPECT_LE(std::llabs(got - since1904), 1);
}

TEST(TimeValues, SystemTimeIsLocalCalendarTime)
{
    SystemTimeFields st;
    st.year = 2021;
    st.month = 7;
    st.day = 14;
    st.hour = 13;
    st.minute = 45;
    st.second = 30;
    // Converting back with localtime_r makes the check hold in whatever time zone the machine
    // uses. It counts years from 1900 and months from 0, hence 121 and 6 below.
    std::time_t t = std::time_t(SystemTimeToTime64(st));
    std::tm back{};
    ASSERT_NE(localtime_r(&t, &back), nullptr);
    EXPECT_EQ(back.tm_year, 121);
    EXPECT_EQ(back.tm_mon, 6);
    EXPECT_EQ(back.tm_mday, 14);
    EXPECT_EQ(back.tm_hour, 13);
    EXPECT_EQ(back.tm_min, 45);
    EXPECT_EQ(back.tm_sec, 30);

    // Only the year changes, so the 0 result comes from the year alone.
    st.year = 1899;
    EXPECT_EQ(SystemTimeToTime64(st), 0);
}

TEST(TimeValues, SpansAndTwoWordValues)
{
    // Starts at -1 so that a missing write shows up. One day and six hours are 86400 + 21600 =
    // 108000, both returned and stored.
    int64_t span = -1;
    EXPECT_EQ(TimeSpan_FromDaysHours(1, span, 6), 108000);
    EXPECT_EQ(span, 108000);
    TimeSpan_FromDaysHours(30000, span, 0);
    EXPECT_EQ(span, int64_t(30000) * 86400);  // beyond 32 bits

    Int64Words carry = Int64_Add({0xFFFFFFFFu, 0}, 1);
    EXPECT_EQ(carry.low, 0u);
    EXPECT_EQ(carry.high, 1u);
    // The low word comes first, so {0, 1} is 2^32, and taking 1 away must borrow from the high
    // word.
    Int64Words borrow = Int64_Add({0, 1}, -1);
    EXPECT_EQ(borrow.low, 0xFFFFFFFFu);
    EXPECT_EQ(borrow.high, 0u);

    // The high word decides first, and both words compare unsigned.
    Int64Words lowBig{0xFFFFFFFFu, 0}, highOne{0, 1}, highTop{0, 0x80000000u};
    EXPECT_TRUE(Int64_Less(lowBig, highOne));
    EXPECT_FALSE(Int64_Greater(lowBig, highOne));
    // Read as signed, 0x80000000 would be negative and sort below 1.
    EXPECT_TRUE(Int64_Greater(highTop, highOne));
    EXPECT_TRUE(Int64_Less({1, 5}, {2, 5}));
    EXPECT_TRUE(Int64_Equal({7, 9}, {7, 9}));
    EXPECT_FALSE(Int64_NotEqual({7, 9}, {7, 9}));
    EXPECT_TRUE(Int64_NotEqual({7, 9}, {7, 8}));

    int64_t now = 0;
    Time64_Now(now);
    EXPECT_LE(std::llabs(now - int64_t(std::time(nullptr))), 1);
}

TEST(Wildcard, MatchesStarsAndFoldsAsciiOnly)
{
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        int match;
    };
    // The pattern must cover the whole text: "a*b" fails on "axxbc" because of the trailing c, but
    // on "axxbcb" the star has to stretch past the first b. The last two rows have no b in the
    // text, so a matcher that tried every split for every star would take extremely long on the
    // final one.
    const Case cases[] = {
        {u"*.MP3", u"song.mp3", 1},
        {u"a*b", u"axxbc", 0},
        {u"a*b", u"axxbcb", 1},
        {u"*", u"", 1},
        {u"", u"", 1},
        {u"", u"a", 0},
        {u"abc", u"ab", 0},
        {u"a?c", u"abc", 0},   // '?' is a plain character
        {u"a?c", u"A?C", 1},
        {u"**x**", u"yyx", 1},
        {u"*a*b*c", u"xaybzcc", 1},
        {u"\u00C4*", u"\u00E4b", 0},  // only A-Z fold
        {u"*aaaaaaaaaaaaaaaaaaaab", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
        {u"*a*a*a*a*a*a*a*a*a*a*a*a*b", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStr(c.pattern).ToUtf8() + " / " + CStr(c.text).ToUtf8());
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match);
    }
    // A null pattern or text behaves like an empty string.
    EXPECT_EQ(WildcardMatch(nullptr, nullptr), 1);
    EXPECT_EQ(WildcardMatch(u"*", nullptr), 1);
}

TEST(ByteUtils, MemFind4SearchesWithinTheCount)
{
    // "moov" fills indexes 5 to 8, so a count of 8 cuts off its v. The closing "moo" is a partial
    // match that must not lead to a read past the end.
    const uint8_t data[] = {'f', 't', 'y', 'p', 'x', 'm', 'o', 'o', 'v', 'm', 'o', 'o'};
    const uint8_t moov[] = {'m', 'o', 'o', 'v'};
    const uint8_t ftyp[] = {'f', 't', 'y', 'p'};
    const uint8_t mdat[] = {'m', 'd', 'a', 't'};
    EXPECT_EQ(MemFind4(data, sizeof data, ftyp), data);
    EXPECT_EQ(MemFind4(data, sizeof data, moov), data + 5);
    EXPECT_EQ(MemFind4(data + 5, 4, moov), data + 5);       // match at the last position
    EXPECT_EQ(MemFind4(data + 5, 3, moov), nullptr);        // 3 bytes: never
    EXPECT_EQ(MemFind4(data, 8, moov), nullptr);            // would run past the count
    EXPECT_EQ(MemFind4(data, sizeof data, mdat), nullptr);
    EXPECT_EQ(MemFind4(data, -1, ftyp), nullptr);
}

TEST(ByteUtils, SwapGuidTextAndReduction)
{
    uint64_t v = 0x0102030405060708ull;
    ByteSwap64(v);
    EXPECT_EQ(v, 0x0807060504030201ull);

    Guid g{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
    EXPECT_EQ(GuidToString(g), u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    EXPECT_EQ(GuidToString(Guid{}), u"{00000000-0000-0000-0000-000000000000}");

    struct Case {
        int32_t a, b, wantA, wantB;
    };
    // Both numbers are halved while both are even: 1920,1080 goes through 960,540 and 480,270 to
    // 240,135, where 135 is odd, so the common factor 15 stays. The pair 0,0 would stay even
    // forever and gives 1,1 instead.
    const Case cases[] = {{1920, 1080, 240, 135}, {4, 4, 1, 1}, {0, 0, 1, 1}, {3, 6, 3, 6}, {0, 8, 0, 1}, {-8, 4, -2, 1}};
    for (const Case& c : cases) {
        // The function overwrites its arguments, so it works on copies and the messages can still
        // show the input.
        int32_t a = c.a, b = c.b;
        ReduceByPowersOfTwo(a, b);
        EXPECT_EQ(a, c.wantA) << c.a << "," << c.b;
        EXPECT_EQ(b, c.wantB) << c.a << "," << c.b;
    }
    EXPECT_FLOAT_EQ(SqrtF(2.25f), 1.5f);
}

TEST(TrigTables, HoldTheirAnglesAndExponentials)
{
    EXPECT_TRUE(TrigTables_Init());
    const float* sine = TrigTables_GetSin();
    const float* cosine = TrigTables_GetCos();
    const float* expo = TrigTables_GetExp();
    // Entries are 0.02 degrees apart, so index 4500 is 90 degrees.
    EXPECT_NEAR(sine[4500], 1.0f, 1e-6f);
    EXPECT_EQ(cosine[0], 1.0f);
    EXPECT_EQ(sine[0], 0.0f);
    EXPECT_NEAR(sine[1], std::sin(0.02 * std::numbers::pi / 180), 1e-9);
    EXPECT_NEAR(cosine[9000], -1.0f, 1e-6f);  // 180 degrees
    // The angle is summed in single precision, so the last entry lies just short of a turn.
    EXPECT_LT(sine[kTrigTableSize - 1], 0.0f);
    // One step is about 0.00035 radians, so this bound leaves room for a rounding drift of some
    // five steps.
    EXPECT_GT(sine[kTrigTableSize - 1], -2e-3f);
    // Entry i holds exp(i * 0.0008 - 80), so the exponent is zero at index 100000.
    EXPECT_EQ(expo[100000], 1.0f);
    EXPECT_FLOAT_EQ(expo[0], float(std::exp(-80.0)));
    EXPECT_FLOAT_EQ(expo[kExpTableSize - 1], float(std::exp((kExpTableSize - 1) * 0.0008 - 80)));
    EXPECT_TRUE(std::isfinite(expo[kExpTableSize - 1]));
}
