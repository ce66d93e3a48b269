// Random_Next15: the program's one source of random draws, with the 15-bit range
// (0..32767) its stored effect settings and formulas were tuned for.
#pragma once

#include <cstdint>

namespace velmor {

int32_t Random_Next15();

}  // namespace velmor
