// The freedesktop.org trash, standing in for the recycle bin: an
// entry moves into files/ of a trash folder beside an info/NAME.trashinfo record of its
// original path and deletion time, which file managers list and restore from.
#pragma once

#include <string>

namespace velmor {

// The trash folder that would take an entry is not a real folder of the user's own.
inline constexpr int kTrashUnsafe = -2;

// Moves the entry name of the open folder dir into the trash: the user's own trash
// ("Trash" in the local data root) when the entry lies on its file system, else the
// ".Trash-<uid>" folder at the top of the entry's mount. Missing trash folders are made
// user-only; the record is made exclusively before the entry moves, and goes again when
// the move fails. 0, or an errno value, or kTrashUnsafe.
int Trash_Put(int dir, const std::string& name);

// The record's escaped path: bytes other than letters, digits and "-_.~/" as %XX.
std::string Trash_EscapePath(const std::string& path);

}  // namespace velmor
