// The start and end of the window framework and the process-wide values it records:
// the resource module, the main window and the computer name.
#pragma once

#include "foundation/Str.h"
#include "platform/post/WindowPost.h"

namespace velmor {

struct ResModule;

// Records the resource module and the main window, zeroes the colour picker's custom
// colours, reads the computer name and fills the trigonometric tables. 1, or 0 when
// the computer name cannot be read. The screen metrics and the divider cache belong to
// the shell, which starts and frees them around these calls.
int Framework_Init(const ResModule* module, WindowId mainWindow);
// Forgets the resource module.
void Framework_Term();

const ResModule* Framework_GetResModule();
WindowId Framework_GetMainWindow();  // 0 before Framework_Init
CStr Framework_GetComputerName();

// The program's name as the shared code shows it (captions of its boxes): "VelmorPC"
// unless a program registers its own first thing in main. The text must outlive its use.
void Framework_SetAppName(const char* name);
const char* Framework_GetAppName();

// The program's level of the graphics interfaces it was written for: the presentation
// layer that stands in for them is part of the program, so always the full 0x900.
int GetDirectXVersion();

}  // namespace velmor
