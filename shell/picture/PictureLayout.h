// What a picture file declares before any decoding: the bits per pixel of its stored
// layout, the transparent entry of its palette, and the texts of a TIFF file (read with
// libtiff from memory). Every entry point reads only the bytes it is given.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/draw/DrawPicture.h"

namespace velmor {

struct PictureLayout {
    int32_t bitsPerPixel = 0;  // 1, 4, 8, 16, 24, 32, 48 or 64; 0 for another layout
    bool hasTransparent = false;
    uint32_t transparentArgb = 0;  // the first palette entry with alpha 0
};

// The TIFF text tags read, in this order: maker, model, software, artist, copyright.
inline constexpr uint32_t kTiffTextTags[5] = {271, 272, 305, 315, 33432};

struct TiffFacts {
    int32_t bitsPerPixel = 0;
    std::string texts[5];  // UTF-8, by kTiffTextTags; empty where absent or not ASCII
};

PictureLayout PictureLayout_Read(std::span<const uint8_t> bytes, DrawPictureFormat format);
// False when the bytes do not open as a TIFF file.
bool PictureLayout_ReadTiff(std::span<const uint8_t> bytes, TiffFacts& facts);

}  // namespace velmor
