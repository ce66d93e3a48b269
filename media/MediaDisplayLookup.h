// The display size and orientation of a media file as its per-media record knows them,
// for the media readers that draw frames upright. The analysis connects the answer at
// start; until then, and after it stops, nothing is known. Any thread.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

// Fills the display size (not turned) and the orientation (0..3 quarter turns) of the
// file at path; false when the file has no record.
using MediaDisplayLookupFn = bool (*)(const CStr& path, CPointV& displaySize, int32_t& orientation);

// Connects the answer; null disconnects it.
void MediaDisplay_SetLookup(MediaDisplayLookupFn lookup);
// False, with (0, 0) and 0, while nothing is connected or the file has no record.
bool MediaDisplay_Lookup(const CStr& path, CPointV& displaySize, int32_t& orientation);

}  // namespace velmor
