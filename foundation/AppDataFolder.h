// The program's folder in the user's local application data: the home of the documents'
// temporary file stores and undo journals.
#pragma once

#include <functional>

#include "foundation/Str.h"
#include "platform/fs/fileio/FileIo.h"

namespace velmor {

// The folder the options handed over at start. Before that (programs and tests that
// run no options), "<local application data>/Corvelund/VelmorPC", created when missing;
// empty when it cannot be created. Any thread.
CStr AppDataFolder_Get();
// The options' hand-over at start, since the foundation cannot ask the shell; an empty
// folder takes the hand-over back.
void AppDataFolder_Set(const CStr& folder);

struct AppDataFile {
    int fd = -1;  // -1: no file was made
    CStr path;
    FsStatus status = FsStatus::NotFound;  // of the last name tried; Link: a link was in its place
};

// A new file in the folder, user-only, open for reading and writing and shared with no
// other open: the first of `attempts` names (name(i) gives the i-th, without the folder)
// that this open created. A file or symbolic link already under a name is never opened,
// so one planted where the program would write is left alone (a link is logged). Stops
// early when the folder is gone.
AppDataFile AppDataFolder_CreateFile(const CStr& folder, int attempts, const std::function<CStr(int attempt)>& name);

}  // namespace velmor
