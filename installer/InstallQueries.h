// The controller's questions to the installer: the installed product of the family, the
// folder of its main program, the version of the package beside the controller, and
// what to do with an installed version before the new one goes in.
#pragma once

#include <cstdint>
#include <string>

#include "platform/post/WindowPost.h"

namespace velmor {

// The family's upgrade code, one for every version of the product.
inline constexpr const char* kInstallUpgradeCode = "{5C1E8F20-9A4B-4D3C-8B7E-61F0A2D4C9E3}";
// The main program's row of the File table ("SHORT|Long").
inline constexpr const char* kInstallMainFileName = "VELMORPC|VelmorPC";

// major << 24 | minor << 16 | build from up to three "."-separated tokens (leading digits,
// cut to 8, 8 and 16 bits); hasBuild tells whether a third token was there.
uint32_t Install_ParseVersion(const std::string& text, bool& hasBuild);

// Product code of the first installed product of the family, or empty.
std::string Install_FindInstalledProduct();
// Folder of the installed main program, or empty.
std::string Install_FindInstalledApp(const std::string& productCode);
// The package's ProductVersion; false (version untouched) without a package, property or
// build part.
bool Install_GetPackageVersion(const std::string& packagePath, uint32_t& version);
// Asks (in boxes owned by owner) whether the installed version may go, removes it, and
// deletes the shared cache folder; true when it was removed and the flow may install.
bool Install_CheckExistingVersion(const std::string& productCode, uint32_t packageVersion, int32_t updateFlag,
                                  WindowId owner);

// The media libraries the package names (MediaLibraries, ";"-separated sonames) load and
// libavformat among them is of major version 59 or later.
bool Install_HasWmf11(const std::string& packagePath);
// Every runtime library the package names (RuntimeLibraries) loads.
bool Install_HasRuntime(const std::string& packagePath);

}  // namespace velmor
