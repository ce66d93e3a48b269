// WaveCodecName: the display names of the registered WAVE format tags, used for the
// codec name of every audio description built from a WAVE format.
#pragma once

#include <cstdint>

namespace velmor {

// The name of the format tag; "Unknown" for a tag without one.
const char16_t* WaveCodecName(uint16_t formatTag);

}  // namespace velmor
