// Devices: a target (the selected bitmap) and the state drawing calls read: selected
// pen, brush and font, text and background colours, the origin, the clip, the current
// position, and a stack of saved states. Logical coordinates minus the origin are
// device coordinates; clip regions are kept in device coordinates.
// Lines of one-pixel pens leave out their last pixel; wide pens are centred on the line.
#pragma once

#include <cstdint>

#include "platform/draw/DrawObjects.h"
#include "platform/draw/DrawTypes.h"

namespace velmor {

// A memory device with nothing selected: it draws nothing until a bitmap is.
DrawDevice* DrawDev_CreateMemory();
// Lets go of everything selected and frees the device; nothing for null.
void DrawDev_Delete(DrawDevice* device);

// Each selects the object (null is ignored) and returns the one selected before, or
// null; that one lives on only while its owner has not deleted it.
DrawBitmap* DrawDev_SelectBitmap(DrawDevice* device, DrawBitmap* bitmap);
DrawPen* DrawDev_SelectPen(DrawDevice* device, DrawPen* pen);
DrawBrush* DrawDev_SelectBrush(DrawDevice* device, DrawBrush* brush);
DrawFont* DrawDev_SelectFont(DrawDevice* device, DrawFont* font);
DrawBitmap* DrawDev_GetBitmap(const DrawDevice* device);
DrawFont* DrawDev_GetFont(const DrawDevice* device);

void DrawDev_SetTextColour(DrawDevice* device, DrawColour colour);
DrawColour DrawDev_GetTextColour(const DrawDevice* device);
void DrawDev_SetBkColour(DrawDevice* device, DrawColour colour);
DrawColour DrawDev_GetBkColour(const DrawDevice* device);
void DrawDev_SetBkMode(DrawDevice* device, int32_t mode);  // kBkTransparent or kBkOpaque
// The logical point that lands on device (0, 0).
void DrawDev_SetOrigin(DrawDevice* device, int32_t x, int32_t y);

// Pushes a copy of the state; returns its level (1 for the first), 0 for null.
int32_t DrawDev_SaveState(DrawDevice* device);
// Pops back to a level: a negative level counts from the most recent (-1 is the last
// one saved). False when there is no such level.
bool DrawDev_RestoreState(DrawDevice* device, int32_t level);

// Clip: a copy of the region, or no clip for null.
void DrawDev_SelectClip(DrawDevice* device, const DrawRegion* region);
// Removes a logical rectangle from the clip (from the whole target when there is none).
void DrawDev_ExcludeClipRect(DrawDevice* device, const DrawRect& rect);
// Whether a clip is set, and its bounding box in device coordinates.
bool DrawDev_GetClipBox(const DrawDevice* device, DrawRect& box);

// Lines with the selected pen (a black one-pixel pen when none is).
void DrawDev_MoveTo(DrawDevice* device, int32_t x, int32_t y);
bool DrawDev_LineTo(DrawDevice* device, int32_t x, int32_t y);
// Does not read or move the current position.
bool DrawDev_Polyline(DrawDevice* device, const DrawPoint* points, int32_t count);

// Fills the rectangle with the background colour.
bool DrawDev_FillOpaque(DrawDevice* device, const DrawRect& rect);
// A one-pixel border inside the rectangle in the brush's colour.
bool DrawDev_FrameRect(DrawDevice* device, const DrawRect& rect, const DrawBrush* brush);
// Two-colour linear gradient: the first colour at the left (top) edge, interpolated
// per pixel column (row) towards the second at the right (bottom) edge.
bool DrawDev_GradientFill(DrawDevice* device, const DrawRect& rect, DrawColour from, DrawColour to, bool vertical);

// Three-dimensional edges, with the system's edge and border-flag values.
inline constexpr uint32_t kEdgeRaisedOuter = 0x1;
inline constexpr uint32_t kEdgeSunkenOuter = 0x2;
inline constexpr uint32_t kEdgeRaisedInner = 0x4;
inline constexpr uint32_t kEdgeSunkenInner = 0x8;
inline constexpr uint32_t kEdgeRaised = kEdgeRaisedOuter | kEdgeRaisedInner;
inline constexpr uint32_t kEdgeSunken = kEdgeSunkenOuter | kEdgeSunkenInner;
inline constexpr uint32_t kEdgeEtched = kEdgeSunkenOuter | kEdgeRaisedInner;
inline constexpr uint32_t kEdgeBump = kEdgeRaisedOuter | kEdgeSunkenInner;
inline constexpr uint32_t kBorderLeft = 0x1;
inline constexpr uint32_t kBorderTop = 0x2;
inline constexpr uint32_t kBorderRight = 0x4;
inline constexpr uint32_t kBorderBottom = 0x8;
inline constexpr uint32_t kBorderRect = 0xF;
inline constexpr uint32_t kBorderMiddle = 0x800;
inline constexpr uint32_t kBorderSoft = 0x1000;
inline constexpr uint32_t kBorderAdjust = 0x2000;
inline constexpr uint32_t kBorderFlat = 0x4000;
inline constexpr uint32_t kBorderMono = 0x8000;
// With kBorderAdjust the rectangle shrinks to the part inside the drawn edges.
bool DrawDev_DrawEdge(DrawDevice* device, DrawRect& rect, uint32_t edge, uint32_t flags);

// Copies pixels, alpha included, from a logical rectangle of src.
bool DrawDev_BitBlt(DrawDevice* dst, int32_t x, int32_t y, int32_t width, int32_t height, const DrawDevice* src,
                    int32_t srcX, int32_t srcY);
// Blends src's rectangle onto dst's, stretching when the sizes differ. With perPixel
// the source's premultiplied alpha counts; constAlpha (0..255) scales the whole source.
bool DrawDev_AlphaBlend(DrawDevice* dst, const DrawRect& dstRect, const DrawDevice* src, const DrawRect& srcRect,
                        uint8_t constAlpha, bool perPixel);
// Writes rows of 24-bit (B, G, R) or 32-bit (B, G, R, unused) pixels, rows padded to 4
// bytes, from a picture of imageWidth × imageHeight, opaque. The source point counts
// from the picture's top-left corner whatever the row order. Returns the rows written.
int32_t DrawDev_SetPixelRows(DrawDevice* dst, int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcX,
                             int32_t srcY, int32_t imageWidth, int32_t imageHeight, const void* pixels,
                             int32_t bitsPerPixel, bool topDown);

}  // namespace velmor
