// The special folders of the program, mapped onto the XDG base directories. One
// environment variable, VELMOR_HOME, moves every root below one folder (tests and CI).
#pragma once

#include <string>

namespace velmor {

enum class FolderKind {
    Program,    // the folder of the running executable
    Config,     // the user's roaming application data
    Data,       // the user's local application data
    Cache,      // the common application data: media cache, lock file, downloads
    Documents,  // the user's documents
    Music,      // the user's music, pictures and videos (the drive monitor's special folders)
    Pictures,
    Videos,
    Temp,       // the user's temporary folder
};

// Maker and product folder names below each root.
inline constexpr const char* kMakerFolder = "Corvelund";
inline constexpr const char* kProductFolder = "VelmorPC";

// The absolute path of a root, without a trailing "/". Never empty.
std::string Folder_Get(FolderKind kind);

// The file that holds the current user's settings records.
std::string Folder_RegistryFile();

// The per-user runtime folder of the program's sockets: $XDG_RUNTIME_DIR/VelmorPC, else
// <temporary folder>/VelmorPC-<uid>; <VELMOR_HOME>/run under VELMOR_HOME. Not created here.
std::string Folder_Runtime();
// The root the system's own folders (/var/lib, /opt) hang from: "" for "/", or VELMOR_HOME
// when it is set, so that tests install system-wide below their home.
std::string Folder_SystemRoot();

// Creates the runtime folder user-only when it is missing; true when it is then safe to
// put sockets in (Folder_IsUserOnly).
bool Folder_MakeRuntime();

// True when path is a real folder (not a symbolic link) owned by the effective user,
// with no access for group or others.
bool Folder_IsUserOnly(const std::string& path);

}  // namespace velmor
