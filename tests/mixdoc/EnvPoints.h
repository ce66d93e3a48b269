// The points of an envelope as a list the tests compare and print.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "mixdoc/SpecEnvelope.h"

namespace velmor {

inline bool operator==(const CSpecEnvPoint& a, const CSpecEnvPoint& b)
{
    return a.time == b.time && a.value == b.value && a.shape == b.shape;
}

inline void PrintTo(const CSpecEnvPoint& p, std::ostream* os)
{
    *os << "{" << p.time << ", " << p.value << ", " << p.shape << "}";
}

inline std::vector<CSpecEnvPoint> PointsOf(const CSpecEnvelope& e)
{
    std::vector<CSpecEnvPoint> out;
    for (int32_t i = 0; i < e.GetPointCount(); ++i) out.push_back(e.GetPoint(i));
    return out;
}

}  // namespace velmor
