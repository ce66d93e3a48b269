// Anti-aliased drawing in floating-point coordinates: figures of lines and arcs filled
// with a linear gradient or outlined, single lines, and pictures scaled smoothly with an
// opacity. Integer coordinates name pixel centres here, as in the smooth-drawing
// interface the program was written against. Colours are 0xAARRGGBB.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/draw/DrawTypes.h"

namespace velmor {

DrawPath* DrawPath_Create();
void DrawPath_Delete(DrawPath* path);
// An arc of the ellipse inside the box; angles in degrees, clockwise from the positive
// x axis (y grows downwards). The figure is joined to the arc's start with a line.
void DrawPath_AddArc(DrawPath* path, float x, float y, float width, float height, float startAngle, float sweepAngle);
void DrawPath_AddLine(DrawPath* path, float x1, float y1, float x2, float y2);
void DrawPath_CloseFigure(DrawPath* path);

// Fills the figure with a gradient from the box's left (top) edge to its right (bottom)
// edge, repeated beyond the box.
bool DrawDev_FillPathGradient(DrawDevice* device, const DrawPath* path, float x, float y, float width, float height,
                              uint32_t argbFrom, uint32_t argbTo, bool vertical);
bool DrawDev_StrokePath(DrawDevice* device, const DrawPath* path, uint32_t argb, float width);
bool DrawDev_DrawLineSmooth(DrawDevice* device, float x1, float y1, float x2, float y2, uint32_t argb, float width);

// Draws the source rectangle of the picture into the destination rectangle (both in
// pixels), scaled smoothly, at an opacity of 0..1.
bool DrawDev_DrawPicture(DrawDevice* device, const DrawBitmap* picture, const DrawRect& src, const DrawRect& dst,
                         float opacity);

// Text whose first line's top-left corner is (x, y), in the font (the device's when
// null), anti-aliased and not fitted to the pixel grid.
bool DrawDev_DrawTextSmooth(DrawDevice* device, std::u16string_view text, const DrawFont* font, uint32_t argb, float x,
                            float y);
// Fills the rectangle's pixels, blended by the colour's alpha.
bool DrawDev_FillRectBlend(DrawDevice* device, const DrawRect& rect, uint32_t argb);
// The connected line through the points, anti-aliased; nothing for fewer than 2.
bool DrawDev_DrawPolylineSmooth(DrawDevice* device, const DrawPoint* points, int32_t count, uint32_t argb, float width);

}  // namespace velmor
