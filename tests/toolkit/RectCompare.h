// Rectangles in test expectations: compared by their edges and printed as such.
#pragma once

#include <ostream>

#include "toolkit/draw/RectV.h"

namespace velmor {

inline void PrintTo(const CRectV& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline bool operator==(const CRectV& a, const CRectV& b) { return a.Equals(b); }

}  // namespace velmor

namespace velmor {

inline void PrintTo(const CPointV& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline bool operator==(const CPointV& a, const CPointV& b) { return a.x == b.x && a.y == b.y; }

}  // namespace velmor
