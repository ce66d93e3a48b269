// The install controller's own colours, font, icon and resources, which the shared
// controls use in place of the main program's skin, and their registration at start.
#pragma once

#include <cstdint>

#include "platform/draw/DrawTypes.h"

namespace velmor {

class CFontHolder;
struct DrawIcon;
struct ResModule;

inline constexpr const char* kInstallAppName = "VelmorPC Installer";
inline constexpr int32_t kInstallStatusTemplate = 102;
inline constexpr int32_t kInstallPackageTemplate = 103;
inline constexpr int32_t kInstallIconId = 104;
inline constexpr int32_t kInstallColourCount = 25;

// The controller's colour table by its own index (0..24); any other index answers 0.
DrawColour Install_GetColour(int32_t index);
// The one font of every control ("Arial", height 14, normal), made on first use; its two
// measurements start at -1. Null font inside when no drawing application runs.
CFontHolder* Install_GetDefaultFont();
// The colour a shared control asks for by its skin index, from the controller's table
// in the same role; 0 for roles the table has no entry for.
DrawColour Install_SkinColour(int32_t skinIndex);

// The resources packed into the controller's own image (templates 102 and 103, icon 104).
const ResModule* Install_GetResModule();
// Icon 104 at the window icon size; null when it cannot be made.
DrawIcon* Install_GetWindowIcon();

// The controller's per-program settings, first thing in main: its application name, the
// skin's colours, fonts and icons from here, no skin pictures or icons drawn.
void Install_RegisterProgramSettings();
// Frees the font and icon at exit; later calls find none.
void Install_FreeSkin();

}  // namespace velmor
