// Length-prefixed H.264 NAL units (MP4, FLV) into the start-code form decoders take.
#pragma once

#include <cstdint>

namespace velmor {

class CXBuffer;

// Appends the units of a sample to out, each after 00 00 01, growing out as needed.
// A length of 0, above 10,000,000 or running past the sample ends the sample. The
// bytes appended, or -1 when out is a wrapper or lengthSize is not 1 to 4.
int32_t Nal_LengthToStartCodes(const uint8_t* sample, int32_t size, int32_t lengthSize, CXBuffer* out);

}  // namespace velmor
