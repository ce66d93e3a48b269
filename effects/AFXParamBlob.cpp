/*
 * Converts control values to and from their stored bytes. The reader walks ports and values in
 * step, and a port that is not a control input uses up no slot in either.
 */
#include "effects/AFXParamBlob.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/ladspa/LadspaInstance.h"

namespace velmor {

void AudioFX_ReadParamBlob(const std::vector<LadspaPort>& ports, const uint8_t* bytes, size_t size,
                           std::vector<float>& values)
{
    if (!bytes) size = 0;
    size_t index = 0;
    for (const LadspaPort& port : ports) {
        if (!port.control || !port.input) continue;
        if (index >= values.size()) return;
        const size_t at = index * 4;
        // A trailing partial value is ignored: with 10 bytes, slots 0 and 1 are read, and slot 2
        // would need 12.
        if (at + 4 > size) return;
        const uint32_t raw = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                             uint32_t(bytes[at + 3]) << 24;
        float value = std::bit_cast<float>(raw);
        // A NaN delay or length reaches the plug-in as an index out of its buffers.
        if (!std::isfinite(value)) value = CLadspaInstance::DefaultValue(port);
        // Clamping follows the substitution, so a default is held to the bounds as well.
        if (port.hasLower) value = std::max(value, port.lower);
        if (port.hasUpper) value = std::min(value, port.upper);
        values[index++] = value;
    }
}

std::vector<uint8_t> AudioFX_WriteParamBlob(const std::vector<float>& values)
{
    std::vector<uint8_t> blob;
    blob.reserve(values.size() * 4);
    for (float value : values) {
        const uint32_t raw = std::bit_cast<uint32_t>(value);
        // Lowest byte first on any host: 1.0f, 0x3F800000, is stored as 00 00 80 3F.
        for (int shift = 0; shift < 32; shift += 8) blob.push_back(uint8_t(raw >> shift));
    }
    return blob;
}

}  // namespace velmor
