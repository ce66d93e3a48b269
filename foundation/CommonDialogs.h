// The common dialogs of the program (folder picker, file open and save, colour picker)
// and its message boxes with the product caption, over the platform's dialog host.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "platform/dialogs/DialogHost.h"

namespace velmor {

// The folder picker, opened on the folder chosen last in this run (the initial folder
// until one was chosen). 1 with the folder in result, which is remembered; 0 when
// cancelled.
int BrowseForFolder(const CStr& initialFolder, WindowId owner, const CStr& title, CStr& result, bool allowNewFolder);
// The folder the picker opens at next: the one chosen last; empty before its first use.
CStr BrowseForFolder_GetLast();

// File dialogs. The filter holds "description|patterns|" pairs ("Text files|*.txt|");
// an empty piece ends the list. The save dialog starts with path, confirms replacing
// an existing file and gives back the 1-based index of the filter in use; the open
// dialog starts empty (path is emptied first) and takes only existing files. 1 when
// the user confirmed.
int ShowSaveFileDialog(const CStr& title, const CStr& filter, WindowId owner, CStr& path, int& filterIndex);
int ShowOpenFileDialog(const CStr& title, const CStr& filter, WindowId owner, CStr& path);
// The filter text in the form above as the filters of a file request.
std::vector<FileFilter> CommonDialogs_ParseFilter(const CStr& filter);

// The colour picker with the session's custom colours; 1 with the chosen colour
// (0x00BBGGRR) in colour, 0 and colour unchanged when cancelled.
int PickColor(WindowId owner, uint32_t& colour);

// A message box captioned "VelmorPC", owned by the given window or else the main
// window, with the style given or else a warning icon. The button chosen (kIdOk ...).
int AppMessageBox(WindowId owner, const CStr& text, uint32_t style);

// Zeroes the custom colours of the colour picker (framework start).
void CommonDialogs_ResetColours();
// The picker's 16 custom colours, kept in the main layout record.
CustomColours& CommonDialogs_CustomColours();

}  // namespace velmor
