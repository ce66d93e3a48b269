// The shell's file operations on a list of files and folders: copy and move into a
// folder, delete into the trash or for good, with the confirmation and the failure
// messages a file manager shows, owned by the caller's window. Runs on any thread: the
// boxes go through the platform's dialog host, which brings them to the UI thread.
#pragma once

#include <string>

#include "platform/post/WindowPost.h"

namespace velmor {

enum class ShellOpKind { Copy, Move, Delete };

struct ShellOpRequest {
    ShellOpKind kind = ShellOpKind::Copy;
    WindowId owner = 0;
    // Each path followed by a NUL, then one more NUL; "//server/share/..." through its
    // mounted share.
    const char16_t* from = nullptr;
    std::string to;          // the destination folder of a copy or move
    bool allowUndo = false;  // a delete into the trash rather than for good
};

enum class ShellOpResult { Done, Cancelled, Failed };

// Copy: each entry into the folder (folders with everything below them, links as links,
// modification times kept) under its own name, or "name (1).ext", "name (2).ext" ...
// when that is taken; nothing is ever replaced. Move: the same, each entry renamed, or
// copied and then removed where the rename would cross file systems; an entry already
// in the folder stays. Delete: after the user's Yes, into the trash or for good, links
// removed as links. A folder is never copied or moved into itself. The operation stops
// at its first failure with a message naming the entry; what was done stays done.
ShellOpResult ShellOp_Run(const ShellOpRequest& request);

}  // namespace velmor
