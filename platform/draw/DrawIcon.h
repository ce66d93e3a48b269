// Icons: pictures with alpha loaded at an exact size from an icon group (the icon file
// format with PNG images, as the resource library holds them), and the few system icons
// the program shows, drawn here. Any thread; each icon used by one at a time.
#pragma once

#include <cstdint>
#include <span>

#include "platform/draw/DrawTypes.h"

namespace velmor {

struct DrawIcon;

// System icon ids, with the system's values.
inline constexpr int32_t kSysIconError = 32513;
inline constexpr int32_t kSysIconWarning = 32515;
inline constexpr int32_t kSysIconInformation = 32516;

// The group's image of that size, else its closest larger one (else its largest)
// scaled to it. Null when the bytes are not an icon group of PNG images or the size is
// not positive.
DrawIcon* DrawIcon_Load(std::span<const uint8_t> group, int32_t width, int32_t height);
// A system icon at that size; null for other ids.
DrawIcon* DrawIcon_LoadSystem(int32_t id, int32_t width, int32_t height);
void DrawIcon_Delete(DrawIcon* icon);
// (0, 0) for null.
DrawPoint DrawIcon_GetSize(const DrawIcon* icon);

// Draws the icon with its alpha at (x, y), scaled to width × height (its own size
// where those are 0 or less).
bool DrawDev_DrawIcon(DrawDevice* device, int32_t x, int32_t y, const DrawIcon* icon, int32_t width, int32_t height);

}  // namespace velmor
