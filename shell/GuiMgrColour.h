// The GUI manager's colour popup: sixteen named colours and "More Colours ..." in a
// popup menu drawn in the skin. The controls reach it through the toolkit's colour
// picker hook (toolkit/ColourPicker.h), which GuiMgr_ConnectColourPicker connects.
#pragma once

#include <cstdint>

#include "platform/draw/DrawTypes.h"
#include "platform/window/Window.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

struct MenuMeasureRequest;
struct MenuDrawRequest;

// Item ids 1 to 17; the last opens the colour dialog.
inline constexpr int32_t kColourItemCount = 17;
inline constexpr int32_t kColourItemMore = 17;
// Skin rows the popup draws with.
inline constexpr int32_t kColourFont = 7;
inline constexpr int32_t kColourText = 56;
inline constexpr int32_t kColourTextDisabled = 57;
inline constexpr int32_t kColourTextHighlighted = 58;
inline constexpr int32_t kColourBack = 59;
inline constexpr int32_t kColourHighFrom = 62;
inline constexpr int32_t kColourHighTo = 63;
inline constexpr int32_t kColourHighFrame = 64;

struct ColourEntry {
    const char16_t* name;
    DrawColour colour;  // unused for "More Colours ..."
};
// The entry of an item id; null outside 1 to 17.
const ColourEntry* GuiMgr_GetColourEntry(int32_t id);

// Opens the popup with its top-left corner at the screen point over the window. 1 when
// a colour was chosen (a named one, or one from the colour dialog, which starts from
// colour), else 0 with the colour left as it is.
int GuiMgr_PickColour(WindowId window, const CPointV& point, DrawColour& colour);
// The popup's own items (ids 1 to 17) only; false for anything else.
bool GuiMgr_MeasureColourItem(MenuMeasureRequest& request);
bool GuiMgr_DrawColourItem(const MenuDrawRequest& request);

// Connects the popup to the toolkit's colour picker hook (at application start).
void GuiMgr_ConnectColourPicker();

}  // namespace velmor
