// CPictureBitmap: a picture decoded from a stream (PNG, JPEG, GIF, BMP, TIFF, icons):
// its size, the bits of the layout the file declares, six texts from the file, the
// transparent palette colour, its frames and the status of its last operation. The
// picture keeps the caller's stream to read later frames, so the stream must outlive it.
// One thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/DataStream.h"
#include "foundation/Guid.h"
#include "foundation/Str.h"
#include "platform/draw/DrawPicture.h"

namespace velmor {

// Statuses of the picture's last operation.
inline constexpr int32_t kPictureOk = 0;
inline constexpr int32_t kPictureInvalid = 2;         // no picture to work on
inline constexpr int32_t kPictureUnknownFormat = 13;  // the bytes do not decode

// The six texts, by their property ids.
enum class PictureText { Make, Model, Software, Artist, Title, Copyright };
inline constexpr int kPictureTextCount = 6;
inline constexpr int32_t kPictureTextIds[kPictureTextCount] = {271, 272, 305, 315, 800, 33432};

// Ids of the first frame dimension: animation frames in time, or pages.
inline constexpr Guid kFrameDimensionTime = {0x5c7c4f0b, 0x3d1e, 0x4a55, {0x9e, 0x2a, 0x71, 0x04, 0xb8, 0x3f, 0x6d, 0x21}};
inline constexpr Guid kFrameDimensionPage = {0x5c7c4f0c, 0x3d1e, 0x4a55, {0x9e, 0x2a, 0x71, 0x04, 0xb8, 0x3f, 0x6d, 0x21}};

class CPictureBitmap {
public:
    CPictureBitmap() = default;
    ~CPictureBitmap();
    CPictureBitmap(const CPictureBitmap&) = delete;
    CPictureBitmap& operator=(const CPictureBitmap&) = delete;

    // The first frame for drawing (premultiplied); null when nothing decoded.
    const DrawBitmap* GetBitmap() const;
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetLastStatus() const { return m_status; }
    const CStr& GetText(PictureText which) const { return m_texts[int(which)]; }
    bool HasTransparentColour() const { return m_hasTransparent != 0; }
    uint32_t GetTransparentColour() const { return m_transparentArgb; }
    int32_t GetFrameCount() const { return m_frameCount; }
    const Guid& GetFrameDimension() const { return m_frameDimension; }

    // Copies frame index (clamped to the frames) into rows of pitch bytes, top row
    // first, at the picture's size: 32 bits (B, G, R, A) with straight alpha, or 24 bits
    // (B, G, R). False, with the error as the status, when it cannot be read.
    bool ReadFrame(int32_t index, void* pixels, int32_t pitch, int32_t bitsPerPixel);

private:
    friend void GIDX_BitmapFromStream(CDataStream& stream, CPictureBitmap& picture);
    friend void GIDX_ReleaseImageEntry(CPictureBitmap& picture);
    friend int32_t GIDX_GetPixelFormatBits(const CPictureBitmap& picture);

    // Reads the size, the texts, the palette's transparent colour and the frames.
    void ReadInfo(std::span<const uint8_t> bytes);
    // The stream's bytes from where the picture began; empty when they cannot be read.
    std::vector<uint8_t> ReadStream() const;

    DrawPicture* m_picture = nullptr;
    CDataStream* m_stream = nullptr;
    uint64_t m_streamStart = 0;
    int32_t m_status = kPictureOk;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_reserved = 0;
    int32_t m_bits = 0;
    CStr m_texts[kPictureTextCount];
    int32_t m_hasTransparent = 0;
    uint32_t m_transparentArgb = 0;
    int32_t m_frameCount = 1;
    Guid m_frameDimension = kFrameDimensionPage;
};

// Decodes the rest of the stream into the picture (replacing what it held) and reads its
// information. Bytes that do not decode, or a picture beyond the decoder's allocation
// limit, leave a picture of 0 × 0 with the error as its status.
void GIDX_BitmapFromStream(CDataStream& stream, CPictureBitmap& picture);
// Lets the decoded picture and its texts go; the stream is not touched.
void GIDX_ReleaseImageEntry(CPictureBitmap& picture);
// Bits per pixel of the layout the file declares: 1, 4, 8, 16, 24, 32, 48 or 64, 0 for
// another layout or no picture.
int32_t GIDX_GetPixelFormatBits(const CPictureBitmap& picture);
// The class id of our encoder for the MIME type (compared without case): JPEG or BMP;
// the all-zero id for any other.
Guid GIDX_GetEncoderClsid(const char16_t* mimeType);
inline constexpr Guid kEncoderJpeg = {0x2e1a6d30, 0x8f5b, 0x4c3e, {0xa1, 0x7d, 0x55, 0x0c, 0x93, 0x1b, 0x42, 0x6e}};
inline constexpr Guid kEncoderBmp = {0x2e1a6d31, 0x8f5b, 0x4c3e, {0xa1, 0x7d, 0x55, 0x0c, 0x93, 0x1b, 0x42, 0x6e}};

// The texts of a JPEG picture live in its EXIF block, which the EXIF reader parses:
// given the file's bytes and a property id, it sets the text (empty when absent). Until
// one is installed, JPEG pictures have no texts.
using PictureExifTextHook = void (*)(std::span<const uint8_t> jpegBytes, int32_t propertyId, CStr& text);
void GIDX_SetExifTextHook(PictureExifTextHook hook);

}  // namespace velmor
