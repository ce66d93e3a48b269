/*
 * Turns local calendar fields into seconds with the C library's mktime, which carries excess over:
 * 31 April becomes 1 May.
 */
#include "toolkit/types/TimeV.h"

#include <climits>
#include <ctime>

namespace velmor {

CTimeV CTimeV::FromDate(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    // Worked out in 64 bits, because taking 1900 from a year near the lowest int32 would overflow
    // before the range check.
    int64_t tmYear = int64_t(year) - 1900;
    int64_t tmMonth = int64_t(month) - 1;
    if (tmYear < INT_MIN || tmMonth < INT_MIN) return CTimeV(-1);
    std::tm fields{};
    fields.tm_year = int(tmYear);
    fields.tm_mon = int(tmMonth);
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return CTimeV(int64_t(std::mktime(&fields)));
}

}  // namespace velmor
