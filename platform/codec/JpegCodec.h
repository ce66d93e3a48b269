// JpegCodec: the codec layer's JPEG compression and decompression of packed pictures
// (libjpeg-turbo). 24-bit pictures (B, G, R) are stored as three components in YCbCr;
// 32-bit pictures (B, G, R, A) as four components without a colour transform, so the
// alpha survives a round trip. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmor {

// libjpeg's own default.
inline constexpr int32_t kJpegDefaultQuality = 75;

struct JpegPicture {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;  // bytes from one row in memory to the next
    int32_t bitsPerPixel = 24;
    bool topDown = true;  // the first row in memory is the top row
};

// Colour spaces of the coded picture.
enum class JpegColour { Unknown, Grey, YCbCr, Rgb, Cmyk, Ycck };

struct JpegInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    JpegColour colour = JpegColour::Unknown;
    // The payload of the first "Exif" APP1 segment behind its six-byte identifier; empty
    // when the file has none.
    std::vector<uint8_t> exif;
};

// Appends the file's bytes to out. False (out as it was) for a picture without pixels,
// with a side below 1 or beyond the format's 65500, another depth or a pitch too small.
bool Jpeg_Compress(const JpegPicture& picture, int32_t quality, std::vector<uint8_t>& out);

// The header of a JPEG file; false when it does not read as one.
bool Jpeg_ReadInfo(std::span<const uint8_t> bytes, JpegInfo& info);

// Decompresses into rows of pitch bytes, top row first, of the file's own size (width
// and height must be the header's). 24 bits: (B, G, R) from grey and three-component
// files. 32 bits: four-component files without a colour transform as stored, grey and
// three-component files with alpha 255. False for damaged data that gives no picture,
// other colour spaces and mismatched sizes; a file cut short decodes what is there.
bool Jpeg_Decompress(std::span<const uint8_t> bytes, void* pixels, int32_t pitch, int32_t width, int32_t height,
                     int32_t bitsPerPixel);

}  // namespace velmor
