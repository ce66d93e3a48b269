// The displays: their desktop rectangles (the work area of each, without panels and
// docks) in screen coordinates, kept in a list that Display_Enumerate rebuilds.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"

namespace velmor {

// Rebuilds the list from the window system. UI thread; the readers below may run on
// any thread.
void Display_Enumerate();
// The rectangle of the display that overlaps rect most; all four values -1 when none does.
WinRect Display_GetBestRect(const WinRect& rect);
// The primary display's rectangle; all four values -1 when there is none.
WinRect Display_GetPrimaryRect();

// What drawing at the primary screen's scale needs: logical dots per inch, the physical
// size in millimetres and the size in pixels. UI thread.
struct ScreenMetrics {
    int32_t dpiX = 96, dpiY = 96;
    int32_t widthMm = 0, heightMm = 0;
    int32_t widthPx = 0, heightPx = 0;
};
// False (and the defaults above) when there is no screen.
bool Display_GetPrimaryMetrics(ScreenMetrics& metrics);

}  // namespace velmor
