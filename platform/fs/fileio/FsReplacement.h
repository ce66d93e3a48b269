// CFsReplacement: a user's document written in place of the old one in one step. The new
// content goes to a file made beside the target and only a complete, synced file is
// renamed over it, so a failed or interrupted save leaves the previous file as it was.
#pragma once

#include <string>

#include "platform/fs/fileio/FileIo.h"

namespace velmor {

class CFsReplacement {
public:
    CFsReplacement() = default;
    // Removes the new file unless Commit succeeded.
    ~CFsReplacement();
    CFsReplacement(const CFsReplacement&) = delete;
    CFsReplacement& operator=(const CFsReplacement&) = delete;

    // Makes the new file, exclusively and never through a link, in the folder of the
    // file the target names: a symbolic link at the target stays and the file it points
    // to is replaced. The new file takes the replaced file's permissions, or 0666 less
    // the umask for a new one. Ok, or why it could not be made (a folder at the target:
    // Failed).
    FsStatus Begin(const std::string& target);
    // Open for reading and writing while the replacement is under way; -1 otherwise.
    int Fd() const { return m_fd; }
    // The file that Commit replaces (the target with its links followed).
    const std::string& GetFinalPath() const { return m_final; }
    const std::string& GetTempPath() const { return m_temp; }

    // Syncs and closes the new file, renames it over the final path and syncs the
    // folder. False (the new file removed) when any step fails.
    bool Commit();

private:
    void Abandon();

    int m_fd = -1;
    std::string m_temp;
    std::string m_final;
};

}  // namespace velmor
