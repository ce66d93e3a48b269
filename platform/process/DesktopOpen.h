// Handing files, folders and addresses to the desktop: the default program of a file
// or address, and the file manager showing a file selected in its folder.
#pragma once

#include <string>

namespace velmor {

// Opens a file, folder or address with its default program (xdg-open). False when that
// could not be started.
bool Desktop_Open(const std::string& target);
// The same without letting go of the opener: its pid, for Process_Poll to learn whether it
// found a program (exit code 0), or -1 when it could not be started.
int Desktop_StartOpen(const std::string& target);

// Shows the folder of an existing file or folder in the file manager with it selected
// (the desktop's FileManager1 service), else opens the folder that holds it. False for
// a path that does not exist or when neither could be started.
bool Desktop_ShowInFolder(const std::string& path);

// The "file://" address of an absolute path, every byte but unreserved ones and "/"
// percent-encoded.
std::string Desktop_FileUri(const std::string& path);

}  // namespace velmor
