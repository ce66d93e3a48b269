// Clock texts shown in the user interface and the log, and the 64-bit time values of
// the run time's calendar (seconds since 1970-01-01 00:00 UTC).
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

// A calendar date and time split into fields, in the system's SYSTEMTIME order.
struct SystemTimeFields {
    uint16_t year = 0;
    uint16_t month = 0;      // 1..12
    uint16_t dayOfWeek = 0;  // 0 Sunday; not read by the conversions
    uint16_t day = 0;        // 1..31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// A 64-bit value kept as two 32-bit words.
struct Int64Words {
    uint32_t low = 0;
    uint32_t high = 0;
};

// Texts of a time in seconds. A negative or non-finite time shows as zero.
CStr Time_FormatHMS(double seconds);       // "hh:mm:ss", whole seconds, hours not wrapped
CStr Time_FormatMinSec(double seconds);    // "mm:ss" of the time rounded to milliseconds
CStr Time_FormatMinSecMs(double seconds);  // "mm:ss:mmm" of the time rounded to milliseconds

// Whole seconds of the current UTC time since 1904-01-01 00:00 (MP4 and QuickTime headers).
uint64_t GetSecondsSince1904();

// The local date and time as calendar seconds, daylight saving decided by the
// conversion; 0 for a year before 1900, -1 when the date cannot be converted.
int64_t SystemTimeToTime64(const SystemTimeFields& time);

// The current calendar time.
void Time64_Now(int64_t& out);

// (days × 24 + hours) × 3600 seconds into out.
int64_t& TimeSpan_FromDaysHours(int32_t days, int64_t& out, int32_t hours);

// Arithmetic and unsigned comparisons of two-word values.
Int64Words Int64_Add(Int64Words value, int64_t addend);
bool Int64_NotEqual(Int64Words a, Int64Words b);
bool Int64_Equal(Int64Words a, Int64Words b);
bool Int64_Less(Int64Words a, Int64Words b);
bool Int64_Greater(Int64Words a, Int64Words b);

}  // namespace velmor
