// The thumbnail record of the per-media store: a 16-byte header (program version, width,
// height, 1 for 32-bit pixels) followed by the picture compressed as JPEG. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor {

class CVideoBuffer;
class CXBuffer;

inline constexpr int32_t kThumbHeaderBytes = 16;
// Thumbnails fit this square.
inline constexpr int32_t kThumbBox = 300;
// Room given beyond the picture's bytes for the header and the compressed picture.
inline constexpr int32_t kThumbSlack = 100;

// The record of an RGB24 or RGB32 picture, in a pooled buffer of the picture's byte size
// + kThumbSlack. Null for another format, a side outside 1..kThumbBox, or a JPEG that
// does not fit the buffer (a cut picture is never stored).
CXBuffer* MediaThumb_Encode(const CVideoBuffer& picture);

// The picture of a record (RGB24, or RGB32 with its alpha), top row first, with one
// reference for the caller. Null when the record is damaged: the header's size or depth
// differs from the JPEG's own, a side lies outside 1..kThumbBox, or the JPEG does not
// decode.
CVideoBuffer* MediaThumb_Decode(const uint8_t* data, size_t size);

}  // namespace velmor
