// AudioFX_ReadParamBlob: an audio effect's parameter blob (consecutive little-endian 32-bit
// floats, one per control input port in port order) turned into values safe to hand to
// the plug-in. The blob comes from mix documents, so nothing in it is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ladspa/LadspaPlugin.h"

namespace velmor {

// values holds one entry per control input port of ports (their current values). Only
// the whole values present in the blob replace them; a value that is not finite takes
// the port's default and every value is clamped to the bounds the port's hint gives.
void AudioFX_ReadParamBlob(const std::vector<LadspaPort>& ports, const uint8_t* bytes, size_t size,
                           std::vector<float>& values);
// The values as the blob stores them.
std::vector<uint8_t> AudioFX_WriteParamBlob(const std::vector<float>& values);

}  // namespace velmor
