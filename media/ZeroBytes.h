// Ipp_ZeroBytes: a buffer filled with zero bytes by the signal primitives.
#pragma once

#include <cstdint>

namespace velmor {

// 1 when count is at least 1 and every byte was set, else 0 (a null buffer too).
int Ipp_ZeroBytes(int64_t count, void* buffer);

}  // namespace velmor
