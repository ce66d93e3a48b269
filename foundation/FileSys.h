// File times, sizes and small file-system tests by path, without keeping the file open.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "platform/fs/fileio/FileIo.h"

namespace velmor {

// Creation time, last-write time and size in one look-up; false when the file's
// attributes cannot be read.
bool File_GetTimesAndSize(const CStr& path, FileTime& creationTime, FileTime& writeTime, int64_t& size);
FileTime File_GetWriteTime(const CStr& path);     // 0 when unreadable
FileTime File_GetCreationTime(const CStr& path);  // 0 when unreadable

// Lets every user of the machine read and change a file of the folder shared by all
// users. Here that folder belongs to the user alone, so the file keeps its user-only
// mode: nothing is widened. True when the file exists.
bool File_SetNullDacl(const CStr& path);

// Marks a file as just used: its access time becomes now, its write time stays. Cache
// maintenance ages files by access time, which relatime and noatime mounts leave stale
// on reads. A symbolic link is never followed. False when the time could not be set.
bool File_MarkUsed(const CStr& path);

// The path names a regular file itself: not a folder, device or symbolic link (which is
// not followed).
bool File_IsRegularNoLink(const CStr& path);

// The file's attributes can be read and its size (0 for a folder) is at least n.
bool File_ExistsMinSize(const CStr& path, int64_t n);

// The path has a folder part and an extension and the file can be opened there for
// reading and writing; a file made only by this test is removed again.
bool File_CanCreate(const CStr& path);

// The same test for a folder others may write into: the file is made anew, only where
// nothing (a symbolic link included) holds the name, and removed again. A regular file
// left under the name by a test cut short is removed first; a link is never followed.
bool File_CanCreateNew(const CStr& path);

}  // namespace velmor
