// The objects a device draws with: bitmaps, pens, brushes, clip regions and fonts.
// Objects may be made, used and deleted on any thread, each by one thread at a time;
// deleting an object that a device still has selected is safe: it lives on until the
// device lets it go.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/draw/DrawTypes.h"

namespace velmor {

// Background modes of text drawing.
inline constexpr int32_t kBkTransparent = 1;
inline constexpr int32_t kBkOpaque = 2;

// Bitmaps. Null when a side is not positive or the pixels cannot be had.
DrawBitmap* DrawBitmap_Create(int32_t width, int32_t height);
// A picture decoded from PNG, JPEG, BMP or GIF bytes; null when they do not decode.
DrawBitmap* DrawBitmap_Decode(std::span<const uint8_t> bytes);
// (0, 0) for null.
DrawPoint DrawBitmap_GetSize(const DrawBitmap* bitmap);
// The premultiplied 0xAARRGGBB value of one pixel; 0 outside the bitmap.
uint32_t DrawBitmap_GetPixel(const DrawBitmap* bitmap, int32_t x, int32_t y);
// Copies rows of the bitmap, top row first, into rows of pitch bytes: 32 bits per pixel
// give (B, G, R, A) with premultiplied colour as stored, 24 bits (B, G, R). At most
// width × rows pixels; returns the rows copied, 0 for another depth or a null bitmap.
int32_t DrawBitmap_ReadRows(const DrawBitmap* bitmap, void* pixels, int32_t pitch, int32_t width, int32_t rows,
                            int32_t bitsPerPixel);
// Writes the bitmap as a PNG file; false when it cannot be written.
bool DrawBitmap_SavePng(const DrawBitmap* bitmap, const std::string& path);

// Pens: Solid and Dash are one pixel wide when the width is below 2 (Dash always is);
// Alternate lights every other pixel; Geometric is a wide line with square ends and
// mitred joins centred on its path.
enum class DrawPenStyle { Solid, Dash, Alternate, Geometric };
DrawPen* DrawPen_Create(DrawPenStyle style, int32_t width, DrawColour colour);

DrawBrush* DrawBrush_CreateSolid(DrawColour colour);

// Regions hold device coordinates.
DrawRegion* DrawRegion_CreateRect(const DrawRect& rect);

// A logical font, with the fields and values of the system's font record.
inline constexpr int32_t kFontWeightNormal = 400;
inline constexpr int32_t kFontWeightBold = 700;
inline constexpr uint8_t kFontQualityNonAntialiased = 3;
inline constexpr uint8_t kFontQualityClearType = 5;
inline constexpr int kFontFaceSize = 32;

struct DrawFontSpec {
    int32_t height = 0;  // > 0 cell height, < 0 character height, 0 the default size
    int32_t width = 0;   // average character width; 0 keeps the face's proportions
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;  // 0 counts as normal
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    char16_t face[kFontFaceSize] = {};  // NUL-terminated
};

// The face is looked up through fontconfig, so a face that is not installed is drawn
// with the installed font that stands in for it. Null when there is no GUI application
// (fonts need one; see DrawSys_Start).
DrawFont* DrawFont_Create(const DrawFontSpec& spec);
// The record the font was made from; false for null.
bool DrawFont_GetSpec(const DrawFont* font, DrawFontSpec& spec);
// The installed family that draws the font; empty for null.
std::string DrawFont_GetFamily(const DrawFont* font);

// Each deletes its object and returns true; false for null.
bool DrawObj_Delete(DrawBitmap* bitmap);
bool DrawObj_Delete(DrawPen* pen);
bool DrawObj_Delete(DrawBrush* brush);
bool DrawObj_Delete(DrawFont* font);
bool DrawObj_Delete(DrawRegion* region);

}  // namespace velmor
