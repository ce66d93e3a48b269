// The program's open slide shows as the rest of the program sees them: their media
// files and the workspace chunk that keeps their windows across a reload of every mix.
// No slide-show window opens yet, so there is nothing to list and the chunk is empty.
#pragma once

#include "foundation/Str.h"

namespace velmor {

class CBinArchive;
class CStrArray;

// Appends the media paths used by every open slide show.
void SlideShow_CollectMediaFiles(CStrArray& list);
// Whether an open slide show uses the media file.
bool SlideShow_UsesMediaFile(const CStr& path);
// One chunk: the count of open slide-show windows, then each one's state.
void SlideShow_SaveWorkspace(CBinArchive& archive);
// Reads the chunk back; windows it cannot recreate are skipped with the chunk's rest.
// Short reads throw CExcptFile 7.
void SlideShow_LoadWorkspace(CBinArchive& archive);

}  // namespace velmor
