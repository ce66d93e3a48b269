// CTrackTimeMap: the track area's time-to-column mapping, the one conversion every
// timeline object of a view goes through. Client pixels of the host; times in seconds.
#pragma once

#include <cstdint>

#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CGrob;

// TimeToX modes: the column of a time rounded down or up.
inline constexpr int32_t kTimeToXDown = 4;
inline constexpr int32_t kTimeToXUp = 8;

class CTrackTimeMap {
public:
    virtual CRectV GetAreaRect() const = 0;
    virtual CGrob* GetGrob() = 0;
    virtual double PixelsToDuration(int32_t pixels) const = 0;
    virtual double XToTime(int32_t x) const = 0;
    virtual int32_t TimeToX(double seconds, int32_t mode) const = 0;
    virtual int32_t EdgeScrollPosition(int32_t x) const = 0;
    virtual void BeginAutoScroll(bool accelerate, const CPointV& minimum, const CPointV& maximum) = 0;
    virtual void EndAutoScroll() = 0;

protected:
    ~CTrackTimeMap() = default;
};

}  // namespace velmor
