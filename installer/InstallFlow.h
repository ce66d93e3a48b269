// The install flow the controller's worker runs: prerequisite checks, the installed
// version, the package and the relaunch. Its result goes to the user in boxes, not to the
// exit status.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Str.h"
#include "platform/post/WindowPost.h"

namespace velmor {

class CInstallProgressWnd;

// The bundle's files beside the controller and the main program's name in its folder.
inline constexpr const char* kInstallPackageName = "Velmor.msi";
inline constexpr const char* kInstallRuntimeSetup = "vcredist_x86.exe";
inline constexpr const char* kInstallMediaSetup = "wmfdist11.exe";
inline constexpr const char* kInstallMainProgram = "VelmorPC";

// Runs on the worker thread; the background window owns its boxes. 1 when the package was
// installed (and in update mode the program launched), else 0.
int32_t Install_Run(WindowId background, int32_t updateFlag, CInstallProgressWnd* status);

// Why the package beside the controller cannot be installed, naming the file and the
// folder; empty when it can, with its version read.
CStr Install_PackageFault(const std::string& folder, uint32_t& version);

// The folder of the controller's own executable; a test may name another (empty: our own).
std::string Install_GetControllerFolder();
void Install_SetControllerFolder(const std::string& folder);

// Whether this user may install into its scope: root always; otherwise the scope's
// registry folder, its default target's parent and its applications folder can be made
// and written.
bool Install_HasRights();

// As root, the bundle is trusted only when the folder, every folder above it and its files
// belong to root and nobody else can write them (a sticky folder passes), and none of the
// files is a link. Other users run their own copy: always true.
bool Install_IsBundleTrusted(const std::string& folder);

// Starts the program without arguments as the user the controller works for (the invoking
// user when run as root through pkexec or sudo, with that user's groups, HOME, USER and
// LOGNAME), never as root for another user; true when it was started.
bool Install_LaunchAsUser(const std::string& program);

}  // namespace velmor
