// POSIX file access behind the file stream: opening with the share modes of the
// program's files (emulated with advisory locks), exclusive temporary files, and file
// times and sizes in the units the program stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmor {

// A file time: 100-nanosecond intervals since 1601-01-01 UTC (0: none).
using FileTime = uint64_t;

inline constexpr uint32_t kFsAccessRead = 1;
inline constexpr uint32_t kFsAccessWrite = 2;

// Delete sharing has no counterpart: removing a file here never disturbs its openers.
inline constexpr uint32_t kFsShareRead = 1;
inline constexpr uint32_t kFsShareWrite = 2;

// CreateNew makes the file or fails with Exists: it never opens one already there.
enum class FsCreate { OpenExisting, CreateAlways, OpenAlways, CreateNew };

inline constexpr uint32_t kFsHintNoBuffering = 1;
inline constexpr uint32_t kFsHintRandomAccess = 2;
inline constexpr uint32_t kFsHintSequentialScan = 4;
inline constexpr uint32_t kFsHintWriteThrough = 8;

struct FsOpenRequest {
    uint32_t access = kFsAccessRead;
    uint32_t share = kFsShareRead | kFsShareWrite;
    FsCreate create = FsCreate::OpenExisting;
    uint32_t hints = 0;
    uint32_t mode = 0666;    // permissions of a file the open creates, before the umask
    // For the files of the program's own folders: a symbolic link under the name is
    // refused with Link, whatever it points to, and never followed.
    bool refuseLinks = false;
};

// Own files: user-only, never reached through a link.
inline constexpr uint32_t kFsOwnFileMode = 0600;

// NoShare: a "//server/share/..." path whose share is not mounted. Such paths are
// reached only through a share mounted already; nothing here mounts one.
// Exists: CreateNew found something under the name. Link: refuseLinks found a symbolic link.
enum class FsStatus { Ok, NotFound, SharingViolation, NoShare, Failed, Exists, Link };

struct FsOpened {
    FsStatus status = FsStatus::Failed;
    int fd = -1;
    bool created = false;  // the open made the file
    // Fs_Open: the size and last write time the open found (before CreateAlways
    // emptied the file), so that a reader of both needs no further call.
    int64_t size = 0;
    FileTime writeTime = 0;
};

// Opens a regular file. A new file is only ever made with O_EXCL, so it is never
// created through a symbolic link; an existing file is reached as usual unless the
// request refuses links. Another open of the same file whose access or share mode
// conflicts fails with SharingViolation (within and across processes, through
// open-file-description locks). Truncation of CreateAlways happens only after the share
// check passed.
FsOpened Fs_Open(const std::string& path, const FsOpenRequest& request);

// Makes a new file "<folder>/<prefix>XXXXXX.tmp" exclusively (mode 0600), opened for
// reading and writing and shared with nobody. Sets path to its name.
FsOpened Fs_CreateTemp(const std::string& folder, const char* prefix, std::string& path);

void Fs_Close(int fd);

// Full transfers unless the end of the file or an error comes first; the count done.
size_t Fs_Read(int fd, void* buffer, size_t n);
size_t Fs_Write(int fd, const void* buffer, size_t n);
// The same at an explicit offset, leaving the descriptor's own position alone.
size_t Fs_ReadAt(int fd, void* buffer, size_t n, int64_t offset);
size_t Fs_WriteAt(int fd, const void* buffer, size_t n, int64_t offset);

// origin 0 = begin, 1 = current, 2 = end. The new position, or -1.
int64_t Fs_Seek(int fd, int64_t offset, int origin);
int64_t Fs_GetSize(int fd);             // -1 on failure
bool Fs_SetSize(int fd, int64_t size);
bool Fs_Sync(int fd);

FileTime Fs_GetWriteTime(int fd);       // 0 on failure
bool Fs_SetWriteTime(int fd, FileTime time);

bool Fs_Remove(const std::string& path);  // a network path through its mounted share

struct FsFileInfo {
    FileTime creationTime = 0;  // birth time where the file system records it, else the write time
    FileTime writeTime = 0;
    int64_t size = 0;           // 0 for a folder
    bool isFolder = false;
};

// Attributes by path without opening the file; false when they cannot be read.
// Like Fs_Open, it reaches a "//server/share/..." path through the mounted share.
bool Fs_Stat(const std::string& path, FsFileInfo& info);
// The same of an open file with one call; the creation time is the write time.
bool Fs_GetInfo(int fd, FsFileInfo& info);

}  // namespace velmor
