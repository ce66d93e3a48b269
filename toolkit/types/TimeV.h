// CTimeV: 64-bit seconds of the calendar time (since 1970-01-01 00:00 UTC), used both
// as a point in time and as a span.
#pragma once

#include <cstdint>

namespace velmor {

class CTimeV {
public:
    CTimeV() = default;
    explicit CTimeV(int64_t seconds) : m_time(seconds) {}

    // The local date and time as calendar time, daylight saving decided by the
    // conversion; out-of-range fields carry over as the calendar does. -1 when the date
    // cannot be represented.
    static CTimeV FromDate(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

    void Set(int64_t seconds) { m_time = seconds; }
    int64_t Get() const { return m_time; }
    bool IsAfter(const CTimeV& other) const { return m_time > other.m_time; }
    bool IsBefore(const CTimeV& other) const { return m_time < other.m_time; }
    CTimeV Minus(const CTimeV& other) const { return CTimeV(int64_t(uint64_t(m_time) - uint64_t(other.m_time))); }
    int64_t TotalHours() const { return m_time / 3600; }

private:
    int64_t m_time = 0;
};

}  // namespace velmor
