// The displays: their desktop rectangles (the work area of each, without panels and
// docks) in screen coordinates, kept in a list that Display_Enumerate rebuilds.
#pragma once

#include "platform/window/Window.h"

namespace velmor {

// Rebuilds the list from the window system. UI thread; the readers below may run on
// any thread.
void Display_Enumerate();
// The rectangle of the display that overlaps rect most; all four values -1 when none does.
WinRect Display_GetBestRect(const WinRect& rect);
// The primary display's rectangle; all four values -1 when there is none.
WinRect Display_GetPrimaryRect();

}  // namespace velmor
