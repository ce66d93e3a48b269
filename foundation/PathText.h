// Splitting path strings by their last "/" and last "." without touching the file
// system, for callers that hold a plain path text rather than a CFilePath.
#pragma once

#include "foundation/Str.h"

namespace velmor {

// The text before the last "/"; empty when there is none.
CStr Path_GetFolder(const CStr& path);

// The text after the last "/"; the whole text when there is none.
CStr Path_GetFileName(const CStr& path);

// The text after the last ".", without the dot, when that dot lies after the last "/"
// and is not the first character; empty otherwise.
CStr Path_GetExtension(const CStr& path);

// Deletes the extension's dot and at most 99 code units after it, under the rule of
// Path_GetExtension; otherwise leaves the path unchanged.
void Path_RemoveExtension(CStr& path);

// The file name without its extension.
CStr Path_GetFileTitle(const CStr& path);

}  // namespace velmor
