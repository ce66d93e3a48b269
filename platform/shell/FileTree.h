// Copying and removing whole trees below open folders, never through a symbolic link:
// links are copied and removed as links, and nothing is created over an existing name.
#pragma once

#include <functional>
#include <string>

namespace velmor {

// An entry that is no file, folder or link (a device, pipe or socket): never copied.
inline constexpr int kFsTreeSpecialFile = -1;

struct FsTreeFailure {
    std::string path;  // the entry that failed, below the shown path of the top
    int error = 0;     // an errno value or kFsTreeSpecialFile
};

// The names a new top entry may take, tried in turn while the one before exists.
using FsNameFor = std::function<std::string(int n)>;
inline constexpr int kFsMaxNumberedName = 9999;

// "name (n).ext" for a file or link, "name (n)" for a folder; n = 0 gives the name.
// The result stays within maxBytes (cut from the end of the stem, whole characters only).
std::string Fs_NumberedName(const std::string& name, int n, bool folder, size_t maxBytes = 255);

// Copies the entry name of the open folder fromDir into the open folder toDir under the
// first free name nameFor gives: a folder with everything below it, files with their
// permissions, links as links, each with its modification time. On success madeName is
// the name taken. On failure the file being written is removed; what was complete stays.
// shown is the path the entry is named by in failures.
bool FsTree_Copy(int fromDir, const std::string& name, int toDir, const FsNameFor& nameFor, const std::string& shown,
                 std::string& madeName, FsTreeFailure& failure);

// Removes the entry name of the open folder dir, a folder with everything below it,
// stopping at the first entry that cannot go.
bool FsTree_Remove(int dir, const std::string& name, const std::string& shown, FsTreeFailure& failure);

// The open folder's path as the system knows it now; empty when unknown.
std::string Fs_FolderPath(int dir);

}  // namespace velmor
