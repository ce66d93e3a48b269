/*
 * Reads the short text values of the alerts file into numbers and compares them. Each function
 * cuts its text into parts with Tokenize and converts them with WideAtoi, which gives 0 for a part
 * without digits. A position below zero means that the text has run out, so it is tested before
 * the next part is asked for.
 */
#include "web/xml/WebAlertRules.h"

#include <cstdint>

namespace velmor {
namespace {

// The C library's atoi on wide text: leading blanks, an optional sign, then digits;
// 0 for anything else. Saturates instead of overflowing.
int64_t WideAtoi(const CStr& text)
{
    int i = 0;
    const int length = text.GetLength();
    while (i < length && (text.GetAt(i) == u' ' || (text.GetAt(i) >= u'\t' && text.GetAt(i) <= u'\r'))) ++i;
    bool negative = false;
    if (i < length && (text.GetAt(i) == u'+' || text.GetAt(i) == u'-')) negative = text.GetAt(i++) == u'-';
    // Digits are dropped once the value reaches 2^40, so it stays below about 1.1e13 and neither
    // the multiplication nor the negation can overflow.
    int64_t value = 0;
    for (; i < length && text.GetAt(i) >= u'0' && text.GetAt(i) <= u'9'; ++i)
        if (value < INT64_C(1) << 40) value = value * 10 + (text.GetAt(i) - u'0');
    return negative ? -value : value;
}

}  // namespace

bool WebAlerts_ParseDate(const CStr& text, WebAlertDate& date)
{
    date = WebAlertDate();
    int position = 0;
    const int64_t day = WideAtoi(text.Tokenize(u"/", position));
    // A part that is not there becomes 0 and fails the range check: "7/3" leaves the year at 0 and
    // is refused, and date stays 0/0/0.
    const int64_t month = position >= 0 ? WideAtoi(text.Tokenize(u"/", position)) : 0;
    const int64_t year = position >= 0 ? WideAtoi(text.Tokenize(u"/", position)) : 0;
    // Checked before narrowing, so that a day of 257 is not taken as the 1st.
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 2007 || year > 5000) return false;
    date.day = uint8_t(day);
    date.month = uint8_t(month);
    date.year = uint16_t(year);
    return true;
}

bool WebAlerts_ParseVersion(const CStr& text, uint32_t& version)
{
    int position = 0;
    const CStr major = text.Tokenize(u"[.", position);
    if (major.IsEmpty() || position < 0) return false;
    const CStr minor = text.Tokenize(u".", position);
    if (minor.IsEmpty() || position < 0) return false;
    const CStr build = text.Tokenize(u"]", position);
    if (build.IsEmpty()) return false;
    // "[4.2.100]" gives 0x04020064. The masks keep a part from spilling into its neighbour, so a
    // build of 65537 is stored as 1. version is written only here, after the three parts were
    // found.
    version = uint32_t(WideAtoi(major) & 0xFF) << 24 | uint32_t(WideAtoi(minor) & 0xFF) << 16 |
              uint32_t(WideAtoi(build) & 0xFFFF);
    return true;
}

bool WebAlerts_PairListed(const CStr& pairs, uint32_t version, bool& anyPair)
{
    anyPair = false;
    const int64_t ownMajor = version >> 24 & 0xFF, ownMinor = version >> 16 & 0xFF;
    int position = 0;
    // For "[4.2] [3.1]" and version 3.1 the loop reads "4" and "2", finds no match, steps over the
    // blank up to the next bracket, then reads "3" and "1" and returns true. The build number
    // plays no part.
    CStr token = pairs.Tokenize(u"[.", position);
    while (!token.IsEmpty()) {
        const int64_t major = WideAtoi(token);
        if (position < 0) break;
        token = pairs.Tokenize(u"]", position);
        if (token.IsEmpty()) break;
        anyPair = true;
        if (major == ownMajor && WideAtoi(token) == ownMinor) return true;
        if (position < 0) break;
        token = pairs.Tokenize(u"[", position);
        if (token.IsEmpty() || position < 0) break;
        token = pairs.Tokenize(u".", position);
    }
    return false;
}

}  // namespace velmor
