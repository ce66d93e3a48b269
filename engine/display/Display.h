// The display list: one DisplayInfo per screen of the desktop, in the window system's
// order with the primary first, guarded by DisplayLock. Readers take the lock themselves;
// Display_Enumerate expects its caller to hold it. The list is built by Display_Init, on
// each screen change, and on first use after the screens changed.
#pragma once

#include <cstdint>

#include "foundation/CritSection.h"
#include "foundation/Str.h"
#include "platform/window/Window.h"

namespace velmor {

struct DisplayInfo {
    CStr deviceName;    // the screen's name as the window system gives it
    CStr deviceString;  // its maker and model; "Display" when it names neither
    CStr displayName;   // "device string (device name)": shown to the user, stored in settings
    int32_t primary = 0;
    WinRect rect{0, 0, 0, 0};      // the whole screen in desktop coordinates
    WinRect workArea{0, 0, 0, 0};  // without panels and docks: where windows are placed
};

// Taken before any accessor reads the list; the presentation lock may be held while it is
// taken, never the other way round.
CCritSection& DisplayLock();

// Module init: enumerates under the lock; false when no display was found.
bool Display_Init();
// Rebuilds the list from the window layer's screens; the caller holds DisplayLock. True
// when the list is not empty.
bool Display_Enumerate();

int32_t Display_GetCount();
// Out-of-range indexes give 0, an empty text or four -1 values.
int32_t Display_IsPrimary(int32_t index);
CStr Display_GetName(int32_t index);
CStr Display_GetDeviceName(int32_t index);
CStr Display_GetDeviceString(int32_t index);
bool Display_GetRect(int32_t index, WinRect& rect);

// The display whose name matches in any letter case; -1 for an empty name or none.
int32_t Display_FindByName(const CStr& name);
// The display whose desktop rectangle holds the largest part of rect, the first on equal
// parts; -1 when none holds any of it or rect is empty.
int32_t Display_FindByRect(const WinRect& rect);
// Display_FindByRect, else the display nearest to rect (any rect); -1 without displays.
int32_t Display_FindNearest(const WinRect& rect);
// Display_FindByRect of a top-level window's screen rectangle (any thread); -1 when it
// cannot be read.
int32_t Display_FindByWindow(WindowId window);

// The work area of Display_FindByRect's display, four -1 values when there is none:
// windows are placed within work areas, so that panels and docks stay uncovered.
WinRect Display_GetBestRect(const WinRect& rect);
// The work area of the first primary display, four -1 values when there is none.
WinRect Display_GetPrimaryRect();

}  // namespace velmor
