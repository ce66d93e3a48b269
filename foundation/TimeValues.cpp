/*
 * Turns second counts into clock texts, supplies current times, and does arithmetic on 64-bit
 * values, some of them split into two 32-bit words. The text functions first pass their input
 * through TextSeconds, so the integer conversions after it stay in range. The two-word functions
 * join the halves, work on one unsigned number and split the result again.
 */
#include "foundation/TimeValues.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace velmor {
namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kSeconds1904To1970 = 2082844800;

// The longest time the texts show; keeps the millisecond count inside 64 bits.
constexpr double kMaxTextSeconds = 1e15;

double TextSeconds(double seconds)
{
    // The negated test also catches NaN, for which every comparison is false.
    if (!(seconds > 0)) return 0;  // negative and NaN
    return seconds < kMaxTextSeconds ? seconds : kMaxTextSeconds;
}

// Milliseconds rounded to the nearest, halves away from zero.
long long TextMilliseconds(double seconds) { return std::llround(TextSeconds(seconds) * 1000); }

uint64_t Join(Int64Words v) { return uint64_t(v.high) << 32 | v.low; }

}  // namespace

CStr Time_FormatHMS(double seconds)
{
    // Fractions are cut off here, not rounded: 3725.9 gives 3725 and shows as 01:02:05.
    double whole = TextSeconds(seconds);
    // Converting a double beyond the range of uint32_t is undefined, so larger times stop at
    // UINT32_MAX.
    uint32_t s = whole < 4294967295.0 ? uint32_t(whole) : UINT32_MAX;
    CStr text;
    text.Format(u"%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    return text;
}

CStr Time_FormatMinSec(double seconds)
{
    // Rounding comes before the split so that a carry reaches the minutes: 59.9996 s becomes 60000
    // ms and shows as 01:00.
    long long m = TextMilliseconds(seconds);
    CStr text;
    text.Format(u"%02lld:%02lld", m / 60000, m / 1000 % 60);
    return text;
}

CStr Time_FormatMinSecMs(double seconds)
{
    long long m = TextMilliseconds(seconds);
    CStr text;
    text.Format(u"%02lld:%02lld:%03lld", m / 60000, m / 1000 % 60, m % 1000);
    return text;
}

uint64_t GetSecondsSince1904()
{
    using namespace std::chrono;
    int64_t since1970 = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    return uint64_t(since1970 + kSeconds1904To1970);
}

int64_t SystemTimeToTime64(const SystemTimeFields& time)
{
    if (time.year < 1900) return 0;
    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    // A negative value makes mktime decide whether daylight saving applies on that date.
    fields.tm_isdst = -1;
    return int64_t(std::mktime(&fields));
}

void Time64_Now(int64_t& out) { out = int64_t(std::time(nullptr)); }

int64_t& TimeSpan_FromDaysHours(int32_t days, int64_t& out, int32_t hours)
{
    // Widening days first keeps the product out of 32-bit arithmetic; 1 day and 2 hours give
    // 93600.
    out = (int64_t(days) * 24 + hours) * 3600;
    return out;
}

Int64Words Int64_Add(Int64Words value, int64_t addend)
{
    // Unsigned addition wraps, so a negative addend subtracts and borrows across the words: high
    // 1, low 0 plus -1 gives high 0, low 0xFFFFFFFF.
    uint64_t sum = Join(value) + uint64_t(addend);
    return Int64Words{uint32_t(sum), uint32_t(sum >> 32)};
}

bool Int64_NotEqual(Int64Words a, Int64Words b) { return Join(a) != Join(b); }
bool Int64_Equal(Int64Words a, Int64Words b) { return Join(a) == Join(b); }
bool Int64_Less(Int64Words a, Int64Words b) { return Join(a) < Join(b); }
bool Int64_Greater(Int64Words a, Int64Words b) { return Join(a) > Join(b); }

}  // namespace velmor
