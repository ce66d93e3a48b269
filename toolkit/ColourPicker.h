// The colour popup the controls open (the shell's GUI manager draws and runs it). The
// shell connects it at start; unconnected, every pick is cancelled. UI thread only.
#pragma once

#include <cstdint>

#include "platform/draw/DrawTypes.h"
#include "platform/window/Window.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

// Opens the picker with its top-left corner at the screen point over the window; true
// with the chosen colour, false (the colour left as it is) when cancelled.
using ColourPickerHook = bool (*)(WindowId window, const CPointV& screenPoint, DrawColour& colour);

// Connects the picker; null disconnects.
void ColourPicker_SetHook(ColourPickerHook hook);
bool ColourPicker_Pick(WindowId window, const CPointV& screenPoint, DrawColour& colour);

}  // namespace velmor
