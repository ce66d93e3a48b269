/*
 * Masks std::rand to its low 15 bits; srand seeds it.
 */
#include "foundation/Random15.h"

#include <cstdlib>

namespace velmor {

int32_t Random_Next15() { return std::rand() & 0x7FFF; }

}  // namespace velmor
