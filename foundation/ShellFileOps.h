// File and folder operations of the shell: deleting and renaming through one call,
// copying, and creating folders, whole paths of them or a new one with a unique name.
#pragma once

#include <memory>

#include "foundation/Str.h"
#include "foundation/StrArray.h"

namespace velmor {

// One buffer with every string followed by its NUL and a final extra NUL; null for an
// empty array.
std::unique_ptr<char16_t[]> MakeMultiSz(const CStrArray& strings);

// Deletes every listed file (a folder with everything in it) for good, silently,
// stopping at the first that cannot be deleted. 1 when all went.
int ShellDeleteFiles(const CStrArray& files);

// Renames or moves within one file system. An existing target is never replaced: 0.
int ShellRenameFiles(const CStr& from, const CStr& to);

// Copies a file's contents and permissions over the target, which is replaced.
int File_Copy(const CStr& source, const CStr& target);

// Nonzero when the path names an existing folder.
int Path_IsDirectory(const CStr& path);

// Creates every missing folder of the path ("//server/share/..." through the mounted
// share). 1 also when all existed; 0 for a path of at most one character, an unmounted
// share, a level that exists but is no folder, or a level that cannot be made.
int CreateFolderPath(const CStr& path);

// Creates a new folder at the path, named "name (1)", "name (2)" ... up to
// "name (998)" while the name is taken; never reuses an existing folder. 1 with the
// path made in result; 0 for a path of fewer than two components or any other failure.
int CreateUniqueFolder(const CStr& folderPath, CStr& result);

}  // namespace velmor
