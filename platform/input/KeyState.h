// Which keys are held down now, by virtual-key code, as the window layer sees its key
// events arrive; code that asks whether a key is held (at start, during a drag) reads it.
#pragma once

#include <cstdint>

namespace velmor {

inline constexpr uint32_t kVkF8 = 0x77;

// Codes above 255 are ignored (never down).
void KeyState_Set(uint32_t virtualKey, bool down);
bool KeyState_IsDown(uint32_t virtualKey);

}  // namespace velmor
