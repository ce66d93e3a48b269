// Test helpers: readable CStr values in GoogleTest messages.
#pragma once

#include <ostream>

#include "foundation/Str.h"

namespace velmor {
inline void PrintTo(const CStr& s, std::ostream* os) { *os << '"' << s.ToUtf8() << '"'; }
}  // namespace velmor
