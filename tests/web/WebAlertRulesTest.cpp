// The value rules of the alerts file as tables: dates, offered versions and the version
// pairs an alert is or is not for.
#include <gtest/gtest.h>

#include "web/xml/WebAlertRules.h"

using namespace velmor;

namespace {

// Blanks before a number are accepted. 257 is refused although its low eight bits are 1, so the
// range has to be checked before the day is narrowed to a byte.
TEST(WebAlertRules, DatesFrom2007To5000AreValidAndTheDayIsNotCheckedAgainstTheMonth)
{
    const struct {
        const char16_t* text;
        bool valid;
        int day, month, year;
    } cases[] = {
        {u"31/02/2010", true, 31, 2, 2010}, {u"1/1/2007", true, 1, 1, 2007},  {u" 5/ 12/5000", true, 5, 12, 5000},
        {u"15/6/2006", false, 0, 0, 0},     {u"0/1/2010", false, 0, 0, 0},    {u"32/1/2010", false, 0, 0, 0},
        {u"1/13/2010", false, 0, 0, 0},     {u"257/1/2010", false, 0, 0, 0},  {u"1/1", false, 0, 0, 0},
        {u"", false, 0, 0, 0},              {u"a/b/c", false, 0, 0, 0},       {u"1/1/5001", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        WebAlertDate date;
        EXPECT_EQ(WebAlerts_ParseDate(CStr(c.text), date), c.valid) << CStr(c.text).ToUtf8();
        // The fields are compared only for accepted text. What a refused date leaves in them is
        // not part of the rule.
        if (!c.valid) continue;
        EXPECT_EQ(date.day, c.day);
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(date.year, c.year);
    }
}

TEST(WebAlertRules, VersionsReadWithOrWithoutBracketsAndNeedAllThreeParts)
{
    // The parts are packed as 8, 8 and 16 bits, so 4.2.180 gives 04, 02 and 00B4. Larger parts are
    // cut to their width, not refused: 300 becomes 0x2C and 70000 becomes 0x1170, together
    // 0x2C021170.
    const struct {
        const char16_t* text;
        bool valid;
        uint32_t version;
    } cases[] = {
        {u"4.2.180", true, 0x040200B4u}, {u"[4.2.180]", true, 0x040200B4u}, {u"1.0.0", true, 0x01000000u},
        {u"300.2.70000", true, uint32_t(300 & 0xFF) << 24 | 2u << 16 | (70000u & 0xFFFF)},
        {u"4.2", false, 0},              {u"", false, 0},                   {u"[4.2]", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t version = 0;
        EXPECT_EQ(WebAlerts_ParseVersion(CStr(c.text), version), c.valid) << CStr(c.text).ToUtf8();
        if (c.valid) {
            EXPECT_EQ(version, c.version) << CStr(c.text).ToUtf8();
        }
    }
}

TEST(WebAlertRules, PairsNeedACharacterBetweenThem)
{
    // One character after each closing bracket is passed over, so in "[4.2][3.1]" the second
    // opening bracket is lost and 3.1 is not found. Only the upper two parts are compared, which
    // is why 3.1.5 matches "[3.1]". The closing bracket may be absent, the minor part may not.
    const struct {
        const char16_t* pairs;
        uint32_t version;
        bool listed, anyPair;
    } cases[] = {
        {u"[4.2] [3.1]", 0x04020000u, true, true},  {u"[4.2] [3.1]", 0x03010000u, true, true},
        {u"[4.2][3.1]", 0x04020000u, true, true},   {u"[4.2][3.1]", 0x03010000u, false, true},
        {u"[4.2],[3.1]", 0x03010005u, true, true},  {u"[5.0]", 0x04020000u, false, true},
        {u"", 0x04020000u, false, false},           {u"[4", 0x04020000u, false, false},
        {u"[4.2", 0x04020000u, true, true},
    };
    for (const auto& c : cases) {
        // Starts as true so that a text without pairs passes only if the call itself writes false.
        bool anyPair = true;
        EXPECT_EQ(WebAlerts_PairListed(CStr(c.pairs), c.version, anyPair), c.listed) << CStr(c.pairs).ToUtf8();
        EXPECT_EQ(anyPair, c.anyPair) << CStr(c.pairs).ToUtf8();
    }
}

}  // namespace
