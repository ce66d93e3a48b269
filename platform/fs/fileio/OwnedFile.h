// Files the program keeps for itself (the per-media store, the signature cache): only
// ever reached as regular files under their own names, and readable by the user alone.
#pragma once

#include <string>

#include "platform/fs/fileio/FileIo.h"

namespace velmor {

// Fs_Open that refuses a path which is a symbolic link or no longer names the file it
// opened, and gives a file the open made the mode 0600.
FsOpened Fs_OpenOwned(const std::string& path, const FsOpenRequest& request);

// Makes a new file for reading and writing with mode 0600; fails when anything, a
// symbolic link included, already holds the name. It takes no share marks: the name
// stays the maker's own until it replaces another.
FsOpened Fs_CreateNew(const std::string& path);

// Puts from in place of to in one step (rename(2)), replacing what to named.
bool Fs_Replace(const std::string& from, const std::string& to);

}  // namespace velmor
