// Why a media file cannot become a clip, in words a person can act on. The loaders a
// person reaches (a Snipdeck tab's paste and drop, the palette's Load) check a file with
// it before they change anything, so that a refused file leaves everything as it was.
#pragma once

#include "foundation/Str.h"

namespace velmor {

enum class MediaLoadFault {
    None,         // the file gives sound, a moving picture or a still
    Missing,      // no file at the path
    Unreadable,   // there, but this user cannot read it
    Empty,        // no bytes
    Folder,       // a folder, not a file
    Unsupported,  // a type of file the program does not read
    Damaged,      // a known type whose content cannot be read as that type
};

// Looks at the file as a clip load does (the media record of the file).
MediaLoadFault MediaLoad_Check(const CStr& path);
// The text of a message box for a fault: the file's path, then the reason.
CStr MediaLoad_FaultText(const CStr& path, MediaLoadFault fault);

}  // namespace velmor
