// Pictures read from the bytes of users' files and skin resources (PNG, JPEG, GIF, BMP,
// TIFF, icons): the first frame kept as decoded, further frames read again from the
// bytes on request, and the texts a PNG file carries. Decoding stays within a fixed
// allocation limit, so a file that declares a huge picture is refused, not allocated.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/draw/DrawTypes.h"

namespace velmor {

// The most bytes one decoded frame may take.
inline constexpr int64_t kPictureAllocLimitBytes = int64_t(512) << 20;
// The most pixels a picture may have, of any format: 8192 × 8192, the largest frame the
// media layer takes from a picture. A header declaring more is refused before decoding,
// so that a small file cannot make the reader allocate and fill a huge picture.
inline constexpr int64_t kPictureMaxPixels = int64_t(8192) * 8192;

enum class DrawPictureFormat { Unknown, Png, Jpeg, Gif, Bmp, Tiff, Ico };

// The format the first bytes name; nothing else is decoded.
DrawPictureFormat DrawPicture_Sniff(std::span<const uint8_t> bytes);

struct DrawPicture;

// Null when the bytes are not a picture of a known format, do not decode, or declare a
// frame beyond the limits.
DrawPicture* DrawPicture_Decode(std::span<const uint8_t> bytes);
void DrawPicture_Delete(DrawPicture* picture);

DrawPictureFormat DrawPicture_GetFormat(const DrawPicture* picture);
// (0, 0) for null.
DrawPoint DrawPicture_GetSize(const DrawPicture* picture);
// The frames (animation frames or pages) the reader finds, at least 1.
int32_t DrawPicture_GetFrameCount(const DrawPicture* picture);
// A text the file carries under the key (PNG text chunks), UTF-8; empty when absent.
std::string DrawPicture_GetText(const DrawPicture* picture, const char* key);
// The first frame with premultiplied alpha, for drawing; made on the first call and
// kept. Null for null.
const DrawBitmap* DrawPicture_GetBitmap(DrawPicture* picture);

// Copies frame index (0 .. count - 1; the caller clamps) into rows of pitch bytes, top
// row first: 32 bits give (B, G, R, A) with straight alpha, 24 bits (B, G, R). Frames
// after the first are decoded again from bytes, which must be the ones the picture was
// decoded from. False for a frame that cannot be read or whose size is not the
// picture's, for another depth, or a pitch too small.
bool DrawPicture_ReadFrame(const DrawPicture* picture, std::span<const uint8_t> bytes, int32_t index, void* pixels,
                           int32_t pitch, int32_t bitsPerPixel);

}  // namespace velmor
