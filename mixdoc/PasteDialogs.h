// The two questions a drop or paste of media files asks before a mix is built from them:
// the layout of the files and the wait for their parsing. The dialogs' library connects
// them at start; unconnected, nothing is waited for and the paste takes the defaults.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "foundation/StrArray.h"

namespace velmor {

// What a drop or paste delivers and what the paste-files dialog fills.
struct SpecFileList {
    CStrArray paths;
    int32_t alternate = 0;    // consecutive files go alternately to two sets of lanes
    double overlap = 0.0;     // seconds between items; negative cross-fades them
    double stillLength = 5.0; // seconds of a still picture
    int32_t fadeShape = 0;    // of the crossfades
};

// Waits for the parsing of the files; 1 when all are parsed or the user goes on, 0 when
// the user abandons the operation.
using SpecWaitParseRunner = int32_t (*)(const CStrArray& paths, const CStr& message);
// Asks for the layout over the list: 1 with the settings filled (and files that are no
// media taken out of the paths), 0 when cancelled.
using SpecPasteFilesRunner = int32_t (*)(SpecFileList& list);

void PasteDialogs_Connect(SpecWaitParseRunner waitParse, SpecPasteFilesRunner pasteFiles);
int32_t PasteDialogs_WaitParse(const CStrArray& paths, const CStr& message);
int32_t PasteDialogs_PasteFiles(SpecFileList& list);

}  // namespace velmor
