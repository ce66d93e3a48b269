// Starting other programs and handing files, folders and addresses to the desktop.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

// Starts program with the parameter text: arguments, followed by a blank and extra
// when extra is not empty. The text is split into an argument vector (blanks separate,
// double quotes group) and no shell sees it, so no argument changes what runs.
// Elevated runs the program with administrator rights, through pkexec unless already
// root; without pkexec the user is told and nothing starts. A wait above 0 waits up to
// that many milliseconds for the program to end (not reported). 1 when it started.
// Show has no meaning here: started programs never get a console window.
int LaunchProcess(const CStr& arguments, bool elevated, const CStr& program, const CStr& extra, bool show,
                  uint32_t waitMs);

// Opens a file, folder or address with its default program. Always 1.
int ShellOpen(const CStr& path);

// Shows the folder of a file in the file manager with the file selected; 1 when that
// could be asked for.
int ShowInExplorer(const CStr& path);

}  // namespace velmor
