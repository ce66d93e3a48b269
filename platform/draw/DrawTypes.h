// Plain values and handles of the drawing layer: colours in the 0x00BBGGRR order the
// program stores, integer rectangles and points, and the opaque objects a device draws
// with. Every object is painted through QPainter onto QImage in the implementation.
#pragma once

#include <cstdint>

namespace velmor {

// 0x00BBGGRR: red in the low byte.
using DrawColour = uint32_t;

// Right and bottom are exclusive.
struct DrawRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct DrawPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// A device: the target pixels (a selected bitmap or an image of the window layer) and
// the drawing state (selected objects, colours, origin, clip, current position).
struct DrawDevice;
// 32-bit pixels with premultiplied alpha; new bitmaps are all zero (transparent black).
struct DrawBitmap;
struct DrawPen;
struct DrawBrush;
struct DrawFont;
struct DrawRegion;
// A figure of lines and elliptic arcs in floating-point coordinates, for the
// anti-aliased shapes.
struct DrawPath;

// Every pixel format this layer creates has 32 bits per pixel.
inline constexpr int kDrawBitsPerPixel = 32;

}  // namespace velmor
