// The list of recently closed mix locations: newest first, as many as the list's id
// allows, offered on a popup menu by their short form.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "platform/post/WindowPost.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

class CIdStrArray;
class CPopupMenu;

// Puts the path at the front when it exists or a file could be made there; an equal
// entry moves to the front, entries beyond the capacity drop off the end. Whether it
// was added.
bool RecentLocations_Add(const CStr& path, CIdStrArray& list);

// One item per entry (command = position + 1) with its short form; "Empty" (command 0)
// for an empty list.
void RecentLocations_BuildMenu(const CIdStrArray& list, CPopupMenu& menu);
// The entry of a chosen command, taken off the list; empty for none. A location that
// no longer exists is reported to the user and gives empty.
CStr RecentLocations_Take(CIdStrArray& list, int32_t command, WindowId owner);
// The menu at point (client coordinates of window) and the entry chosen.
CStr RecentLocations_ShowMenu(CIdStrArray& list, WindowId window, const CPointV& point);

}  // namespace velmor
